/*
 * Runs the in-race texts once per board frame, from reading car records to writing tile cells.
 * Entering the race scene resets the state and ties each slot to a driver number. Later frames
 * take either the time-trial path, which times laps from the lap byte, or the standings path,
 * which logs when each progress value was first reached and derives the gaps from that log.
 * Progress must be tracked before the standings are built, and the standings built before the
 * panel is drawn. Leaving the scene gives the covered cells back.
 */
#include "game/kartova/race/race_hud.h"

#include "core/board/corvin.h"
#include "game/kartova/memory/game_memory.h"
#include "game/kartova/race/race_texts.h"
#include "game/kartova/vexaro/vexaro_temper.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace game::kv {

namespace {

// One past the last place index, 39, so it cannot pass for a real place.
constexpr int32_t unknown_place = 40;
// At 64 frames a second a note stays for 3.75 seconds and a lap result for 4.
constexpr int32_t note_show_frames = 240;
constexpr int32_t lap_show_frames = 256;
constexpr int32_t panel_search_period = 30;
constexpr int standings_shown = 5;

// Progress along the race: the lap above the course position's 12 bits.
constexpr int32_t lap_span = 4096;
// Twenty bits: the 8-bit lap above the 12-bit course position.
constexpr uint32_t progress_mask = 0xFFFFF;

// The game's lap-time panel: two cells with these characters mark its top
// row, seven columns in; it reaches down to row 43.
constexpr uint16_t panel_mark_first = 3904;
constexpr uint16_t panel_mark_second = 3905;
constexpr int panel_mark_column = 7;
// The panel begins seven columns left of its mark, so a mark here puts it in columns 46 to 63.
constexpr int panel_last_mark_column = 53;
constexpr int panel_search_rows = 4;
constexpr int panel_bottom = 44;
constexpr uint16_t character_mask = 0x3FFF;
// Below the lines the panel's own lap-time digits (characters 256 to 511)
// are blanked; everything else of the game stays.
constexpr uint16_t panel_digits_first = 256;
constexpr uint16_t panel_digits_last = 511;

// The lower of two lap times, either of which may be unset (-1).
int32_t lower_best(int32_t a, int32_t b)
{
    // A plain minimum would let the unset value -1 win over a real time.
    if (a < 0)
        return b;
    return b < 0 ? a : std::min(a, b);
}

// A panel found at row 2 gets 42 rows, which ends it on row 43.
int panel_rows(int row) { return std::max(race_hud::panel_text_rows, panel_bottom - row); }

}  // namespace

race_hud::race_hud()
{
    place.fill(unknown_place);
    progress.fill(-1);
    slot_to_driver.fill(-1);
    driver_to_slot.fill(-1);
}

void race_hud::update(corvin& board)
{
    const int32_t scene = scene_of(board);
    if (scene != scene_race || board.read8(link_setting_address) != 0) {
        leave_race(board, scene);
        return;
    }
    // Notes are handled before the player check below, so they show even when no player slot was
    // found. With the standings off a pending note is dropped, not kept for later.
    if (standings_on && note_frames > 0) {
        --note_frames;
        note_overlay.write(board, {note}, true);
    } else {
        note_overlay.restore(board);
        note.clear();
        note_frames = 0;
    }
    if (previous_scene != scene_race)
        start_race(board);
    previous_scene = scene_race;
    // Without a player slot the rest of the HUD stays idle until the scene changes, because
    // start_race runs only on entering the race.
    if (player_slot < 0)
        return;
    ++frames;

    if (time_trial) {
        restore_panel(board);
        battle_line.restore(board);
        time_trial_lap(board);
        return;
    }
    time_trial_line.restore(board);
    track_progress(board);
    build_standings();
    // The search runs on frames 1, 31, 61 and so on until the marks are found. The position then
    // holds for the rest of the race, even while the standings are switched off and on.
    if (!standings_on)
        restore_panel(board);
    else if (panel_row >= 0 || (frames % panel_search_period == 1 && find_panel(board)))
        draw_panel(board);
    battle_line.update_battle(board, player_slot, place, standings_on);
}

// Runs on every frame outside the race, so each step must bear repetition; restore_panel, for one,
// does nothing once its buffers are empty.
void race_hud::leave_race(corvin& board, int32_t scene)
{
    note_overlay.restore(board);
    note.clear();
    note_frames = 0;
    restore_panel(board);
    battle_line.restore(board);
    time_trial_line.restore(board);
    battle_line.reset();
    time_trial_line.reset();
    display_text.clear();
    lines.clear();
    if (time_trial && previous_scene == scene_race && scene == scene_finished && player_slot >= 0) {
        // The frame that brings the finished scene returned from update before being counted, so
        // it is added here. previous_scene changes below, so this happens once per finish.
        race_end_frames = frames + 1;
        std::fprintf(stderr, "time trial: the race ends in %s (%d frames)\n", format_lap_time(race_end_frames).c_str(),
                     race_end_frames);
    }
    previous_scene = scene;
}

