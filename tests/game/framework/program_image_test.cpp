// Writes into the program image reach the recompiler's code-dropping
// service with the span of bytes that changed, so native code built from
// them never runs stale.

#include "game/framework/program_image.h"

#include "core/board/corvin.h"
#include "core/recompiler/game_api.h"
#include "support/board_fixture.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

std::vector<std::pair<uint32_t, uint32_t>> g_dropped;

void note_written(uint32_t start, uint32_t end) { g_dropped.emplace_back(start, end); }

struct program_image : testing::Test {
    void SetUp() override
    {
        saved = rec::game_api_table().code_written;
        rec::game_api_table().code_written = &note_written;
        g_dropped.clear();
    }
    void TearDown() override { rec::game_api_table().code_written = saved; }
    void (*saved)(uint32_t, uint32_t) = nullptr;
};

TEST_F(program_image, only_the_changed_span_is_handed_to_the_recompiler)
{
    auto board = board_test::make_board();
    std::vector<uint8_t>& image = board->roms.maincpu;
    ASSERT_GE(image.size(), 0x1010u);
    image[0x1000] = 0x11, image[0x1001] = 0x22, image[0x1002] = 0x33, image[0x1003] = 0x44;

    // The first and last bytes are unchanged: only 0x1001..0x1002 moved.
    const uint8_t bytes[] = {0x11, 0xAA, 0xBB, 0x44};
    EXPECT_TRUE(game::write_program_bytes(*board, 0x1000, bytes));
    ASSERT_EQ(g_dropped.size(), 1u);
    EXPECT_EQ(g_dropped[0], std::make_pair(0x1001u, 0x1003u));
    EXPECT_EQ(image[0x1001], 0xAA);

    // The same bytes again change nothing and drop nothing.
    EXPECT_TRUE(game::write_program_bytes(*board, 0x1000, bytes));
    EXPECT_EQ(g_dropped.size(), 1u);

    // Bytes past the image's end are refused whole.
    const uint8_t past[] = {1, 2};
    EXPECT_FALSE(game::write_program_bytes(*board, image.size() - 1, past));
    EXPECT_EQ(g_dropped.size(), 1u);
}

}  // namespace
