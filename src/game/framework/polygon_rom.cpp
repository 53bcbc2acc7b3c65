/*
 * Assembles words and floats from the polygon ROM's bytes, whatever the host's byte order.
 * Trailing bytes short of a word are not counted, and the reads themselves test no range.
 */
#include "game/framework/polygon_rom.h"

#include "core/board/corvin.h"

#include <bit>

namespace game {

uint32_t polygon_rom_words(const corvin& board) { return uint32_t(board.roms.polygons.size() / 4); }

uint32_t polygon_rom_word(const corvin& board, uint32_t index)
{
    const uint8_t* p = board.roms.polygons.data() + std::size_t(index) * 4;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

float polygon_rom_float(const corvin& board, uint32_t index)
{
    return std::bit_cast<float>(polygon_rom_word(board, index));
}

}  // namespace game
