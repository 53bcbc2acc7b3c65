/*
 * Drives the game's menus and view buttons from host choices, and stores race options in the
 * board's Kartova state. For the menus, each new board frame is matched to a stage from the game's
 * memory, a frame counter runs while that stage lasts, and the stage's rule turns the counter into
 * wheel and accelerator values. Those values stay in the caller's steering struct, whereas
 * view-button presses go straight into the board's input bytes. The option setters share one
 * helper, which does nothing on a board without Kartova state.
 */
#include "game/kartova/controls/race_controls.h"

#include "core/board/corvin.h"
#include "game/kartova/hooks/gameplay_state.h"
#include "game/kartova/memory/game_memory.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace game::kv {

namespace {

constexpr uint8_t scene_between_games_a = 3, scene_between_games_b = 7;

constexpr uint8_t stage_none = 0, stage_course = 1, stage_direction = 2, stage_weather = 3;
constexpr uint8_t sub_screen_course = 0, sub_screen_direction = 1, sub_screen_weather = 3;

constexpr int wheel_centre = 128;
constexpr int accelerator_rest = 48, accelerator_full = 255;

// Direction and weather: the wheel turns to the second choice after 30
// frames; the accelerator confirms after 90.
constexpr int second_choice_wheel = 200;
constexpr int choice_wait = 29, confirm_wait = 90;

// Few courses: fixed wheel positions. Three courses have their own; four to
// ten take a centred run of these ten.
constexpr std::array<int, 3> three_course_positions{128, 168, 190};
constexpr std::array<int, 10> course_positions{61, 76, 91, 106, 120, 135, 150, 165, 180, 195};
constexpr int fixed_positions_max = 10;
constexpr int course_confirm = 36;
// Many courses: the wheel is corrected by the highlighted course.
constexpr int correction_step = 2;
constexpr int wheel_high = 202, wheel_low = 54;
constexpr int frames_settled = 19;

// The game's view buttons by the current view: yellow, blue, red, green.
constexpr std::array<int, 4> next_view_button{3, 0, 1, 2};
constexpr int view_pulse_frames = 6;

bool ready_outside_mode(corvin& board)
{
    return board.game_ready() && board.game_mode() != board.profile->mode_value;
}

// False when the board's profile names no offset, so the checks built on it then fail too.
bool boot_word_is(corvin& board, uint32_t value)
{
    const std::optional<uint32_t>& offset = board.profile->boot_flag_offset;
    return offset && read32(board, 0x500000 + *offset) == value;
}

// Course counts of 2 or less and a non-zero link setting give no stage, which leaves the screens
// to the player. The boot word is tested for the course stage alone; direction and weather need
// just the sub-screen byte.
uint8_t find_stage(const course_select_steering& st, corvin& board)
{
    if (st.course_count <= 2 || read8(board, link_setting_address) != 0 || !ready_outside_mode(board) ||
        board.scene_byte() != scene_course_select)
        return stage_none;
    switch (read8(board, course_screen_address)) {
    case sub_screen_direction:
        return stage_direction;
    case sub_screen_weather:
        return stage_weather;
    case sub_screen_course:
        return boot_word_is(board, course_screen_state) ? stage_course : stage_none;
    default:
        return stage_none;
    }
}

void steer_choice(course_select_steering& st, int choice, int d)
{
    if (choice < 0)
        return;
    // The count d is 0 on a stage's first frame, so the wheel rests for d = 0 to 29, turns to 200
    // at d = 30 and has held there for 60 frames when the accelerator goes full at d = 90. The
    // first choice needs no turn and just waits for 90.
    if (choice != 0 && d <= choice_wait) {
        st.wheel = wheel_centre;
        st.accelerator = accelerator_rest;
        return;
    }
    st.wheel = choice == 0 ? wheel_centre : second_choice_wheel;
    st.accelerator = d < confirm_wait ? accelerator_rest : accelerator_full;
}

void steer_course(course_select_steering& st, corvin& board, int d)
{
    const int w = st.wanted_course, n = st.course_count;
    if (w < 0 || w >= n)
        return;
    if (n <= fixed_positions_max) {
        // The run is centred by skipping (10 - n) / 2 entries: with 4 courses the skip is 3, so
        // courses 0 to 3 use 106, 120, 135 and 150. As w is below n, the index stays inside the
        // table.
        st.wheel = n == 3 ? three_course_positions[w] : course_positions[w + (fixed_positions_max - n) / 2];
        st.accelerator = d < course_confirm ? accelerator_rest : accelerator_full;
        return;
    }
    const int h = read8(board, highlighted_course_address);
    if (h == w) {
        // On reaching the wanted course, one more step in the same direction carries the wheel
        // further past the boundary it has just crossed. Clearing last_step makes this happen once
        // per arrival.
        if (st.last_step != 0) {
            st.steer_offset += correction_step * st.last_step;
            st.last_step = 0;
        }
        ++st.frames_on_target;
    } else {
        st.frames_on_target = 0;
        // Correcting on one frame in four gives the highlight time to follow the wheel before the
        // next step.
        if (d % 4 == 3) {
            st.last_step = w > h ? 1 : -1;
            st.steer_offset += correction_step * st.last_step;
        }
    }
    // Aims at the middle of the course's equal share of the wheel range, drawn in toward the
    // centre by 1.72. Course 5 of 16 gives (88 - 128) / 1.72 + 128, rounded to 105; the collected
    // corrections are then added and the sum held to 54 to 202.
    const long aim = std::lround(((w + 0.5) * 256.0 / n - 128.0) / 1.72 + 128.0);
    st.wheel = std::max(std::min(int(aim) + st.steer_offset, wheel_high), wheel_low);
    if (st.frames_on_target <= frames_settled) {
        // The confirmation waits until the highlight has settled.
        st.stage_frames = std::min(st.stage_frames, course_confirm - 1);
        st.accelerator = accelerator_rest;
    } else {
        st.accelerator = d < course_confirm ? accelerator_rest : accelerator_full;
    }
}

// Inputs are active low: clearing a bit presses the button, and the other bits keep their state.
void press_view_button(corvin& board, int button)
{
    switch (button) {
    case 0:
        board.inputs[0] &= uint8_t(~0x40);  // KV2 (Blue)
        break;
    case 1:
        board.inputs[0] &= uint8_t(~0x20);  // KV1 (Red)
        break;
    case 2:
        board.inputs[1] &= uint8_t(~0x01);  // KV4 (Green)
        break;
    case 3:
        board.inputs[0] &= uint8_t(~0x80);  // KV3 (Yellow)
        break;
    default:
        break;
    }
}

// Runs `set` on the board's Kartova state, when it has one.
template <class setter>
void with_state(corvin& board, setter set)
{
    // The shared pointer keeps the state alive while the setter runs.
    if (const std::shared_ptr<gameplay_state> s = state_of(board))
        set(*s);
}

}  // namespace

