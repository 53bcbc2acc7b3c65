/*
 * Plays a qualifying run from the frame number and the game's memory. scripted_input supplies a
 * fixed schedule for the test menu, the coin and Start; input lays live driving or name entry over
 * it when the scene calls for them. In an armed player, check follows the game through its
 * checkpoints and keeps the EEPROM word, the finish time and the ranking entry for later
 * comparisons. Some checks run on one exact frame, so frames must be passed in order without gaps.
 */
#include "game/kartova/players/auto_players.h"

#include "core/board/corvin.h"
#include "core/io_board/io_board.h"
#include "game/framework/turns.h"
#include "game/kartova/memory/game_memory.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace game::kv {

namespace {

constexpr int32_t armed_budget = 26000;

// The test-menu walk: open the menu, step to the arcade settings, lower
// them, save and leave. KV1 moves down, KV4 selects, KV2 moves up.
struct press_run {
    int32_t first, last;
    cabinet_button button;
    int32_t period;  // 0: every frame; else the first six frames of each period
};
// A row with a period is a series of taps: 3200-3399 with period 20 presses at 3200-3205,
// 3220-3225 and so on, ten taps, and 4000-4479 with period 60 gives eight.
constexpr press_run test_menu_walk[] = {
    {3000, 3005, test_button, 0}, {3100, 3105, kv1_button, 0}, {3120, 3125, kv1_button, 0},
    {3140, 3145, kv4_button, 0},  {3200, 3399, kv1_button, 20}, {3420, 3425, kv2_button, 0},
    {3440, 3445, kv1_button, 0},  {3500, 3505, kv4_button, 0},  {3540, 3545, kv1_button, 0},
    {3580, 3585, kv4_button, 0},  {4000, 4479, kv1_button, 60}, {4560, 4565, kv4_button, 0},
};

// The race follows the plain play's schedule 3000 frames later, with one
// credit: its second coin is left out.
constexpr int32_t race_schedule_from = 5001, race_schedule_shift = 3000;
// The plain play's second coin, frames 3060-3065, after the shift of 3000. Both must change
// together.
constexpr int32_t second_coin_first = 6060, second_coin_last = 6065;
// The plain play's race_start of 3130 after the same shift, so its own wheel and pedal driving is
// not used here.
constexpr int32_t driving_from = 6130;
constexpr int32_t wheel_centre = 128, pedal_full = 255, pedal_rest = 48;

// Checks.
constexpr int32_t eeprom_frame = 3100, test_menu_first = 3006, test_menu_last = 4560, saved_frame = 5000;
// Frame 3000 on the plain play's clock, the first at which its check accepts the track selection.
constexpr int32_t race_checks_from = 6000;
constexpr std::size_t difficulty_word_index = 16;  // high byte: the difficulty setting
// Both bits must be clear after the save: a word of 0x0142 at frame 3100 has to read 0x0042 at
// frame 5000.
constexpr uint16_t difficulty_bits = 0x300, difficulty_normal = 0x100;

// The game's memory of the qualifying race and the ranking.
constexpr uint32_t player_speed = 0x400D14;    // 32-bit
constexpr uint32_t player_x = 0x400D1E;        // float
constexpr uint32_t player_z = 0x400D26;        // float
constexpr uint32_t player_road_row = 0x400D30; // 32-bit
constexpr uint32_t player_heading = 0x400D36;  // 16-bit, 65,536 a turn
constexpr uint32_t finish_time_address = 0x501168;
constexpr uint32_t name_entry_address = 0x5018FC;
constexpr uint32_t confirmed_initials_address = 0x501910;
constexpr uint32_t initials_address = 0x501904;
constexpr uint32_t ranking_table_address = 0x501918;
constexpr uint32_t ranking_entry_address = 0x5018F0;
constexpr uint32_t entry_time = 4, entry_initials = 20;
// The upper bounds leave room for what is read behind them: four bytes of pointer at table_last,
// and 24 bytes at entry_last, since 0x40FFE8 + 24 is 0x410000 and the initials start at byte 20.
constexpr uint32_t battery_ram_first = 0x400000, table_last = 0x40FFFC, entry_last = 0x40FFE8;

constexpr uint8_t scene_attract_rankings = 3, scene_results = 28, scene_name_entry = 30;

// The road ahead: how far the driver looks for curves and aims.
constexpr int max_steps = 30;
constexpr float curve_look = 60.0f, aim_distance = 40.0f;
constexpr float straight = 0.12f, straight_offset = 3.0f;
// Full lock is reached at 0.4 radians: 128 + 0.4 * 240 = 224, which is wheel_high.
constexpr float wheel_per_radian = 240.0f;
constexpr int32_t wheel_low = 32, wheel_high = 224;
constexpr int32_t brake_margin = 10;
// The three upshifts wait for speeds above 90, 135 and 180.
constexpr int32_t shifts = 3, shift_speed = 90, shift_speed_step = 45, shift_period = 60;

// Name entry: the wheel picks a letter, the accelerator confirms it.
constexpr int32_t letter_wheel[] = {148, 68, 100};
constexpr int32_t done_wheel = 100;
// The wheel rests on a letter for 30 frames before the press and 24 after it, so a press does not
// fall while the wheel is changing.
constexpr int32_t confirm_period = 60, confirm_first = 30, confirm_last = 35;

// Indexed by qualifying::checkpoint, so the order must follow the enum. That is not the order of
// play: the course screen is reached before the active race.
const char* const checkpoint_names[] = {
    "test menu",     "saved arcade settings and test exit", "active race", "qualifying finish",
    "course screen", "race grid",                             "results",     "ranking-name entry",
    "XQZ initials and finishing time saved", "attract rankings with saved entry",
};

// Ends the process, because input returns only an input_frame and cannot hand a failure text to
// its caller as check does.
[[noreturn]] void driver_fault(const char* reason)
{
    std::fprintf(stderr, "KV qualifying driver: %s\n", reason);
    std::abort();
}

// The result points into the board's own I/O object and must not outlive it; it is null when the
// board has neither.
const eeprom_93c46::cells* eeprom_of(const corvin& board)
{
    if (board.io)
        return &board.io->eeprom;
    if (board.io2)
        return &board.io2->eeprom;
    return nullptr;
}

// count must not exceed the three letters of qualifying_initials; a count of zero matches.
bool initials_at(corvin& board, uint32_t address, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        if (read8(board, address + uint32_t(i)) != uint8_t(qualifying_initials[std::size_t(i)]))
            return false;
    return true;
}

}  // namespace

