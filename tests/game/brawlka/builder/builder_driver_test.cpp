// The builder's per-frame driver over a few hundred frames on a board whose
// CPU does not run: the test plays the game's part (the title logo, the
// players' bytes) and the board's hooks run the builder.

#include "board_fixture.h"
#include "cast_fixture.h"
#include "game/brawlka/builder/builder.h"

#include <gtest/gtest.h>

namespace {

using namespace game::bk;
using bk_test::peek;
using bk_test::peek32_rom;
using bk_test::rom_bytes;

// The two records the tests follow. With the choices set in SetUp, player 1's choice 11 lands on
// the first and player 2's choice 22 on the second.
constexpr uint32_t first = 0xFD4F99, second = 0xFD3F6F;

class bk_driver : public bk_test::cast_test {
protected:
    void SetUp() override
    {
        // The base class comes first, because the lines below already use its board and state.
        cast_test::SetUp();
        // The hook reads the member at the time of the call, so a test can show or hide the logo
        // between two runs.
        state().links.logo_present = [this] { return logo; };
        state().player_mode = {2, 2};
        state().player_choice = {11, 22};
        board().frame_count = 0;
        board().gameplay.reset();
    }
    // Frames [from, to) through the board's frame hooks; `each` plays the
    // game's part before the frame.
    void run(uint64_t from, uint64_t to, const std::function<void(uint64_t)>& each = {})
    {
        // The end is exclusive, so run(0, 50) followed by run(50, 60) plays frame 50 once. The
        // frame count is set before the hooks, which take their timing from it.
        for (uint64_t f = from; f < to; ++f) {
            board().frame_count = f;
            if (each)
                each(f);
            board().gameplay.frame_begin();
            board().gameplay.frame_end();
        }
    }
    bool logo = false;
};

TEST_F(bk_driver, switching_on_dresses_renko_and_switching_off_puts_everything_back)
{
    bk_test::put_rom(board(), 0xF88000, {1, 2, 3});  // the scratch area need not be blank
    // Taken after the scratch bytes are written, so the last comparison asks for 1, 2, 3 to come
    // back and not for blank ROM.
    const std::vector<uint8_t> image = board().roms.maincpu;
    set_builder_mode(state(), true, true, false);
    // A record's mode pairs the player's mode with the choice: {2, 11} from player 1, {2, 22} from
    // player 2.
    EXPECT_EQ(state().record_modes.at(first), (record_mode{2, 11}));
    EXPECT_EQ(state().record_modes.at(second), (record_mode{2, 22}));
    EXPECT_NE(rom_bytes(board(), first, 374), pristine(first));
    EXPECT_EQ(state().made_names.size(), 2u);
    set_builder_mode(state(), false, false, false);
    EXPECT_EQ(rom_bytes(board(), first, 374), pristine(first));
    EXPECT_TRUE(state().made_names.empty());
    EXPECT_TRUE(board().roms.maincpu == image) << "the scratch area, ID bytes and fighter byte too";
}

TEST_F(bk_driver, logo_pick_fight_and_a_record_nobody_uses)
{
    set_builder_mode(state(), true, false, false);
    // Kept from before the logo, to show later that dressing the record again gives identical
    // bytes.
    const std::vector<uint8_t> made_first = rom_bytes(board(), first, 374);
    run(0, 50);
    // -1 stands for a select screen that is not being driven.
    EXPECT_EQ(state().drive_frame, -1);

    // The title logo: the cast is rebuilt and the select screen is driven.
    logo = true;
    run(50, 60);
    // Holds the frame on which the logo was first seen and does not move on with the frames up to
    // 59.
    EXPECT_EQ(state().drive_frame, 50);
    EXPECT_EQ(rom_bytes(board(), first, 374), pristine(first)) << "no player aims at it yet";

    // Player 1 picks RENKO's second costume; the builder steers to the first
    // and dresses it again: the same seed makes the same fighter.
    bk_test::set_player(board(), 0, 0x98, 9, 0, 0);
    run(60, 120);
    EXPECT_EQ(state().player_record[0], first);
    EXPECT_EQ(rom_bytes(board(), first, 374), made_first);
    // This byte is player 1's costume: 9 is RENKO's second, which the player picked, and 0 the
    // first, to which the builder steered.
    EXPECT_EQ(peek(board(), 0x4006B5, 1), 0u);

    // The fight: the logo goes, player 1 plays the first record; nobody
    // uses the second any more, which goes back to RENKO's own once.
    logo = false;
    bk_test::poke(board(), 0x4006B0, first, 4);
    run(120, 130);
    EXPECT_EQ(state().drive_frame, -1);
    EXPECT_EQ(rom_bytes(board(), second, 374), pristine(second));
    EXPECT_EQ(state().record_modes.at(second), (record_mode{0, 0}));
    EXPECT_EQ(rom_bytes(board(), first, 374), made_first);
    EXPECT_TRUE(state().model_sets[0].size() > 10u);
    EXPECT_EQ(state().model_maps[0].record, first);
    const int64_t expiry = state().model_maps[0].expiry;
    // The fight starts at frame 120 and the build delay is 0, which leaves the fixed 8 frames.
    EXPECT_EQ(expiry, 120 + 8);
    EXPECT_FALSE(state().model_maps[0].entries.empty());

    run(130, 300);
    // 128 + 101 = 229, well inside this run. The set of models outlives the map, as the last line
    // of the test shows.
    EXPECT_EQ(state().model_maps[0].expiry, -1) << "the map is emptied 101 frames after its expiry";
    EXPECT_TRUE(state().model_maps[0].entries.empty());
    EXPECT_FALSE(state().model_sets[0].empty());
}

TEST_F(bk_driver, remaking_the_cast_dresses_every_record_but_the_reserved)
{
    state().switches.any_look = true;
    // Roster records are reserved, so these two must keep their own bytes and get no made name.
    state().roster_records = {0xFD33AF, 0xFD4843};
    set_builder_mode(state(), true, false, true);
    for (uint32_t r : state().cast.records) {
        const bool reserved = r == 0xFD33AF || r == 0xFD4843;
        EXPECT_EQ(state().made_names.count(r), reserved ? 0u : 1u) << std::hex << r;
        if (reserved) {
            EXPECT_EQ(rom_bytes(board(), r, 374), pristine(r));
        }
    }
    EXPECT_FALSE(state().remake_request) << "done at once";
}

TEST_F(bk_driver, build_delay_moves_the_expiry)
{
    state().switches.build_delay = 30;
    set_builder_mode(state(), true, false, false);
    bk_test::set_player(board(), 0, 0x08, 0, 0, first);
    run(0, 1);
    // Start frame 0, plus the fixed 8, plus the delay of 30.
    EXPECT_EQ(state().model_maps[0].expiry, 38);
}

TEST_F(bk_driver, moves_pointers_are_held_during_boot)
{
    set_builder_mode(state(), true, true, false);
    const record_bytes& copy = state().cast.copies.at(first);
    // The moves pointer is the little-endian word at offset 4. It is put together from the
    // pristine copy because the ROM already holds a dressed record.
    const uint32_t pristine_moves =
        uint32_t(copy[4]) | uint32_t(copy[5]) << 8 | uint32_t(copy[6]) << 16 | uint32_t(copy[7]) << 24;
    // While held, the made pointer waits in this map and the ROM shows the pristine one, though
    // the rest of the record is dressed.
    ASSERT_EQ(state().held_moves.count(first), 1u);
    const uint32_t made_moves = state().held_moves.at(first);
    EXPECT_NE(made_moves, pristine_moves);
    // The last frame played here is 205; frame 206 writes the made pointer and empties the map.
    run(0, 206);
    EXPECT_EQ(peek32_rom(board(), first + 4), pristine_moves) << "through frame 205";
    run(206, 207);
    EXPECT_EQ(peek32_rom(board(), first + 4), made_moves);
    EXPECT_TRUE(state().held_moves.empty());

    // A reset holds them again.
    board().frame_count = 300;
    board().gameplay.reset();
    EXPECT_EQ(peek32_rom(board(), first + 4), pristine_moves);
    // The hold counts from the reset and not from frame 0: the last frame here is 506, which is
    // 300 + 206.
    run(300, 507);
    EXPECT_EQ(peek32_rom(board(), first + 4), made_moves);
}

TEST_F(bk_driver, no_holds_with_the_game_own_moves_code)
{
    state().switches.stance_bk = true;
    set_builder_mode(state(), true, true, false);
    EXPECT_TRUE(state().held_moves.empty());
    // A high half of 0xF8 places the pointer in the builder's scratch area, so the made moves went
    // in at once instead of waiting.
    EXPECT_EQ(peek32_rom(board(), first + 4) >> 16, 0xF8u);
}

TEST_F(bk_driver, a_normal_player_beside_a_made_fighter_moves_off_renko)
{
    // Player 1 plays a normal fighter, player 2 a made one on the first record. Both start on
    // RENKO's first costume, which would show player 1 the made fighter.
    state().player_mode = {0, 2};
    set_builder_mode(state(), true, false, false);
    state().player_record = {0, first};
    logo = true;
    bk_test::set_player(board(), 1, 0x98, 0, 0, 0);  // player 2 on the first record
    bk_test::set_player(board(), 0, 0x98, 0, 0, 0);  // player 1 on RENKO's first costume
    run(0, 2);
    // Player 1 was moved from costume 0 to costume 9, the second one.
    EXPECT_EQ(peek(board(), 0x4006B5, 1), 9u);
}

TEST_F(bk_driver, with_the_builder_off_the_frame_end_leaves_the_records_alone)
{
    const std::vector<uint8_t> image = board().roms.maincpu;
    int ranking = 0;
    state().links.update_ranking_names = [&] { ++ranking; };
    // Even with the logo up, a builder that was not switched on must not write to the ROM.
    logo = true;
    run(0, 100);
    EXPECT_TRUE(board().roms.maincpu == image);
    // The ranking names are still updated once a frame: 100 frames, 100 calls.
    EXPECT_EQ(ranking, 100);
}

// On such a board the tools must give up before touching anything, so they answer false or empty
// and the ROM image stays the same byte for byte.
TEST(bk_builder_tools, a_board_running_another_game_is_left_alone)
{
    std::unique_ptr<corvin> other = board_test::make_board();
    const std::vector<uint8_t> image = other->roms.maincpu;
    tool_set_builder_mode(*other, true, true, true);
    EXPECT_FALSE(tool_set_stance_mode(*other, true));
    tool_set_roster(*other, 3);
    tool_pick(*other);
    EXPECT_FALSE(tool_enter_player_name(*other, 0, "*"));
    EXPECT_TRUE(tool_named_catalogue(*other).empty());
    EXPECT_TRUE(other->roms.maincpu == image);
}

TEST(bk_builder_tools, the_tools_reach_the_board_state)
{
    bk_test::bk_board b = bk_test::make_cast_board();
    b.state->player_mode = {2, 2};
    tool_set_builder_mode(*b.board, true, false, false);
    EXPECT_TRUE(b.state->active);
    EXPECT_TRUE(tool_enter_player_name(*b.board, 1, "#2"));
    // Entering "#2" as the name moved player 2 from mode 2 to mode 3.
    EXPECT_EQ(b.state->player_mode[1], 3u);
    EXPECT_TRUE(tool_set_stance_mode(*b.board, true));
    tool_set_roster(*b.board, 2);
    EXPECT_EQ(b.state->roster, 2);
}

}  // namespace
