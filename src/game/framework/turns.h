#pragma once

// Angles in radians, wrapped to half a turn either way.

#include <cmath>
#include <numbers>

namespace game {

inline constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;

// The angle in [-pi, pi].
inline float wrap_turn(float a) { return std::remainder(a, two_pi); }

}  // namespace game