// The inner play is armed even when this player is not. Its check is called only from this class's
// check, after the test of the outer flag.
qualifying::qualifying() { race.armed = 1; }

input_frame qualifying::scripted_input(int32_t n)
{
    // These are only starting values: input replaces them during the race and name entry, and in
    // other scenes the accelerator stays down.
    if (n >= driving_from) {
        input_frame f;
        f.analog[wheel_channel] = wheel_centre;
        f.analog[accelerator_channel] = pedal_full;
        f.analog[brake_channel] = pedal_rest;
        return f;
    }
    if (n >= race_schedule_from) {
        if (frames_between(n, second_coin_first, second_coin_last))
            return {};
        return race.scripted_input(n - race_schedule_shift);
    }
    input_frame f;
    for (const press_run& r : test_menu_walk)
        if (frames_between(n, r.first, r.last) && (r.period == 0 || (n - r.first) % r.period <= 5))
            press(f, r.button);
    return f;
}

input_frame qualifying::input(int32_t n, corvin& board)
{
    input_frame f = scripted_input(n);
    const uint8_t sc = scene(board);
    // Name entry needs the non-zero word as well as the scene, the same condition under which
    // check examines the initials.
    if (sc == scene_race && n >= driving_from)
        drive(n, board, f);
    else if (sc == scene_name_entry && read32(board, name_entry_address) != 0)
        enter_name(board, f);
    return f;
}

