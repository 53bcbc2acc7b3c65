#pragma once

// Skyrend's entry into the board: the per-board state and the hooks it
// installs into the board's hook table.

#include "core/game_api/gameplay.h"

class corvin;

namespace game::skyrend {

// The game's create_gameplay: a fresh state and the hooks that hold it.
game::gameplay_callbacks create_gameplay(corvin& board);

}  // namespace game::skyrend