void race_hud::start_race(corvin& board)
{
    frames = 0;
    highest_progress = -1;
    first_reach.clear();
    place.fill(unknown_place);
    progress.fill(-1);
    slot_to_driver.fill(-1);
    driver_to_slot.fill(-1);
    race_best_lap = -1;
    race_end_frames = -1;
    previous_lap = -1;
    lap_start_frame = 0;
    laps_counted = 0;
    display_frames = 0;
    display_text.clear();
    lap_text.clear();
    new_best = false;
    lines.clear();
    // Must come before the position is reset: the saved cells can only be put back through the old
    // panel_row and panel_column.
    restore_panel(board);
    panel_row = panel_column = -1;
    battle_line.restore(board);
    battle_line.reset();

    count = race_car_count(board);
    const uint32_t player = player_record(board);
    player_slot = is_car_record(player) && slot_of_record(player) < count ? slot_of_record(player) : -1;
    const std::vector<std::string> initials = driver_initials(board, names, true);
    short_names.fill({});
    // The player is driver 0 and the rivals count from 1 in slot order. With the player in slot 2
    // of 4, slots 0 to 3 hold drivers 1, 2, 0 and 3.
    int32_t driver = 0;
    for (int s = 0; s < count; ++s) {
        if (s == player_slot) {
            short_names[std::size_t(s)] = "YOU";
            slot_to_driver[std::size_t(s)] = 0;
            driver_to_slot[0] = s;
            continue;
        }
        ++driver;
        slot_to_driver[std::size_t(s)] = driver;
        driver_to_slot[std::size_t(driver)] = s;
        short_names[std::size_t(s)] = rival_short_name(initials, driver);
    }
}

// Converts each car's lap and course position into one rising number, then extends first_reach up
// to the highest one. The log's size stays highest_progress + 1, so a progress value is a direct
// index into it.
void race_hud::track_progress(corvin& board)
{
    int32_t highest = -1;
    for (int s = 0; s < count; ++s) {
        const uint32_t record = car_record(s);
        const uint32_t lap = board.read8(record + car::lap);
        const uint32_t position = read_u16(board, record + car::course_position);
        // Adding 1 before masking makes a lap byte of 255 wrap to 0, so such a car sorts behind
        // those on lap 0, whose values start at 4096.
        progress[std::size_t(s)] = int32_t((((lap + 1) * lap_span) & progress_mask) | (position & (lap_span - 1)));
        place[std::size_t(s)] = board.read8(record + car::place);
        highest = std::max(highest, progress[std::size_t(s)]);
    }
    if (highest_progress < 0) {
        first_reach.assign(std::size_t(highest + 1), 0);
        highest_progress = highest;
    } else if (highest > highest_progress) {
        // Values skipped since the last frame get the current frame too: a jump from 5000 to 5003
        // on frame 90 enters 90 for 5001, 5002 and 5003.
        first_reach.resize(std::size_t(highest + 1), frames);
        highest_progress = highest;
    }
}

// The time since any car first reached this car's present progress. If value 9000 was first
// reached on frame 400 and this car is there on frame 464, the gap is 64 frames, one second.
int32_t race_hud::gap_frames(int slot) const
{
    if (slot < 0 || slot >= slots)
        return -1;
    const int32_t at = progress[std::size_t(slot)];
    if (at < 0 || std::size_t(at) >= first_reach.size())
        return -1;
    return std::max(0, frames - first_reach[std::size_t(at)]);
}

// Counts whole laps only: with the highest progress at 20000 and the car at 11000, 9000 / 4096
// gives 2.
int32_t race_hud::laps_behind(int slot) const
{
    if (slot < 0 || slot >= slots)
        return 0;
    const int32_t at = progress[std::size_t(slot)];
    if (at < 0 || at > highest_progress)
        return 0;
    return (highest_progress - at) / lap_span;
}

