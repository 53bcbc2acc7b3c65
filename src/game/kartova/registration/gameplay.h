#pragma once

// Kartova's entry into the board: the per-board state and the hooks it
// installs into the board's hook table.

#include "core/game_api/gameplay.h"

#include <cstdint>

class corvin;

namespace game::kv {

// The game's create_gameplay: a fresh state and the hooks that hold it.
game::gameplay_callbacks create_gameplay(corvin& board);

// Re-reads the extra cars of the board's program image and chooses car
// `number` (1 to their count; anything else the arcade car).
void select_extra_car(corvin& board, int32_t number);

}  // namespace game::kv
