#pragma once

// The polygons ROM as a game's hooks read it: 32-bit little-endian words,
// addressed by word index as the object data's polygon addresses are.

#include <cstdint>

class corvin;

namespace game {

uint32_t polygon_rom_words(const corvin& board);
// The word at `index`, which the caller has checked against the size.
uint32_t polygon_rom_word(const corvin& board, uint32_t index);
float polygon_rom_float(const corvin& board, uint32_t index);

}  // namespace game
