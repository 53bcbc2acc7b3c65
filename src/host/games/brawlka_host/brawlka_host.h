#pragma once

// Brawlka's `game_host`: the fighting game's profile and controls. The game
// has no settings pages, course packs or linked play of its own, so every
// other operation keeps the front end's default.

#include <memory>

class game_host;
struct control_layout;

namespace game::bk {

// A fresh host for one cabinet.
std::unique_ptr<game_host> make_host();

// The controls: each player's stick (Up, Down, Left, Right) and Punch, Kick
// and Guard on the player's own port, Start 1 and Start 2, the coins.
const control_layout& fighting_controls();

}  // namespace game::bk
