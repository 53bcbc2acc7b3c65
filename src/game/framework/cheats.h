#pragma once

// Cheat bits that a replayed input frame carries. A game accepts only the
// bits of its `supported_cheats`, and only when it keeps a state to hold
// them.

#include "core/game_api/gameplay.h"

#include <cstdint>
#include <string_view>

namespace game {

// Writes `cheats` into the game's state as the bits in force for the next
// frame. Refuses (state untouched) a frame with a bit outside the game's
// supported set, or with any bit when the game has no state; the answer is
// then the error text, else empty.
std::string_view accept_cheats(gameplay_callbacks& game, uint32_t cheats);

}  // namespace game
