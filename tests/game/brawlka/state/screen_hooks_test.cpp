// Brawlka's screens on widened pictures: the screen table by name and by
// hash, the wide decision, and the words the screen hash sees under a
// replacement picture; and the test every tool makes before it touches a
// board's game state.

#include "bk_board.h"
#include "board_fixture.h"
#include "game/brawlka/state/screen_hooks.h"

#include <gtest/gtest.h>

namespace {

using namespace game::bk;

TEST(bk_screens, names_give_their_hashes_in_table_order_and_hashes_their_name)
{
    EXPECT_EQ(screen_hashes("select"),
              (std::vector<uint32_t>{0xFA5CC994, 0x282467F8, 0xA7C660D4, 0x46FFDDC5, 0x14D0CD96, 0x0BC13456}));
    EXPECT_EQ(screen_hashes("title"), (std::vector<uint32_t>{0x6E31A62B, 0x5511DB88}));
    EXPECT_TRUE(screen_hashes("Select").empty());
    EXPECT_TRUE(screen_hashes("").empty());

    EXPECT_EQ(screen_name_for_hash(0x0BC13456), "select");
    EXPECT_EQ(screen_name_for_hash(0x5511DB88), "title");
    EXPECT_EQ(screen_name_for_hash(0), std::nullopt);
}

TEST(bk_screens, the_wide_decision_follows_the_state_word)
{
    const struct {
        const char* why;
        uint32_t word;
        bool previous;
        bool wide;
    } cases[] = {
        {"the full-width screens' word", 0x5020F0, false, true},
        {"any other word is narrow", 0x5020F4, true, false},
        {"no word keeps a wide decision", 0, true, true},
        {"no word keeps a narrow decision", 0, false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decide_wide_frame(c.word, c.previous), c.wide) << c.why;
}

TEST(bk_screens, the_hash_sees_the_games_own_tiles_under_a_shown_picture)
{
    bk_test::bk_board b = bk_test::make_bk_board();
    gameplay_state& s = *b.state;
    s.picture_cell = 0x2000 + 3 * 64 + 10;  // row 3, column 10 of tile map 2
    for (uint16_t k = 0; k < 7 * 8; ++k)
        s.saved_tiles.push_back(uint16_t(0x100 + k));

    EXPECT_EQ(masked_hash_word(s, s.picture_cell), std::nullopt) << "nothing while the picture is not shown";
    s.picture_shown = true;
    const struct {
        const char* why;
        uint32_t row, column;
        std::optional<uint16_t> word;
    } cases[] = {
        {"the block's top-left cell", 0, 0, 0x100},
        {"its last column", 0, 6, 0x106},
        {"right of the block", 0, 7, std::nullopt},
        {"second row", 1, 2, 0x100 + 7 + 2},
        {"bottom-right cell", 7, 6, 0x100 + 55},
        {"below the block", 8, 0, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(masked_hash_word(s, s.picture_cell + c.row * 64 + c.column), c.word) << c.why;
    EXPECT_EQ(masked_hash_word(s, s.picture_cell - 1), std::nullopt) << "left of the block";

    // A shorter saved copy covers only what it holds.
    s.saved_tiles.resize(7);
    EXPECT_EQ(masked_hash_word(s, s.picture_cell + 64), std::nullopt);
}

TEST(bk_state, a_board_running_another_game_gives_no_brawlka_state)
{
    bk_test::bk_board b = bk_test::make_bk_board();
    EXPECT_EQ(state_of(*b.board), b.state);
    EXPECT_EQ(&b.state->board, b.board.get());
    EXPECT_EQ(b.state->player_mode, (std::array<uint32_t, 2>{1, 1}));
    EXPECT_EQ(b.state->drive_frame, -1);

    // Another game's board, even one whose state would cast, is refused.
    std::unique_ptr<corvin> other = board_test::make_board(board_test::game8);
    EXPECT_EQ(state_of(*other), nullptr);
    other->gameplay.state = b.state;
    EXPECT_EQ(state_of(*other), nullptr);
}

}  // namespace
