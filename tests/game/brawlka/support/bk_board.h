#pragma once

// A board that runs Brawlka: built from tiny regions under the game's key,
// so the registry gives it the game's hooks, state and geometry
// replacement. The program image is loaded at what the memory map reaches
// (0x1800000 bytes of 0xFF) unless a test asks for a shorter one; tests write
// the bytes they need at the game's addresses. Little-endian helpers for the memories the hooks read.

#include "core/board/corvin.h"
#include "game/brawlka/state/gameplay_state.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace bk_test {

struct bk_board {
    std::unique_ptr<corvin> board;
    std::shared_ptr<game::bk::gameplay_state> state;
};

// A reset board running Brawlka, loaded with a program image of
// `program_size` bytes of 0xFF (the board pads a shorter one to the map's
// reach); with `io_board` an I/O board is fitted (its EEPROM then holds the
// settings image).
bk_board make_bk_board(bool io_board = false, std::size_t program_size = corvin::program_reach);

// Little-endian values at a main-CPU address of RAM (0x400000) or work RAM
// (0x500000); the test fails on any other address.
void poke(corvin& board, uint32_t address, uint32_t value, int bytes);
uint32_t peek(corvin& board, uint32_t address, int bytes);

// Bytes at an offset of the program image.
void put_rom(corvin& board, uint64_t offset, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> rom_bytes(const corvin& board, uint64_t offset, std::size_t count);

}  // namespace bk_test