// Follows the road: slows for the curves ahead, aims at a point on the road
// at least 40 units away (a little to the side on straights), shifts up
// three times as the speed rises.
void qualifying::drive(int32_t n, corvin& board, input_frame& f)
{
    // Built on the first driven frame, when the board's ROM is at hand, and then kept, since
    // reading and linking all the rows each frame would be wasted work.
    if (!road_built) {
        const std::string fault = build_road_model(road, board.roms.copro_data);
        if (!fault.empty())
            driver_fault(fault.c_str());
        road_built = 1;
    }
    const uint32_t row = read32(board, player_road_row);
    // The row indexes the model's arrays. As an unsigned value, a negative row becomes a huge one
    // and fails here too.
    if (row >= uint32_t(road_model::rows))
        driver_fault("player left the Beginner road loop");
    const float x = read_float(board, player_x), z = read_float(board, player_z);
    if (!std::isfinite(x) || !std::isfinite(z))
        driver_fault("invalid player position");
    const int32_t speed = int32_t(read32(board, player_speed));

    const int32_t d = road.group_of(int32_t(row));
    const float heading = road.heading(d);
    // turn becomes the largest heading change from the car's own group within the next 60 units or
    // 30 groups, so the car slows before a bend and not in it.
    float turn = 0.0f, along = 0.0f;
    for (int32_t g = d, step = 0; step < max_steps && along < curve_look; ++step) {
        g = road.group[std::size_t(g)].next;
        if (g < 0)
            break;
        along += road.length(g);
        turn = std::max(turn, std::fabs(wrap_turn(road.heading(g) - heading)));
    }
    // Radians: beyond about 40 degrees the target is 245, beyond about 20 degrees it is 305.
    const int32_t target = turn > 0.7f ? 245 : turn > 0.35f ? 305 : 325;
    // Slightly too fast only lifts the accelerator. With a target of 245, speed 250 coasts and
    // speed 256 brakes.
    if (speed > target) {
        f.analog[accelerator_channel] = pedal_rest;
        f.analog[brake_channel] = speed > target + brake_margin ? pedal_full : pedal_rest;
    }

    // The search starts again from the car's group on each frame. The step limit ends it even
    // where the links form a loop.
    int32_t aim = d;
    for (int step = 0; step < max_steps; ++step) {
        const road_group& a = road.group[std::size_t(aim)];
        if (std::hypot(a.first_x - x, a.first_z - z) >= aim_distance || a.next < 0)
            break;
        aim = a.next;
    }
    float aim_x = road.group[std::size_t(aim)].first_x, aim_z = road.group[std::size_t(aim)].first_z;
    // Moves the aim point at right angles to the road: with heading 0, along +z, it shifts 3 units
    // towards -x.
    if (turn < straight) {
        aim_x -= straight_offset * std::cos(heading);
        aim_z += straight_offset * std::sin(heading);
    }
    const float car = float(read16(board, player_heading)) * two_pi / 65536.0f;
    // Adding the two treats the game's heading as counting the opposite way to atan2(dx, dz). A
    // car that points at the aim gives 0, which centres the wheel; 0.2 radians gives 176.
    const float angle = wrap_turn(std::atan2(aim_x - x, aim_z - z) + car);
    f.analog[wheel_channel] = std::clamp(int32_t(angle * wheel_per_radian + 128.0f), wheel_low, wheel_high);

    // Testing only every 60th frame makes each shift a one-frame press and keeps two shifts from
    // following at once.
    if (up_shifts < shifts && speed > shift_speed + shift_speed_step * up_shifts && n % shift_period == 0) {
        press(f, shift_up);
        ++up_shifts;
    }
}

// The wheel picks X, Q and Z in turn; a short accelerator press each second
// confirms the letter under the cursor.
void qualifying::enter_name(corvin& board, input_frame& f)
{
    const uint32_t cursor = read32(board, confirmed_initials_address);
    if (cursor > 3)
        driver_fault("invalid name-entry cursor");
    // Counts name-entry frames only, so the first confirmation comes 30 frames after entry starts,
    // whatever the race took.
    const int32_t counter = name_frames++ % confirm_period;
    f.analog[brake_channel] = pedal_rest;
    // With three letters in, the accelerator must be released explicitly, because scripted_input
    // has left it at full.
    if (cursor == 3) {
        f.analog[wheel_channel] = done_wheel;
        f.analog[accelerator_channel] = pedal_rest;
        return;
    }
    f.analog[wheel_channel] = letter_wheel[cursor];
    f.analog[accelerator_channel] = frames_between(counter, confirm_first, confirm_last) ? pedal_full : pedal_rest;
}

bool qualifying::reach(checkpoint c, int32_t frame)
{
    if (reached[c])
        return false;
    reached[c] = 1;
    std::printf("KV qualifying reached: %s (frame %d)\n", checkpoint_names[c], frame);
    return true;
}

