#pragma once

// The frame-end and reset hooks: after every board frame they keep the
// running game in step with the host's race options (car count and time
// trial of the extended program, laps, the held race clock, the chosen
// extra car's model, handling and view, the standalone colour); at a board
// reset they put the game words they change back to the arcade values.

#include "game/kartova/hooks/gameplay_state.h"

#include <cstdint>

class corvin;

namespace game::kv {

// Game words of the car's handling and view (the 0x410000 RAM).
inline constexpr uint32_t extended_car_count_address = 0x411F80;  // byte
inline constexpr uint32_t car_word_411ff0 = 0x411FF0;
inline constexpr uint32_t handling_words = 0x411FD0;  // six words
inline constexpr uint32_t clock_low_word = 0x411FE8;
inline constexpr uint32_t clock_slowing_word = 0x411FEC;
inline constexpr uint32_t car_word_411fc4 = 0x411FC4;
inline constexpr uint32_t grip_word = 0x411FC0;
inline constexpr uint32_t negative_grip_word = 0x411FBC;
inline constexpr uint32_t view_words = 0x411E00;        // twelve words from the ROM
inline constexpr uint32_t seat_words = 0x411E30;        // eight floats
inline constexpr uint32_t view_model_words = 0x411E50;  // three words

// RAM canary study (KV_STUDY_CANARY): calls of the frame-end hook so far.
struct canary_study {
    uint32_t calls = 0;
};

// The frame-end hook. `study` counts its calls for the canary study.
void end_of_frame(corvin& board, gameplay_state& state, canary_study& study);

// The reset hook.
void reset_race_state(corvin& board, gameplay_state& state);

// One call of the canary study, the n-th frame end: fills the watched RAM
// with 0xA5 at call 300 and reports the bytes that changed every 600 calls.
void study_canary(corvin& board, uint32_t n);

// The player's view words, moved by the chosen car's seat.
void set_up_car_view(corvin& board, const gameplay_state& state);

// The chosen car's seat offsets, when it has them and the player's car
// carries its model.
bool seat_offsets(corvin& board, const gameplay_state& state, float& x, float& z);

// The model block that car i gets under the other-cars option; 0 = its own.
uint32_t other_car_model_block(corvin& board, const gameplay_state& state, int i);

// Copies the five words of the model block at `block` into a car record.
void copy_model_block(corvin& board, uint32_t block, uint32_t record);

}  // namespace game::kv
