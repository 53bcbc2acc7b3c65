#pragma once

// How Nebrix's hooks read the game's memory: the board's bus words (a 16-bit
// read takes the word at the address with bit 0 cleared), little-endian,
// without the board's read hooks, since most of these reads happen inside
// one; and the main CPU's registers.

#include "core/board/corvin.h"
#include "game/framework/bus.h"

#include <bit>
#include <cstdint>

namespace game::nbx {

inline uint8_t peek8(corvin& board, uint32_t address)
{
    const uint32_t w = board.read_map(address);
    return uint8_t(address & 1 ? w >> 8 : w);
}
inline uint16_t peek16(corvin& board, uint32_t address) { return uint16_t(board.read_map(address)); }
inline uint32_t peek32(corvin& board, uint32_t address) { return game::read32_unhooked(board, address); }
inline float peek_float(corvin& board, uint32_t address) { return std::bit_cast<float>(peek32(board, address)); }

inline uint32_t reg(const corvin& board, int n) { return board.cpu.m_regs[n]; }

// The game's scene and step bytes in the 0x400000 RAM.
inline constexpr uint32_t scene_address = 0x40F008;
inline constexpr uint32_t step_address = 0x40F009;

}  // namespace game::nbx