std::string qualifying::check(int32_t n, corvin& board)
{
    if (!armed)
        return {};
    // The word is taken before the walk gets to the settings, for comparison at frame 5000. The
    // walk is a fixed count of presses, so it relies on the known NORMAL starting point.
    if (n == eeprom_frame) {
        const eeprom_93c46::cells* eeprom = eeprom_of(board);
        if (!eeprom)
            return "KV qualifying requires the I/O board EEPROM";
        difficulty_word = (*eeprom)[difficulty_word_index];
        if ((difficulty_word & difficulty_bits) != difficulty_normal)
            return "KV qualifying requires fresh NORMAL difficulty settings";
    }
    if (frames_between(n, test_menu_first, test_menu_last) && read8(board, test_menu_address) == test_menu_open)
        reach(test_menu, n);
    if (n == saved_frame) {
        const eeprom_93c46::cells* eeprom = eeprom_of(board);
        if (!reached[test_menu] || !eeprom ||
            (*eeprom)[difficulty_word_index] != (difficulty_word & ~difficulty_bits) ||
            read8(board, test_menu_address) == test_menu_open)
            return "KV qualifying did not save the easier arcade settings and exit the test menu";
        reach(saved_settings, n);
    }
    // The plain play's check also covers the course label and the first race, on its own clock;
    // its failure text is passed on unchanged.
    if (n >= race_checks_from) {
        std::string failure = race.check(n - race_schedule_shift, board);
        if (!failure.empty())
            return failure;
    }
    if (!reached[saved_settings])
        return {};

    const uint8_t sc = scene(board);
    // One link of this chain is tested per call, so a scene counts only after the ones before it
    // were seen.
    if (!reached[course_screen]) {
        if (sc == scene_course_select && boot_word_is(board, boot_course_screen))
            reach(course_screen, n);
    } else if (!reached[race_grid]) {
        if (sc == scene_grid && boot_word_is(board, boot_race))
            reach(race_grid, n);
    } else if (!reached[active_race]) {
        if (sc == scene_race)
            reach(active_race, n);
    } else if (!reached[qualifying_finish]) {
        if (sc == scene_finished) {
            // Kept because the ranking entry is later compared with this exact value, first at
            // name entry and again in attract.
            finish_time = read32(board, finish_time_address);
            if (finish_time == 0)
                return "KV qualifying finish has an invalid race time";
            reach(qualifying_finish, n);
        }
    } else if (!reached[results]) {
        if (sc == scene_results)
            reach(results, n);
    }

    if (sc == scene_name_entry && read32(board, name_entry_address) != 0)
        return check_name_entry(n, board);
    // saved_entry holds an address only once initials_saved is reached, so that test must come
    // before the reads through it.
    if (sc == scene_attract_rankings && boot_word_is(board, boot_attract) && reached[initials_saved] &&
        !reached[attract_with_entry]) {
        if (read32(board, saved_entry + entry_time) != finish_time ||
            !initials_at(board, saved_entry + entry_initials, 3))
            return "KV qualifying lost the saved ranking on returning to attract";
        reach(attract_with_entry, n);
    }
    return {};
}

std::string qualifying::check_name_entry(int32_t n, corvin& board)
{
    reach(name_entry, n);
    const uint32_t count = read32(board, confirmed_initials_address);
    // The count may grow by one between calls: after one confirmed letter, 2 is accepted and 3 is
    // a failure.
    if (count > 3 || int64_t(count) > int64_t(highest_initials) + 1)
        return "KV qualifying did not confirm the initials individually";
    // Compares just the confirmed part: X, then XQ, then XQZ.
    if (!initials_at(board, initials_address, int32_t(count)))
        return "KV qualifying confirmed the wrong initials";
    highest_initials = std::max(highest_initials, int32_t(count));
    if (count < 3 || reached[initials_saved])
        return {};

    const uint32_t table = read32(board, ranking_table_address);
    if (table < battery_ram_first || table > table_last)
        return "KV qualifying has an invalid ranking pointer table";
    const uint32_t entry = read32(board, table);
    // The range tests come first, so the reads behind the pointer happen only inside battery RAM.
    // The entry must be both the table's first and the one the game names as its ranking entry.
    if (entry < battery_ram_first || entry > entry_last || entry != read32(board, ranking_entry_address) ||
        read32(board, entry + entry_time) != finish_time || !initials_at(board, entry + entry_initials, 3))
        return "KV qualifying did not save the initials and finishing time in battery RAM";
    saved_entry = entry;
    reach(initials_saved, n);
    return {};
}

std::string qualifying::verdict()
{
    if (!armed)
        return {};
    // Name entry does not wait for the results checkpoint in check, so completeness is enforced
    // here.
    const bool all = std::all_of(reached.begin(), reached.end(), [](uint8_t r) { return r != 0; });
    if (all && highest_initials == 3)
        return {};
    return "KV qualifying did not finish the race, confirm XQZ and return to attract with its saved ranking";
}

int32_t qualifying::frame_budget() const { return armed ? armed_budget : 0; }

std::unique_ptr<game::auto_play> create_auto_play(std::string_view scenario, unsigned, bool armed)
{
    if (scenario == "qualifying") {
        auto q = std::make_unique<qualifying>();
        q->armed = armed;
        return q;
    }
    // Each name sets a single flag, so the variants are not combined by this function.
    auto p = std::make_unique<play>();
    if (scenario == "views")
        p->views = 1;
    else if (scenario == "service")
        p->service = 1;
    else if (scenario == "alternate")
        p->alternate = 1;
    else if (scenario == "intermediate")
        p->intermediate = 1;
    else if (!scenario.empty())
        return nullptr;
    p->armed = armed;
    return p;
}

}  // namespace game::kv