bool in_scene_3_or_7(corvin& board)
{
    const uint8_t sc = board.scene_byte();
    return ready_outside_mode(board) && (sc == scene_between_games_a || sc == scene_between_games_b);
}

// Stays true whichever sub-screen is showing, since the sub-screen byte is not read here.
bool on_course_screen(corvin& board)
{
    return ready_outside_mode(board) && board.scene_byte() == scene_course_select &&
           boot_word_is(board, course_screen_state);
}

bool course_screen_waiting(corvin& board)
{
    return on_course_screen(board) && read8(board, course_screen_address) == sub_screen_course;
}

void steer_course_select(course_select_steering& st, corvin& board)
{
    // A further call in the same board frame keeps the values already worked out, so the frame
    // counts advance once per frame.
    if (board.frame_count == st.last_frame)
        return;
    st.last_frame = board.frame_count;
    // Both stay -1 unless a stage below sets them, which tells the caller there is nothing to
    // apply.
    st.wheel = st.accelerator = -1;

    const uint8_t stage = find_stage(st, board);
    if (stage != st.stage) {
        st.stage = stage;
        st.stage_frames = st.frames_on_target = st.steer_offset = st.last_step = 0;
    } else {
        ++st.stage_frames;
    }
    const int d = st.stage_frames;
    switch (stage) {
    case stage_direction:
        steer_choice(st, st.direction, d);
        break;
    case stage_weather:
        steer_choice(st, st.weather, d);
        break;
    case stage_course:
        steer_course(st, board, d);
        break;
    default:
        break;
    }
}

void cycle_view_button(view_button_pulse& pulse, corvin& board, bool key_down)
{
    const uint8_t sc = board.scene_byte();
    if (sc != scene_grid && sc != scene_race) {
        // Tracking the key here keeps one already held on entering the grid or race from counting
        // as a new press.
        pulse.held = key_down;
        pulse.frames_left = 0;
        return;
    }
    if (key_down && !pulse.held) {
        // The button is chosen once per press, so a view change during the pulse cannot switch it.
        // The mask keeps the index within the four entries.
        pulse.button = next_view_button[read8(board, view_address) & 3];
        pulse.frames_left = view_pulse_frames;
        pulse.held = true;
    } else {
        // Releasing the key does not cut a running pulse short; pressing it again starts a fresh
        // one.
        pulse.held = key_down;
        if (pulse.frames_left <= 0)
            return;
    }
    press_view_button(board, pulse.button);
    --pulse.frames_left;
}

void set_extended_draw_distance(corvin& board, bool on)
{
    with_state(board, [on](gameplay_state& s) {
        // The bookkeeping is reset on each call, even when the setting is unchanged.
        s.extended_draw_distance = on;
        // The draw-distance hook starts its bookkeeping afresh.
        s.scenery_noted = 0;
        s.previous_object_visibility.clear();
    });
}

void set_detail(corvin& board, bool arcade_lod)
{
    with_state(board, [arcade_lod](gameplay_state& s) { s.arcade_lod = arcade_lod; });
}

void set_rival_paint(corvin& board, bool on)
{
    with_state(board, [on](gameplay_state& s) { s.rival_paint = on; });
}

void set_other_cars(corvin& board, uint32_t mode)
{
    with_state(board, [mode](gameplay_state& s) { s.other_cars = mode; });
}

void set_race_clock_and_laps(corvin& board, int clock, int laps)
{
    with_state(board, [clock, laps](gameplay_state& s) {
        s.race_clock = std::clamp(clock, 0, 2);
        // Lap counts outside 1 to 99 become 0 instead of the nearest limit, so 100 gives 0, while
        // the clock is clamped.
        s.race_laps = laps >= 1 && laps <= 99 ? laps : 0;
    });
}

void set_cars_in_race(corvin& board, int count)
{
    // Shares its field with set_car_count_1_40, so the later call wins; here 10 is raised to 16,
    // there it is kept.
    with_state(board, [count](gameplay_state& s) { s.cars_in_race = std::clamp(count, 16, 40); });
}

void set_car_count_1_40(corvin& board, int count)
{
    with_state(board, [count](gameplay_state& s) { s.cars_in_race = std::clamp(count, 1, 40); });
}

void set_time_trial(corvin& board, bool on)
{
    with_state(board, [on](gameplay_state& s) { s.time_trial = on; });
}

}  // namespace game::kv
