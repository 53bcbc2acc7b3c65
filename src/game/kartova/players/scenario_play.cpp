/*
 * Plays the plain scenario and its variants from the frame number and the variant flags alone,
 * without looking at the game. Separately, check reads the scene and the boot word, marks
 * checkpoints in order and compares the label on the grid with the course the flags ask for;
 * verdict then demands the checkpoints that belong to the variant. The qualifying player reuses
 * this schedule and these checks 3000 frames later, so a change of timing here affects it too.
 */
#include "game/kartova/players/auto_players.h"

#include "core/board/corvin.h"
#include "game/kartova/memory/game_memory.h"
#include "game/kartova/players/course_label.h"

#include <algorithm>
#include <cstdio>

namespace game::kv {

namespace {

constexpr uint8_t scene_attract_rankings = 3;
constexpr uint8_t scene_course_results = 28;

constexpr int32_t armed_budget = 20000;

// Wheel positions: the alternate course lies to the right, the
// intermediate one a little less so.
constexpr int32_t wheel_alternate = 224, wheel_intermediate = 176;
constexpr int32_t wheel_left = 32, wheel_right = 224, wheel_centre = 128;
// About half of the 255 that the qualifying driver presses.
constexpr int32_t pedal_full = 127, pedal_rest = 48;
// The race begins at this frame of the schedule.
constexpr int32_t race_start = 3130;
constexpr int32_t course_held_until = 3339;

// The views scenario presses KV1, KV2, KV3 900 frames apart, then KV4.
constexpr int32_t views_first = 4000, views_period = 900, views_last_start = 6700;

// Indexed by play::checkpoint; the order must follow the enum.
const char* const checkpoint_names[] = {
    "track selection", "race grid", "active race", "course results", "test menu", "test menu exit",
    "second-credit track selection", "second-credit race", "attract rankings after game over",
};

// The wheel of the plain driving: a triangle from left to right and back
// over 480 frames.
int32_t triangle_wheel(int32_t l)
{
    // Runs from 32 at frame 0 to 224 at frame 239, stays there for frame 240 and is back at 32 at
    // frame 479. Dividing by 239 makes both ends exact.
    const int32_t m = l % 480;
    return m < 240 ? wheel_left + 192 * m / 239 : wheel_right - 192 * (m - 240) / 239;
}

// One pedal is always down and the other at rest, so the car either accelerates or brakes and does
// not coast.
void pedals(input_frame& f, bool accelerate)
{
    f.analog[accelerator_channel] = accelerate ? pedal_full : pedal_rest;
    f.analog[brake_channel] = accelerate ? pedal_rest : pedal_full;
}

}  // namespace

bool boot_word_is(corvin& board, uint32_t value) { return read32(board, boot_word_address) == value; }

input_frame play::scripted_input(int32_t n)
{
    input_frame f;
    // Returns before the coins and Start, so this variant does nothing but open the menu and, 3000
    // frames later, press KV4 to leave it.
    if (service) {
        if (frames_between(n, 3000, 3005))
            press(f, test_button);
        if (frames_between(n, 6000, 6005))
            press(f, kv4_button);
        return f;
    }

    // Two coins, because the plain run goes on to a second race after its first.
    if (frames_between(n, 3000, 3005) || frames_between(n, 3060, 3065))
        press(f, coin_1);
    if (frames_between(n, 3068, 3129)) {  // Start at 3120-3125 included
        if (alternate)
            f.analog[wheel_channel] = wheel_alternate;
        else if (intermediate)
            f.analog[wheel_channel] = wheel_intermediate;
    }
    if (frames_between(n, 3120, 3125))
        press(f, start_button);

    if (n >= race_start) {
        const int32_t l = n - race_start;
        int32_t period;
        // After the course wheel is let go at frame 3340, l is already 210, so the first left
        // phase lasts only 90 frames. Later phases are 300 frames each: left, right, centre.
        if (alternate) {
            if (n <= course_held_until)
                f.analog[wheel_channel] = wheel_alternate;
            else
                f.analog[wheel_channel] = l % 900 < 300 ? wheel_left : l % 900 < 600 ? wheel_right : wheel_centre;
            pedals(f, l % 600 < 480);
            period = 240;
        } else {
            // Accelerates for 720 frames and brakes for 180, where the alternate course uses 480
            // and 120.
            pedals(f, l % 900 < 720);
            f.analog[wheel_channel] = triangle_wheel(l);
            period = 180;
        }
        // Shifts down at the start of each period and up halfway: with period 180, at 0-5 and
        // 90-95.
        const int32_t p = l % period;
        if (p <= 5)
            press(f, shift_down);
        if (p >= period / 2 && p <= period / 2 + 5)
            press(f, shift_up);
    }
    // Must follow the driving block, because until frame 3339 it overwrites the triangle wheel set
    // there.
    if (intermediate && !alternate && frames_between(n, 3068, course_held_until))
        f.analog[wheel_channel] = wheel_intermediate;

    if (views && n >= views_first && n < views_last_start) {
        const int32_t o = n - views_first;
        // Offsets 0, 900 and 1800 give bits 5, 6 and 7 of port 0. KV4 is on port 1, so the range
        // has to end before offset 2700, which would give bit 8.
        if (o % views_period <= 5)
            press(f, {0, kv1_button.bit + o / views_period});
    }
    if (views && frames_between(n, views_last_start, views_last_start + 5))
        press(f, kv4_button);
    return f;
}

// Logs the label counts with every checkpoint as a help in reading the output; only the grid step
// in check judges them.
bool play::reach(checkpoint c, int32_t frame, corvin& board)
{
    if (reached[c])
        return false;
    reached[c] = 1;
    const label_counts l = course_label_counts(board);
    std::printf("KV scenario reached: %s (frame %d, course-label red/cyan/yellow=%d/%d/%d)\n", checkpoint_names[c],
                frame, l.red, l.cyan, l.yellow);
    return true;
}

std::string play::check_service(int32_t n, corvin& board)
{
    const bool open = read8(board, test_menu_address) == test_menu_open;
    // Both tests wait until the button's six frames are over, and the exit counts only after the
    // menu was seen open. A missing step is left for verdict to report.
    if (!reached[test_menu] && n > 3005 && open) {
        reached[test_menu] = 1;
        std::printf("KV scenario reached: test menu (frame %d)\n", n);
    } else if (reached[test_menu] && !reached[test_menu_exit] && n > 6005 && !open) {
        reached[test_menu_exit] = 1;
        std::printf("KV scenario reached: test menu exit (frame %d)\n", n);
    }
    return {};
}

std::string play::check(int32_t n, corvin& board)
{
    if (!armed)
        return {};
    if (service)
        return check_service(n, board);

    const uint8_t sc = scene(board);
    // At most one checkpoint is marked per call, and a scene seen out of turn is ignored until its
    // predecessors are reached.
    if (!reached[track_selection]) {
        // Course screens before the first coin at frame 3000 do not count.
        if (n > 2999 && sc == scene_course_select && boot_word_is(board, boot_course_screen))
            reach(track_selection, n, board);
    } else if (!reached[race_grid]) {
        if (sc == scene_grid && boot_word_is(board, boot_race)) {
            // Marked before the label is judged, so the comparison is made once, on the first grid
            // frame.
            reach(race_grid, n, board);
            // The label of the chosen course shows on the grid.
            const label_counts l = course_label_counts(board);
            const int expected = alternate ? l.red : intermediate ? l.yellow : l.cyan;
            const int others = alternate      ? std::max(l.cyan, l.yellow)
                               : intermediate ? std::max(l.red, l.cyan)
                                              : std::max(l.red, l.yellow);
            // The expected colour must strictly outnumber each of the others: for the plain
            // course, cyan 700 with red 12 passes, while a tie or no cyan at all fails.
            if (expected == 0 || others >= expected) {
                char text[128];
                std::snprintf(text, sizeof text,
                              "KV selected the wrong course at frame %d (red/cyan/yellow label pixels=%d/%d/%d)", n,
                              l.red, l.cyan, l.yellow);
                return text;
            }
        }
    } else if (!reached[active_race]) {
        if (sc == scene_race && boot_word_is(board, boot_race))
            reach(active_race, n, board);
    } else if (!reached[course_results]) {
        if (sc == scene_course_results)
            reach(course_results, n, board);
    } else if (alternate || intermediate) {
        // These scenarios end with their first race.
    } else if (!reached[second_track_selection]) {
        if (sc == scene_course_select && boot_word_is(board, boot_course_screen))
            reach(second_track_selection, n, board);
    } else if (!reached[second_race]) {
        if (sc == scene_race && boot_word_is(board, boot_race))
            reach(second_race, n, board);
    } else if (!reached[attract_after_game_over]) {
        if (sc == scene_attract_rankings && boot_word_is(board, boot_attract))
            reach(attract_after_game_over, n, board);
    }
    return {};
}

std::string play::verdict()
{
    if (!armed)
        return {};
    if (service)
        return reached[test_menu] && reached[test_menu_exit] ? "" : "KV scenario did not enter and exit the test menu";
    // The test-menu checkpoints are not asked for here, as only the service variant opens the
    // menu.
    for (checkpoint c : {track_selection, race_grid, active_race, course_results})
        if (!reached[c])
            return "KV scenario suite did not reach every required checkpoint";
    // The views variant is held to the second credit as well, since it plays the plain schedule
    // with extra buttons.
    if (!alternate && !intermediate &&
        !(reached[second_track_selection] && reached[second_race] && reached[attract_after_game_over]))
        return "KV scenario did not spend the second credit and return to attract rankings";
    return {};
}

int32_t play::frame_budget() const { return armed ? armed_budget : 0; }

}  // namespace game::kv
