#pragma once

// The texts the Controls pages and prompts show for a bound key, pad button
// or pad axis, and for an action.

#include "host/games/controls/player_bindings.h"

#include <cstdint>
#include <string>

// "-" for no key, else SDL's name of the scancode.
std::string key_display_name(uint32_t scancode);
// The short names players know from the pad's face ("A", "LB", "RT",
// "D-pad up"), else SDL's name of the button, "?" when SDL has none, and
// "-" for no button.
std::string pad_button_display_name(int32_t button);
// "Left stick X" .. "Right trigger"; "-" for no axis.
std::string pad_axis_display_name(uint8_t axis);
// The action's label in the layout, or its default label.
const char* action_display_name(const control_layout& layout, int action);
