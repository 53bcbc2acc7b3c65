#pragma once

// A racing-style control layout for the settings tests: steering curve,
// eleven labelled actions (coin and menu among them), a renamed key entry
// and an older key name whose default moved.

#include "host/games/controls/player_bindings.h"

#include <SDL_scancode.h>

namespace controls_test {

// Shift Up's key entry was once called "up", when its default was the Up
// arrow; it is now X.
constexpr int shift_up = 4;

const control_layout& racing_layout();
// The same without the steering setting.
const control_layout& plain_layout();

}  // namespace controls_test
