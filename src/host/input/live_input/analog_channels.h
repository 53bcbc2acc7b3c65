#pragma once

// The board's analog channels from the players' sticks, triggers, keys and
// buttons. A channel's level runs 0..255 from its range's low end to its
// high end and is mapped into the range the game expects when stored.

#include "core/game_api/records.h"
#include "host/input/live_input/live_input.h"

#include <cstdint>

namespace analog {

// A stick or trigger position past this counts as a press of its direction.
constexpr int16_t stick_press = 12000;
constexpr int16_t trigger_press = 16000;

// The channel's rest value as a level: 0 for an empty or reversed range.
int rest_level(uint8_t rest, const game::analog_range& range);

// The level a gamepad axis gives: a one-sided channel (a pedal) moves from
// its rest level up to 255 as the axis goes from 0 to full; a two-sided one
// spans the axis's whole travel (-32768 is 0, 0 is 128, 32767 is 255). An
// axis code past the six axes leaves a one-sided channel at rest and
// centres a two-sided one.
int axis_level(int rest, int16_t axis, bool one_sided, uint8_t axis_code);

// The byte stored for a level: scaled into the range and mirrored when the
// range is inverted.
uint8_t range_byte(int level, const game::analog_range& range);

// Stores every existing analog channel of the board (with an I/O board of
// either kind) from the players' devices and bindings; with the free camera
// on every channel sits at rest.
void read_analog_channels(corvin& board, const live_input_sources& sources,
                          const std::array<player_bindings, 2>& bindings, const control_layout& layout,
                          game_host& host);

}  // namespace analog
