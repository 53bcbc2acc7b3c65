/*
 * Formats the cup standings as text and lays them over the game's table and podium scenes.
 * cup_table_lines builds the rows; show_results_text and show_podium_text fit lines to their
 * overlays and leave them waiting in the watch. watch_cup_table, called once a frame, compares the
 * scene with the previous one, writes the waiting lines while their scene lasts and drops them
 * afterwards. Empty lines mean there is nothing to show. It also writes to the game's RAM, to hold
 * the table scene and to request the podium.
 */
#include "game/kartova/race/cup_watch.h"

#include "core/board/corvin.h"
#include "game/kartova/memory/game_memory.h"
#include "game/kartova/race/race_texts.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace game::kv {

namespace {

constexpr int shown_places = 16;
constexpr std::size_t title_press_start_column = 29;
constexpr int longest_hold = 3600;  // frames: a minute of the game's clock at most
constexpr uint8_t scene_results_a = 26;
constexpr uint8_t scene_results_b = 31;
constexpr uint8_t start_button = 0x10;  // first cabinet byte, low while pressed
constexpr uint32_t podium_request_bit = 0x40000000;
constexpr uint32_t game_memory_first = 0x400000;
constexpr uint32_t game_memory_last = 0x53FFFF;

int index_of(const std::vector<standing>& list, uint32_t driver)
{
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].driver == driver)
            return int(i);
    }
    return -1;
}

void drop_table(cup_table_watch& watch, corvin& board)
{
    watch.table_overlay.restore(board);
    watch.lines.clear();
}

void drop_podium(cup_table_watch& watch, corvin& board)
{
    watch.podium_overlay.restore(board);
    watch.podium_lines.clear();
}

bool start_down(const corvin& board) { return (board.inputs[0] & start_button) == 0; }

}  // namespace

std::array<std::string, 40> standings_short_names(corvin& board, const std::vector<std::string>& names)
{
    const std::vector<std::string> initials = driver_initials(board, names, true);
    std::array<std::string, 40> out;
    out[0] = "YOU";
    for (std::size_t k = 1; k < out.size(); ++k)
        out[k] = rival_short_name(initials, int(k));
    return out;
}

cup_table cup_table_lines(const std::string& title, int races_done, int races_total,
                          const std::vector<standing>& before, const std::vector<standing>& after,
                          const std::array<std::string, 40>& short_names, const vexaro_opinions* opinions,
                          bool press_start)
{
    cup_table table;
    char text[96];

    std::string head = title;
    for (char& c : head) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    }
    if (races_done < races_total) {
        std::snprintf(text, sizeof text, "  RACE %d OF %d", races_done, races_total);
        head += text;
    } else {
        head += "  FINAL";
    }
    if (press_start) {
        const std::size_t text_end = head.size();
        // PRESS START begins at column 29, or two blanks after a longer text. A text of 23
        // characters gets 6 blanks; one of 28 puts it at column 30.
        while (head.size() < title_press_start_column || head.size() < text_end + 2)
            head += ' ';
        head += "PRESS START";
    }
    if (head.size() > cup_table_watch::panel_columns)
        head.resize(cup_table_watch::panel_columns);
    table.lines.push_back(head);

    const int player_index = index_of(after, 0);
    // A player below 16th place gets an extra row after the first 16, and the column names make
    // way for it. With 16 or more drivers both layouts come to 18 lines.
    if (player_index < shown_places) {
        // The column widths must match those of the rows below.
        std::snprintf(text, sizeof text, "%3s  %-4s %3s  %4s  %-4s  %s", "POS", "NAME", "PTS", "RACE", "MOVE",
                      opinions ? "VEXARO" : "");
        table.lines.push_back(text);
    }

    for (std::size_t j = 0; j < after.size(); ++j) {
        const standing& s = after[j];
        if (s.driver >= short_names.size() || (int(j) >= shown_places && s.driver != 0))
            continue;
        const int k = index_of(before, s.driver);
        // A driver missing from before counts the whole total as gained. 43 points after 25 shows
        // as +18.
        const int32_t gained = k >= 0 ? s.points - before[std::size_t(k)].points : s.points;
        const std::string race = gained < 1 ? std::string("-") : "+" + std::to_string(gained);
        std::string move = "-";
        // Moves show from the second race on, since the order before the first race rests on no
        // result. From index 5 to index 2 shows as ^3.
        if (races_done >= 2 && k >= 0 && k != int(j))
            move = (k > int(j) ? "^" : "v") + std::to_string(std::abs(k - int(j)));
        const char* level = opinions && s.driver != 0 ? vexaro_level_name((*opinions)[s.driver]) : "";
        std::snprintf(text, sizeof text, "%3d  %-4s %3d  %4s  %-4s  %s", int(j + 1), short_names[s.driver].c_str(),
                      s.points, race.c_str(), move.c_str(), level);
        // Taken before the push, so it is the index this row will have.
        if (s.driver == 0)
            table.player_line = int(table.lines.size());
        table.lines.push_back(text);
    }
    return table;
}

