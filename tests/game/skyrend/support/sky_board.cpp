/*
 * Builds idle boards for Skyrend's hook tests and hands out the hook state that belongs to a
 * board.
 */
#include "sky_board.h"

#include <gtest/gtest.h>

namespace sky_test {

std::unique_ptr<corvin> make_board(const program& p) { return board_test::make_idle_board("skyrend", p); }

game::skyrend::gameplay_state& state(corvin& board)
{
    std::shared_ptr<game::skyrend::gameplay_state> s = game::skyrend::state_of(board);
    EXPECT_TRUE(s);
    return *s;
}

}  // namespace sky_test
