#pragma once

// A real board running Skyrend's hooks, with the program image written by
// the test before the board is built. The CPU stays idle: the test sets the
// registers and PC a hook sees and writes the game's memory itself.

#include "core/board/corvin.h"
#include "game/skyrend/state/gameplay_state.h"
#include "program_board.h"

#include <cstdint>
#include <memory>

namespace sky_test {

using program = board_test::program_image;

// The board, reset, with both RAMs cleared.
std::unique_ptr<corvin> make_board(const program& p = program{});

game::skyrend::gameplay_state& state(corvin& board);

// The main CPU as a hook sees it.
inline void set_reg(corvin& board, int n, uint32_t v) { board.cpu.m_regs[n] = v; }
inline void set_pc(corvin& board, uint32_t pc) { board.cpu.PC() = pc; }

using board_test::get_float;
using board_test::put_float;

}  // namespace sky_test
