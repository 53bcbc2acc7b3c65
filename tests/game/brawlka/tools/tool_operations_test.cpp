// Brawlka's tool operations on a board running the game, and the neutral
// answers every operation that checks the game gives a board running
// another: its program image, memories and side pictures stay untouched.

#include "bk_board.h"
#include "board_fixture.h"
#include "game/brawlka/tools/tool_operations.h"

#include <gtest/gtest.h>

namespace {

using namespace game::bk;
using bk_test::peek;
using bk_test::poke;
using bk_test::put_rom;
using bk_test::rom_bytes;

TEST(bk_tools, side_pictures_are_stored_under_a_screen_name_and_shown_for_its_hashes)
{
    // The picture passed below has 4 * 3 = 12 pixels, matching its width 4 and height 3. The later
    // "versus" call also has a matching pixel count (2 * 2 = 4), so its refusal comes from the
    // name and not from the size.
    bk_test::bk_board b = bk_test::make_bk_board();
    corvin& board = *b.board;
    EXPECT_TRUE(put_side_picture(board, "select", std::vector<uint32_t>(4 * 3, 0x123456), 4, 3));
    ASSERT_EQ(board.side_pictures.size(), 1u);
    EXPECT_EQ(board.side_pictures[0].name, "select");
    EXPECT_FALSE(put_side_picture(board, "versus", std::vector<uint32_t>(4, 0), 2, 2)) << "no such screen";
    // The board shows it beside a screen whose hash is one of "select"'s.
    EXPECT_EQ(board.gameplay.side_picture_name(0x14D0CD96), "select");
}

TEST(bk_tools, the_state_operations_read_the_players_and_the_counter)
{
    bk_test::bk_board b = bk_test::make_bk_board();
    corvin& board = *b.board;
    // 0x10 sets one bit and 0xEF is every bit except that one. The answers 1 and 0 therefore show
    // that the flag is bit 4 alone, whatever the other bits hold. Index 2 is past the two players
    // and answers 0.
    poke(board, 0x407483, 0x10, 1);
    poke(board, 0x407503, 0xEF, 1);
    EXPECT_EQ(player_flag(*b.state, 0), 1);
    EXPECT_EQ(player_flag(*b.state, 1), 0);
    EXPECT_EQ(player_flag(*b.state, 2), 0);
    board.ram_a.resize(0x7600);
    EXPECT_EQ(player_flag(*b.state, 0), 0) << "a RAM too short for the players' bytes";
    // Growing the vector again fills the part that was cut off with zeros, so bytes from 0x7600 up
    // no longer hold what they had before.
    board.ram_a.resize(0x10000);

    b.state->ranking_changes = 7;
    EXPECT_EQ(ranking_change_count(board), 7u);

    b.state->active = 1;
    b.state->logo_seen = 1;
    // The player bytes must be written again, because 0x10 and 0xEF from the flag checks are still
    // in RAM.
    poke(board, 0x407483, 0x08, 1);
    poke(board, 0x407503, 0x00, 1);
    EXPECT_TRUE(one_player_ready(board, false));
}

TEST(bk_tools, the_patch_operations_reach_the_boards_state)
{
    bk_test::bk_board b = bk_test::make_bk_board();
    corvin& board = *b.board;
    // The toggle is seen in the first byte, 0xD2 to 0xF2, a change of bit 0x20.
    put_rom(board, 0xFE2190, {0xD2, 0xF2, 0xF5, 0xF0, 0x51, 0xFF});
    EXPECT_TRUE(toggle_program_byte(board, true));
    EXPECT_EQ(rom_bytes(board, 0xFE2190, 1), std::vector<uint8_t>{0xF2});
    set_force_e009_bit(board, 1);
    EXPECT_EQ(b.state->force_e009_bit, 1);
}

TEST(bk_tools, a_board_running_another_game_gets_the_neutral_answers_and_keeps_its_state)
{
    // Another game's board, holding a Brawlka state by mistake: the tools
    // must still refuse it.
    bk_test::bk_board bk = bk_test::make_bk_board();
    std::unique_ptr<corvin> other = board_test::make_board(board_test::game8);
    corvin& board = *other;
    // Both boards now share one state object, so a write made through the wrong board would show
    // up in the checks on bk.state below.
    board.gameplay.state = bk.state;
    put_rom(board, 0xFCC9F6, {75, 70, 65, 60, 220, 0, 200, 0, 180, 0, 160, 0});
    // These are the bytes with which the toggle succeeds in the test above, so its refusal here
    // cannot be due to the ROM contents.
    put_rom(board, 0xFE2190, {0xD2, 0xF2, 0xF5, 0xF0, 0x51, 0xFF});
    poke(board, 0x40E009, 0x00, 1);
    // The copies are taken after the setup writes and before the first operation, so a difference
    // at the end can only come from the operations.
    const std::vector<uint8_t> image = board.roms.maincpu;
    const std::vector<uint8_t> ram = board.ram_a;
    // A count other than 0 is needed here: the 0 expected below then proves that the shared state
    // was not read.
    bk.state->ranking_changes = 5;

    EXPECT_FALSE(set_guarded_rom_bytes(board, 1500));
    EXPECT_FALSE(toggle_program_byte(board, true));
    EXPECT_EQ(prepare_crc_patches(board), 0);
    apply_rom_patches(board);
    testing::internal::CaptureStderr();
    cheats_report(board, 3, 1, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    set_force_e009_bit(board, 1);
    EXPECT_EQ(ranking_change_count(board), 0u);
    EXPECT_FALSE(one_player_ready(board, true));
    EXPECT_FALSE(put_side_picture(board, "title", std::vector<uint32_t>(4, 0), 2, 2));

    EXPECT_TRUE(board.roms.maincpu == image);
    EXPECT_TRUE(board.ram_a == ram);
    EXPECT_EQ(bk.state->force_e009_bit, 0);
    EXPECT_TRUE(bk.state->saved_rom_bytes.empty());
    EXPECT_EQ(bk.state->cheat_reports, 0);
    EXPECT_TRUE(board.side_pictures.empty());
}

}  // namespace
