/*
 * Builds the board that the Nebrix tests run on and gives them short ways to change it. The RAM is
 * cleared before the reset, so whatever the reset leaves there stays. Memory writes go through the
 * board's own write calls, floats as their bit pattern, while widening sets its two fields
 * directly.
 */
#include "nbx_board.h"

#include <gtest/gtest.h>

#include <bit>

namespace nbx_test {

std::unique_ptr<corvin> make_board(const program& p)
{
    corvin::regions r = board_test::program_regions("nbx", p);
    if (p.io_board)
        r.ioboard.assign(0x10000, 0xFF);
    auto board = std::make_unique<corvin>(std::move(r));
    board->draw_frames = false;
    std::fill(board->ram_a.begin(), board->ram_a.end(), 0);
    board->reset();
    return board;
}

game::nbx::gameplay_state& state(corvin& board)
{
    // The local pointer ends with this call, so the returned reference is good only while another
    // owner keeps the state.
    std::shared_ptr<game::nbx::gameplay_state> s = game::nbx::state_of(board);
    EXPECT_TRUE(s);
    return *s;
}

void put8(corvin& board, uint32_t address, uint8_t v) { board.write8(address, v); }
void put16(corvin& board, uint32_t address, uint16_t v) { board.write16(address, v); }
void put32(corvin& board, uint32_t address, uint32_t v) { board.write32(address, v); }
void put_float(corvin& board, uint32_t address, float v) { board.write32(address, std::bit_cast<uint32_t>(v)); }

void widen(corvin& board, int side_columns)
{
    board.side_columns = side_columns;
    board.wide_frame = true;
}

}  // namespace nbx_test
