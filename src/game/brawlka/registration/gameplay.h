#pragma once

// Brawlka's entry into the board: the per-board state and the hooks it
// installs into the board's hook table.

#include "core/game_api/gameplay.h"

#include <cstdint>
#include <optional>

class corvin;

namespace game::bk {

// The game's create_gameplay: a fresh state and the hooks that hold it.
game::gameplay_callbacks create_gameplay(corvin& board);

// The board's side_picture_word hook answers a replacement word with bit 16
// set (an empty answer is 0): the layout of an engaged optional 16-bit word.
inline uint32_t side_word_answer(std::optional<uint16_t> word) { return word ? 0x10000u | *word : 0u; }

}  // namespace game::bk