void race_hud::build_standings()
{
    lines.clear();
    if (player_slot < 0)
        return;
    std::array<int, slots> by_place;
    by_place.fill(-1);
    for (int s = 0; s < count; ++s) {
        const int32_t v = place[std::size_t(s)];
        if (v >= 0 && v < count)
            by_place[std::size_t(v)] = s;
    }
    // Each place from 0 to count - 1 must have a car, or no lines are made this frame and
    // draw_panel shows blank rows. Passing this check also means the player's own place is in
    // range.
    for (int v = 0; v < count; ++v) {
        if (by_place[std::size_t(v)] < 0)
            return;
    }

    // The leader, the cars around the player and the last car; more around
    // the player while that makes fewer than five.
    const int32_t p = place[std::size_t(player_slot)];
    std::vector<int32_t> shown;
    const auto add = [&](int32_t v) {
        if (v >= 0 && v < count && std::find(shown.begin(), shown.end(), v) == shown.end())
            shown.push_back(v);
    };
    for (int32_t v : {0, p - 1, p, p + 1, count - 1})
        add(v);
    // The list above holds fewer than five when the player is near either end. A leader in a field
    // of 20 starts with places 0, 1 and 19, and this loop adds 2 and 3.
    for (int32_t l = 2; shown.size() <= 4 && l < count; ++l) {
        add(p - l);
        add(p + l);
    }
    std::sort(shown.begin(), shown.end());
    if (shown.size() > standings_shown)
        shown.resize(standings_shown);

    for (int32_t v : shown) {
        const int s = by_place[std::size_t(v)];
        std::string gap;
        if (v == 0) {
            gap = format_race_time(frames);
        } else if (const int32_t laps = laps_behind(s); laps >= 1) {
            gap = "+" + std::to_string(laps) + "L";
        } else {
            gap = format_gap(gap_frames(s));
        }
        char mark = ' ';
        const int32_t driver = slot_to_driver[std::size_t(s)];
        // Opinions are indexed by driver number, not by slot; driver 0, the player, gets no mark.
        if (marks_on && driver > 0) {
            const char* level = vexaro_level_name(opinions[std::size_t(driver)]);
            if (!std::strcmp(level, "Hostile") || !std::strcmp(level, "Cold"))
                mark = '!';
            else if (!std::strcmp(level, "Friendly") || !std::strcmp(level, "Ally"))
                mark = '+';
        }
        char text[96];
        // These 13 characters and the 5 that the player's line may gain below fill the panel's 18
        // columns exactly.
        std::snprintf(text, sizeof text, "%2d %-3s%c%6s", v + 1, short_names[std::size_t(s)].c_str(), mark,
                      gap.c_str());
        std::string line = text;
        const bool player = s == player_slot;
        if (player && v > 0) {
            // The player's own line adds the gap to the car just ahead.
            const int ahead = by_place[std::size_t(v - 1)];
            const int32_t g = gap_frames(s);
            const int32_t f = gap_frames(ahead);
            // Compared only within the same lap, with both gaps known. The difference of the two
            // gaps is the time between the cars.
            if (g >= 0 && f >= 0 && progress[std::size_t(s)] / lap_span == progress[std::size_t(ahead)] / lap_span) {
                const int64_t d = int64_t(g) - f;
                int seconds = 0, tenths = 0;
                if (d > 0) {
                    const int64_t t = d * 10;
                    // Rounded to tenths: 100 frames give (1000 + 32) / 64 = 16, shown as 1.6. From
                    // 6391 frames on the text stays at 99.9, which keeps it within two digits of
                    // seconds.
                    if (t > 63902) {
                        seconds = 99, tenths = 9;
                    } else {
                        seconds = int((t + 32) / 64 / 10);
                        tenths = int((t + 32) / 64 % 10);
                    }
                }
                std::snprintf(text, sizeof text, " %2d.%d", seconds, tenths);
                line += text;
            }
        }
        lines.push_back({s, v, player, fit_text(std::move(line), panel_width)});
    }
}

bool race_hud::find_panel(corvin& board)
{
    for (int row = 0; row < panel_search_rows; ++row) {
        for (int k = panel_mark_column; k <= panel_last_mark_column; ++k) {
            // The mask drops the top two bits of the cell, so the marks match whatever those bits
            // hold.
            if ((read_tile_cell(board, tile_cell_index(row, k)) & character_mask) == panel_mark_first &&
                (read_tile_cell(board, tile_cell_index(row, k + 1)) & character_mask) == panel_mark_second) {
                panel_column = k - panel_mark_column;
                panel_row = row;
                return true;
            }
        }
    }
    return false;
}

