#pragma once

// I/O boards in a test: each with its own 2 KB window, built from a program
// image.

#include "core/io_board/io_board.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace io_test {

template <class Board>
struct rig {
    std::array<uint8_t, 2048> window{};
    std::unique_ptr<Board> board;

    explicit rig(const std::vector<uint8_t>& program = {})
    {
        board = std::make_unique<Board>(program, window.data());
        board->reset();
    }
    Board& operator*() { return *board; }
    Board* operator->() { return board.get(); }
};

// The work RAM's first byte in the Z80's map.
inline uint16_t ram_base(const io_board&) { return io_board::ram_base; }
inline uint16_t ram_base(const io_board2&) { return io_board2::ram_base; }

inline uint16_t ram_word(io_board_common& b, uint16_t offset)
{
    return uint16_t(b.ram[offset] | b.ram[offset + 1] << 8);
}

}  // namespace io_test
