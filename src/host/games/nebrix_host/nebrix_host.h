#pragma once

// Nebrix's `game_host`: the game's profile and controls. The game has no
// settings pages, course packs or linked play of its own, so every other
// operation keeps the front end's default.

#include <memory>

class game_host;
struct control_layout;

namespace game::nbx {

// A fresh host for one cabinet.
std::unique_ptr<game_host> make_host();

// The controls: the pilot (player 1) with laser, torpedo and the KV button,
// the gunner (player 2) with laser and torpedo, both on input port 1; one
// Start; the sticks and the throttle are the cabinet's analog channels.
const control_layout& space_controls();

}  // namespace game::nbx