void race_hud::draw_panel(corvin& board)
{
    const int rows = panel_rows(panel_row);
    const std::size_t cells = std::size_t(rows) * panel_width;
    const bool first = panel_written.empty();
    if (first) {
        panel_saved.assign(cells, blank_cell);
        panel_written.assign(cells, blank_cell);
    }
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < panel_width; ++c) {
            const uint32_t index = tile_cell_index(panel_row + r, panel_column + c);
            const std::size_t k = std::size_t(r) * panel_width + std::size_t(c);
            const uint16_t now = read_tile_cell(board, index);
            // A cell that no longer holds what was written last was changed by the game, so its
            // new content becomes the one to give back.
            if (first || now != panel_written[k])
                panel_saved[k] = now;
            uint16_t value;
            if (r < panel_text_rows) {
                // There are at most five lines for six text rows, so the last row at least is
                // blank. fit_text made each text 18 characters long, which keeps the column index
                // in range.
                if (std::size_t(r) < lines.size()) {
                    const standings_line& line = lines[std::size_t(r)];
                    const uint16_t attribute = line.player ? attribute_highlighted : attribute_plain;
                    value = uint16_t(uint8_t(line.text[std::size_t(c)]) | attribute);
                } else {
                    value = blank_cell;
                }
            } else {
                // Judged by the saved cell, not the current one, which may already be the blank
                // written here a frame earlier.
                const uint16_t character = panel_saved[k] & character_mask;
                value = character >= panel_digits_first && character <= panel_digits_last ? blank_cell
                                                                                          : panel_saved[k];
            }
            if (value != now)
                write_tile_cell(board, index, value);
            panel_written[k] = value;
        }
    }
}

void race_hud::restore_panel(corvin& board)
{
    if (!panel_written.empty() && panel_row >= 0) {
        const int rows = int(panel_written.size() / panel_width);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < panel_width; ++c) {
                const uint32_t index = tile_cell_index(panel_row + r, panel_column + c);
                const std::size_t k = std::size_t(r) * panel_width + std::size_t(c);
                // Only cells still holding the HUD's own value are put back; anything the game has
                // drawn since stays.
                if (read_tile_cell(board, index) == panel_written[k] && panel_written[k] != panel_saved[k])
                    write_tile_cell(board, index, panel_saved[k]);
            }
        }
    }
    // Empty buffers make the next draw_panel take a fresh copy of the game's cells.
    panel_saved.clear();
    panel_written.clear();
}

void race_hud::time_trial_lap(corvin& board)
{
    const int32_t lap = board.read8(car_record(player_slot) + car::lap);
    if (previous_lap < 0) {
        previous_lap = lap;
        // The first call comes on frame 1, so the start is -1 and a first lap ending on frame 3000
        // counts 3001 frames.
        lap_start_frame = frames - 2;
    } else if (lap == previous_lap + 1) {
        ++laps_counted;
        const int32_t g = frames - lap_start_frame;
        previous_lap = lap;
        lap_start_frame = frames;
        // Taken before race_best_lap changes, so the delta compares with the previous best. A lap
        // equal to the best is not a new one, and a first lap without any reference shows no
        // delta.
        const int32_t reference = lower_best(race_best_lap, stored_best_lap);
        new_best = reference < 0 || g < reference;
        if (new_best)
            race_best_lap = g;
        lap_text = (new_best ? "NEW BEST " : "LAP ") + format_lap_time(g);
        if (reference >= 0)
            lap_text += " " + format_lap_delta(g - reference);
        display_frames = lap_show_frames;
        std::fprintf(stderr, "time trial: lap %d in %s (%d frames)%s\n", laps_counted, format_lap_time(g).c_str(), g,
                     new_best ? ", a new best lap" : "");
    } else if (lap != previous_lap) {
        // Any other change, such as 255 to 0, is followed without counting a lap, and the running
        // lap keeps its start frame.
        previous_lap = lap;
    }

    bool highlighted = false;
    if (display_frames > 0) {
        --display_frames;
        display_text = lap_text;
        highlighted = new_best;
    } else {
        new_best = false;
        const int32_t best = lower_best(race_best_lap, stored_best_lap);
        display_text = best >= 0 ? "BEST LAP " + format_lap_time(best) : "TIME TRIAL";
    }
    time_trial_line.set_text(board, display_text, highlighted);
}

void race_hud::show_message(std::string_view text)
{
    // Longer texts are cut to 38 characters. A text of 5 gets 33 / 2 = 16 blanks in front, the odd
    // one being left over on the right.
    const std::string cut(text.substr(0, note_width));
    note = std::string(std::size_t(note_width - int(cut.size())) / 2, ' ') + cut;
    note_frames = note_show_frames;
}

std::string driver_name(const race_hud& hud, int32_t driver)
{
    if (driver < 0 || driver >= race_hud::slots)
        return {};
    // The slot is -1 for drivers not in this race, which yields the empty name.
    const int32_t slot = hud.driver_to_slot[std::size_t(driver)];
    return slot < 0 ? std::string() : hud.short_names[std::size_t(slot)];
}

}  // namespace game::kv
