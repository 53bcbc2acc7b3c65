#pragma once

// What the racing host does to the game beyond a player's controls: it
// recognises the screens where it may change settings or let a cabinet
// join, answers the course, direction and weather screens with made-up
// wheel and accelerator positions, turns its one view key into presses of
// the game's four view buttons, and sets the race options in Kartova's
// state.

#include <cstdint>

class corvin;

namespace game::kv {

// The host's course choice and the steering's own bookkeeping.
struct course_select_steering {
    int wanted_course = -1;  // counted from 0 in the game's course list; -1 none
    int direction = -1;      // -1 none, 0 the first choice, other values the second
    int weather = -1;        // -1 none, 0 the first choice, other values the second
    int course_count = 0;
    int stage_frames = 0;
    int wheel = -1;        // the wheel value for this frame, -1 none
    int accelerator = -1;  // the accelerator value for this frame, -1 none
    int steer_offset = 0;
    int last_step = 0;
    int frames_on_target = 0;
    uint8_t stage = 0;  // 0 none, 1 course, 2 direction, 3 weather
    uint64_t last_frame = UINT64_MAX;
};

// The host's view key as pulses of the game's view buttons.
struct view_button_pulse {
    bool held = false;  // the key was down at the previous call
    int frames_left = 0;
    int button = 0;  // 0 to 3
};

// The game is ready, not in its own mode, and the scene is 3 or 7 (between
// games).
bool in_scene_3_or_7(corvin& board);
// ... and the course-selection screen runs.
bool on_course_screen(corvin& board);
// ... and the course is still to be chosen.
bool course_screen_waiting(corvin& board);

// At most once a board frame: the wheel and accelerator that select the
// host's course, direction and weather.
void steer_course_select(course_select_steering& steering, corvin& board);

// Once before each board frame in a race: a new press of the view key
// presses the view button that follows the current view for 6 frames.
void cycle_view_button(view_button_pulse& pulse, corvin& board, bool key_down);

// Setters of the race options in the board's Kartova state.
void set_extended_draw_distance(corvin& board, bool on);
void set_detail(corvin& board, bool arcade_lod);
void set_rival_paint(corvin& board, bool on);
void set_other_cars(corvin& board, uint32_t mode);
void set_race_clock_and_laps(corvin& board, int clock, int laps);
void set_cars_in_race(corvin& board, int count);
void set_car_count_1_40(corvin& board, int count);
void set_time_trial(corvin& board, bool on);

}  // namespace game::kv
