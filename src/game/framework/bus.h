#pragma once

// How a game's hooks read and write the board's memory: through the main
// CPU's bus, little-endian, so that a hook sees what the game's own code
// would see (the board's read hooks included) unless a helper says
// otherwise. Hooks that run between frames or inside a board hook use these
// rather than the board's members, so every game reads the same way.

#include <cstdint>

class corvin;

namespace game {

uint8_t read8(corvin& board, uint32_t address);
uint16_t read16(corvin& board, uint32_t address);
uint32_t read32(corvin& board, uint32_t address);
float read_float(corvin& board, uint32_t address);
void write32(corvin& board, uint32_t address, uint32_t value);
// These read the value first and write only when it differs.
void update8(corvin& board, uint32_t address, uint8_t value);
void update16(corvin& board, uint32_t address, uint16_t value);
void update32(corvin& board, uint32_t address, uint32_t value);
void update_float(corvin& board, uint32_t address, float value);

// The board's bus takes a 16-bit access at the address with bit 0 cleared
// and a 32-bit one as two such accesses, the second at the address + 2: the
// game's tables at odd addresses read this way.
uint16_t bus16(corvin& board, uint32_t address);
uint32_t bus32(corvin& board, uint32_t address);
float bus_float(corvin& board, uint32_t address);

// Little-endian reads that also serve odd addresses, which the bus's 16- and
// 32-bit accesses would round down.
uint32_t read_u16(corvin& board, uint32_t address);
uint32_t read_u32(corvin& board, uint32_t address);
// Little-endian bytes one at a time, for fields at odd addresses.
void write_bytes(corvin& board, uint32_t address, uint32_t value, int count);

// A 32-bit read that the board's read hooks do not see: for hooks that run
// inside a read (the word at the stack pointer may lie in their own window).
uint32_t read32_unhooked(corvin& board, uint32_t address);

// The word at the main CPU's stack pointer: the return address of the
// routine the game is in.
uint32_t stack_word(corvin& board);

}  // namespace game
