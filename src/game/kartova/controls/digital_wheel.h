#pragma once

// Digital steering: left and right buttons turned into the wheel byte. On
// the game's selection screens the buttons step through the choices and the
// wheel is aimed at the middle of the range the game maps to the wanted
// choice; in a race a speed-dependent ramp moves the wheel.

#include <cstdint>

class corvin;

namespace game::kv {

// Owned by the host, one per wheel.
struct digital_wheel_state {
    float ramp = 0.0f;     // the race ramp's steering, -1 to 1
    bool digital = false;  // the last race step was driven by a button
    int32_t kind = 0;      // the selection screen it last worked for; 0 = none
    int32_t index = 0;     // the selected choice
    int32_t repeat = 0;    // frames the button has been held
    int32_t direction = 0;  // +1 right, -1 left, 0 none
};

// Selection screens: 1 = three choices (or the course screen), 2 = the
// 29-choice screen.
inline constexpr int32_t wheel_three_choices = 1;
inline constexpr int32_t wheel_29_choices = 2;

// The first call of a board frame advances the ramp by one frame's time.
inline constexpr float wheel_frame_time = 0.017384f;

// The wheel byte for this call. `kind` 0 outside selection screens; `race`
// asks for the race ramp; `rate` is the frame time (0 for a further call in
// the same board frame); `courses` and `positions` describe the course
// screen.
uint8_t digital_wheel(digital_wheel_state& state, int32_t kind, bool left, bool right, uint8_t wheel, bool race,
                      float speed, float rate, int32_t courses, int32_t positions);

// The middle of the wheel bytes that select course `index` (128 when none).
uint8_t course_wheel_position(int32_t index, int32_t courses, int32_t positions);

// The middle of the wheel bytes that select choice `index` on a selection
// screen; 128 for the resting choice.
uint8_t menu_wheel_position(int32_t kind, int32_t index);

// The player's speed: the 32-bit field at 0x400D14, taken as signed so
// that reversing reads below 0.
float player_speed(corvin& board);

}  // namespace game::kv
