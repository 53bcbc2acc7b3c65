/*
 * Small helpers for reading and writing the board's memory in 8, 16 and 32 bits. They differ in
 * how they treat odd addresses, in whether an unchanged value is written again, and in which of
 * the board's read functions they go through. Multi-byte values are assembled with the low part at
 * the lower address.
 */
#include "game/framework/bus.h"

#include "core/board/corvin.h"

#include <bit>

namespace game {

uint8_t read8(corvin& board, uint32_t address) { return board.read8(address); }
uint16_t read16(corvin& board, uint32_t address) { return board.read16(address); }
uint32_t read32(corvin& board, uint32_t address) { return board.read32(address); }
float read_float(corvin& board, uint32_t address) { return std::bit_cast<float>(board.read32(address)); }
void write32(corvin& board, uint32_t address, uint32_t value) { board.write32(address, value); }

// Reads first and writes only on a difference, so an unchanged value causes no write on the board.
void update8(corvin& board, uint32_t address, uint8_t value)
{
    if (board.read8(address) != value)
        board.write8(address, value);
}

void update16(corvin& board, uint32_t address, uint16_t value)
{
    if (board.read16(address) != value)
        board.write16(address, value);
}

void update32(corvin& board, uint32_t address, uint32_t value)
{
    if (board.read32(address) != value)
        board.write32(address, value);
}

void update_float(corvin& board, uint32_t address, float value)
{
    // Compares bit patterns, not numbers: replacing 0.0 with -0.0 is written, while an identical
    // NaN is not.
    update32(board, address, std::bit_cast<uint32_t>(value));
}

// Bit 0 is dropped, so 0x1001 reads the half-word at 0x1000.
uint16_t bus16(corvin& board, uint32_t address) { return board.read16(address & ~1u); }
uint32_t bus32(corvin& board, uint32_t address)
{
    return uint32_t(bus16(board, address)) | uint32_t(bus16(board, address + 2)) << 16;
}
float bus_float(corvin& board, uint32_t address) { return std::bit_cast<float>(bus32(board, address)); }

// An odd address is honoured here by joining two byte reads, where `bus16` would round it down.
uint32_t read_u16(corvin& board, uint32_t address)
{
    if (address & 1)
        return uint32_t(board.read8(address)) | uint32_t(board.read8(address + 1)) << 8;
    return board.read16(address);
}

uint32_t read_u32(corvin& board, uint32_t address)
{
    // `address + 2` is odd as well, so this ends in four byte reads.
    if (address & 1)
        return read_u16(board, address) | read_u16(board, address + 2) << 16;
    return board.read32(address);
}

// Low byte first: 0xABCDEF with count 3 writes EF, CD, AB. `count` must not exceed 4, as a larger
// shift is undefined.
void write_bytes(corvin& board, uint32_t address, uint32_t value, int count)
{
    for (int i = 0; i < count; ++i)
        board.write8(address + uint32_t(i), uint8_t(value >> (8 * i)));
}

// Goes through `read_map` instead of `read32`, keeping the low 16 bits of each result.
uint32_t read32_unhooked(corvin& board, uint32_t address)
{
    return (board.read_map(address) & 0xFFFF) | (board.read_map(address + 2) & 0xFFFF) << 16;
}

uint32_t stack_word(corvin& board) { return read32_unhooked(board, board.cpu.SP()); }

}  // namespace game
