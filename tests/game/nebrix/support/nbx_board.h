#pragma once

// A real board running Nebrix's hooks, with the program image and the RAM
// written by the test. The CPU stays idle: the test sets the registers and
// the PC as the game's routines leave them and calls the hooks the way the
// board does.

#include "core/board/corvin.h"
#include "game/nebrix/hooks/gameplay_state.h"
#include "program_board.h"

#include <cstdint>
#include <memory>

namespace nbx_test {

// A program image of the size the board reads, erased (0xFF), that the
// test writes before the board is built.
struct program : board_test::program_image {
    bool io_board = false;  // fit an I/O board (with an erased BIOS)
};

// The board, reset, with the 0x400000 RAM cleared.
std::unique_ptr<corvin> make_board(const program& p = program{});

game::nbx::gameplay_state& state(corvin& board);

void put8(corvin& board, uint32_t address, uint8_t v);
void put16(corvin& board, uint32_t address, uint16_t v);
void put32(corvin& board, uint32_t address, uint32_t v);
void put_float(corvin& board, uint32_t address, float v);

// A widened frame with `side_columns` columns on each side.
void widen(corvin& board, int side_columns);

}  // namespace nbx_test