void show_results_text(cup_table_watch& watch, std::vector<std::string> lines, int player_line)
{
    // A negative height would turn into a huge size_t, so it counts as 0.
    if (lines.size() > std::size_t(std::max(watch.table_overlay.height, 0)))
        lines.resize(std::size_t(std::max(watch.table_overlay.height, 0)));
    for (std::string& line : lines)
        line = fit_text(std::move(line), cup_table_watch::panel_columns);
    // In a row from cup_table_lines the mark replaces a blank, as places below 100 leave the first
    // of their three columns empty. A player row cut off by the height gets no mark.
    if (player_line >= 0 && std::size_t(player_line) < lines.size())
        lines[std::size_t(player_line)][0] = '>';
    watch.lines = std::move(lines);
    watch.player_line = player_line;
}

void show_podium_text(cup_table_watch& watch, std::vector<std::string> lines)
{
    constexpr std::size_t width = cup_table_watch::podium_columns;
    if (lines.size() > std::size_t(std::max(watch.podium_overlay.height, 0)))
        lines.resize(std::size_t(std::max(watch.podium_overlay.height, 0)));
    for (std::string& line : lines) {
        if (line.size() > width)
            line.resize(width);
        // Blanks go in front only; the cut above keeps the subtraction from wrapping.
        line.insert(0, (width - line.size()) / 2, ' ');
    }
    watch.podium_lines = std::move(lines);
}

void watch_cup_table(cup_table_watch& watch, corvin& board)
{
    const uint8_t scene = scene_of(board);
    const uint8_t previous = watch.previous_scene;
    watch.previous_scene = scene;
    // Runs before the early return because podium lines can be waiting when there are no table
    // lines.
    cup_table_podium(watch, board, scene, previous);
    if (watch.lines.empty())
        return;
    const uint32_t counter_word = board.read32(phase_counter_address);
    if (scene != previous)
        std::fprintf(stderr, "cup table: frame %llu: phase %02x to %02x, counter %d, held %d frames\n",
                     (unsigned long long)board.frame_count, previous, scene, int32_t(counter_word),
                     watch.held_frames);

    if (scene == scene_grid) {
        drop_table(watch, board);
        return;
    }
    if (scene == scene_cup_table) {
        const bool down = start_down(board);
        // On entry a button already down is recorded as such, so it has to be let go and pressed
        // again to release the table. Without hold the table counts as released at once.
        if (previous != scene_cup_table) {
            watch.held_frames = 0;
            watch.released = !watch.hold;
            watch.start_was_down = down;
        } else if (down && !watch.start_was_down) {
            watch.start_was_down = true;
            watch.released = true;
        } else {
            watch.start_was_down = down;
        }
        // The game leaves the phase when its counter runs down: keep it up.
        if (!watch.released && watch.held_frames < longest_hold) {
            ++watch.held_frames;
            // While held, the counter is lifted back to 2 when it reaches 1 or less. After the
            // press, or 3600 held frames, it is left to run out.
            if (int32_t(counter_word) <= 1)
                board.write32(phase_counter_address, 2);
        }
        watch.table_overlay.write(board, watch.lines, false);
        return;
    }
    // Lines not shown yet keep waiting through other scenes, apart from the grid.
    if (previous == scene_cup_table)
        drop_table(watch, board);
}

void cup_table_podium(cup_table_watch& watch, corvin& board, uint8_t scene, uint8_t previous)
{
    if (watch.podium_lines.empty())
        return;
    if (scene == scene_grid) {
        drop_podium(watch, board);
        return;
    }
    if (scene == scene_results_a) {
        const uint32_t address = board.read32(podium_request_address);
        // The address comes from the game's RAM, so it is followed only when it lies in the game
        // memory range.
        if (address >= game_memory_first && address <= game_memory_last) {
            const uint32_t word = board.read32(address);
            // Writing only while the bit is clear also keeps the log from repeating on each frame.
            if (!(word & podium_request_bit)) {
                board.write32(address, word | podium_request_bit);
                std::fprintf(stderr, "cup table: frame %llu: the podium asked for (bit 30 of %06x)\n",
                             (unsigned long long)board.frame_count, address);
            }
        }
        if (previous == scene_podium)
            drop_podium(watch, board);
        return;
    }
    if (scene == scene_podium) {
        watch.podium_overlay.write(board, watch.podium_lines, true);
        return;
    }
    // Lines not yet shown survive scene_finished and scenes 26 and 31; other scenes clear them.
    // That path needs no restore, as this function writes the overlay in the podium scene alone.
    if (previous == scene_podium)
        drop_podium(watch, board);
    else if (scene != scene_finished && scene != scene_results_b)
        watch.podium_lines.clear();
}

}  // namespace game::kv
