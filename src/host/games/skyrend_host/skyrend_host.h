#pragma once

// Skyrend's `game_host`: the flight game's profile and controls. The game
// has no settings pages, course packs or linked play of its own, so every
// other operation keeps the front end's default.

#include <memory>

class game_host;
struct control_layout;

namespace game::skyrend {

// A fresh host for one cabinet.
std::unique_ptr<game_host> make_host();

// The controls: the stick (also on the arrow keys), the throttle, Machine
// Gun, Missile and Smoke, the four view buttons, Start and the coin.
const control_layout& flight_controls();

}  // namespace game::skyrend
