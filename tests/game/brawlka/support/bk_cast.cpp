/*
 * Sets up a board carrying the synthetic cast and writes single players' fields into its RAM.
 */
#include "bk_cast.h"

#include "board_fixture.h"

namespace bk_test {

bk_board make_cast_board()
{
    bk_board b;
    b.board = board_test::make_board(synthetic_cast_regions());
    b.state = game::bk::state_of(*b.board);
    EXPECT_NE(b.state, nullptr);
    if (!b.state)
        return b;
    b.state->switches = game::bk::builder_switches{};
    write_synthetic_cast(*b.board);
    // Clearing RAM comes last, so players must be set after this function returns.
    std::fill(b.board->ram_a.begin(), b.board->ram_a.end(), 0);
    return b;
}

// The fields lie in two blocks with different strides: player 1's state is at 0x407503, its select
// at 0x401EB5.
void set_player(corvin& board, int player, uint8_t state, uint8_t select, uint8_t cursor, uint32_t record)
{
    poke(board, 0x407483 + 0x80 * uint32_t(player), state, 1);
    poke(board, 0x4006B5 + 0x1800 * uint32_t(player), select, 1);
    poke(board, 0x40749C + 0x80 * uint32_t(player), cursor, 1);
    poke(board, 0x4006B0 + 0x1800 * uint32_t(player), record, 4);
}

}  // namespace bk_test
