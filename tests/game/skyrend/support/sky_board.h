#pragma once

// A real board running Skyrend's hooks, with the program image written by
// the test before the board is built. The CPU stays idle: the test sets the
// registers and PC a hook sees and writes the game's memory itself.

#include "core/board/corvin.h"
#include "game/skyrend/state/gameplay_state.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace sky_test {

struct program {
    std::vector<uint8_t> image = std::vector<uint8_t>(corvin::program_reach, 0xFF);
    std::vector<uint8_t> polygons = std::vector<uint8_t>(16, 0);

    void put8(uint32_t address, uint8_t v) { image[address] = v; }
    void put16(uint32_t address, uint16_t v);
    void put32(uint32_t address, uint32_t v);
    void put_float(uint32_t address, float v);
    void put_text(uint32_t address, std::string_view text);
};

// The board, reset, with both RAMs cleared.
std::unique_ptr<corvin> make_board(const program& p = program{});

game::skyrend::gameplay_state& state(corvin& board);

// The main CPU as a hook sees it.
inline void set_reg(corvin& board, int n, uint32_t v) { board.cpu.m_regs[n] = v; }
inline void set_pc(corvin& board, uint32_t pc) { board.cpu.PC() = pc; }

void put_float(corvin& board, uint32_t address, float v);
float get_float(corvin& board, uint32_t address);

}  // namespace sky_test
