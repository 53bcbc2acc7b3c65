// Brawlka's frame-start driver on a board running the game: the select
// screen's Left and Kick pulses, the skipped wait, the held game flag, and
// the reset hook, all through the board's hook table.

#include "bk_board.h"
#include "game/brawlka/frame/frame_hooks.h"

#include <gtest/gtest.h>

namespace {

using namespace game::bk;
using bk_test::peek;
using bk_test::poke;

constexpr uint32_t cursor_1 = 0x40749C, cursor_2 = 0x40751C;
constexpr uint32_t state_1 = 0x407483, state_2 = 0x407503;

class bk_frame_start : public ::testing::Test {
protected:
    void SetUp() override
    {
        b = bk_test::make_bk_board();
        board().frame_count = 0;
        poke(board(), cursor_1, 0, 1);
        poke(board(), cursor_2, 0, 1);
        poke(board(), state_1, 0, 1);
        poke(board(), state_2, 0, 1);
    }
    corvin& board() { return *b.board; }
    gameplay_state& state() { return *b.state; }

    // The ports after the board's frame-start hook at frame `frame`, with
    // the host's bytes all released.
    std::array<uint8_t, 3> ports_at(uint64_t frame)
    {
        board().frame_count = frame;
        board().inputs = {0xFF, 0xFF, 0xFF};
        board().gameplay.frame_begin();
        return board().inputs;
    }

    bk_test::bk_board b;
};

TEST_F(bk_frame_start, kick_pulses_pick_for_each_driven_player_after_the_wait)
{
    state().active = 1;
    state().drive_frame = 100;
    const struct {
        const char* why;
        uint64_t frame;
        uint8_t port1, port2;
    } cases[] = {
        {"t 150: second 30 of 40 is player 2's", 250, 0xFF, 0xFD},
        {"t 130: within the wait", 230, 0xFF, 0xFF},
        {"t 170: second 10 of 40 is player 1's", 270, 0xFD, 0xFF},
        {"t 175: the sixth frame of player 1's", 275, 0xFD, 0xFF},
        {"t 176: past it", 276, 0xFF, 0xFF},
        {"t 112: second 32 of 40, still waiting", 212, 0xFF, 0xFF},
    };
    for (const auto& c : cases) {
        const std::array<uint8_t, 3> p = ports_at(c.frame);
        EXPECT_EQ(p[0], 0xFF) << c.why;
        EXPECT_EQ(p[1], c.port1) << c.why;
        EXPECT_EQ(p[2], c.port2) << c.why;
    }
}

TEST_F(bk_frame_start, one_player_alone_skips_the_wait)
{
    state().active = 1;
    state().logo_seen = 1;
    state().drive_frame = 100;
    poke(board(), state_2, 0x08, 1);  // player 2 in play
    EXPECT_TRUE(one_player_ready(state(), false));
    EXPECT_EQ(ports_at(212)[2], 0xFD);

    // Player 2 plays his own fighter: it is player 1 that is dressed, and
    // the wait is skipped for him too.
    state().player_mode[1] = 0;
    EXPECT_FALSE(one_player_ready(state(), false));
    EXPECT_EQ(ports_at(212)[2], 0xFF) << "player 2's inputs are his own";
    EXPECT_EQ(ports_at(192)[1], 0xFD) << "t 92: player 1 is the first driven player, second 10 of 40 is his";
}

TEST_F(bk_frame_start, one_player_ready_cases)
{
    const struct {
        const char* why;
        uint8_t active, logo;
        uint8_t s1, s2;
        uint32_t mode1, mode2;
        bool no_players;
        bool ready;
    } cases[] = {
        {"builder off", 0, 1, 0x08, 0, 1, 1, false, false},
        {"logo not seen", 1, 0, 0x08, 0, 1, 1, false, false},
        {"player 1 alone and dressed", 1, 1, 0x08, 0, 1, 1, false, true},
        {"player 1 alone, his own fighter", 1, 1, 0x08, 0, 0, 1, false, false},
        {"both in play", 1, 1, 0x08, 0x08, 1, 1, false, false},
        {"nobody in play", 1, 1, 0, 0, 1, 1, false, false},
        {"nobody, asked for either dressed", 1, 1, 0, 0, 0, 2, true, true},
        {"nobody, neither dressed", 1, 1, 0, 0, 0, 0, true, false},
    };
    for (const auto& c : cases) {
        state().active = c.active;
        state().logo_seen = c.logo;
        state().player_mode = {c.mode1, c.mode2};
        poke(board(), state_1, c.s1, 1);
        poke(board(), state_2, c.s2, 1);
        EXPECT_EQ(one_player_ready(state(), c.no_players), c.ready) << c.why;
    }
}

TEST_F(bk_frame_start, left_is_pulsed_until_the_cursor_reaches_the_first_place)
{
    state().active = 1;
    state().drive_frame = 0;
    poke(board(), cursor_1, 3, 1);
    // Left (bit 7) in frames 0-2 of every 8; no Kick while the cursor is away.
    EXPECT_EQ(ports_at(8)[1], 0x7F);
    EXPECT_EQ(ports_at(10)[1], 0x7F);
    EXPECT_EQ(ports_at(11)[1], 0xFF);
    // Frame 171: second 11 of 40 (player 1's Kick) and no Left (3 of 8).
    EXPECT_EQ(ports_at(171)[1], 0xFF) << "player 1's Kick, but the cursor is not home";
}

TEST_F(bk_frame_start, players_of_their_own_fighters_keep_their_inputs_and_nothing_drives_while_off)
{
    state().active = 1;
    state().drive_frame = 100;
    state().player_mode = {0, 1};
    board().frame_count = 250;
    board().inputs = {0xFF, 0x12, 0x34};
    board().gameplay.frame_begin();
    EXPECT_EQ(board().inputs[1], 0x12);
    EXPECT_EQ(board().inputs[2], 0xFF) << "released: t 150 is second 30 of 40";
    // Player 2 is the first driven player: second 10 of 40 is his.
    board().frame_count = 270;
    board().gameplay.frame_begin();
    EXPECT_EQ(board().inputs[1], 0x12);
    EXPECT_EQ(board().inputs[2], 0xFD);

    state().drive_frame = -1;
    board().inputs = {0xFF, 0x12, 0x34};
    board().gameplay.frame_begin();
    EXPECT_EQ(board().inputs, (std::array<uint8_t, 3>{0xFF, 0x12, 0x34}));
}

TEST_F(bk_frame_start, the_held_flag_is_set_every_frame_and_the_inputs_left_alone)
{
    state().force_e009_bit = 1;
    poke(board(), 0x40E009, 0x40, 1);
    board().inputs = {0xFE, 0x12, 0x34};
    board().gameplay.frame_begin();
    EXPECT_EQ(peek(board(), 0x40E009, 1), 0x41u);
    EXPECT_EQ(board().inputs, (std::array<uint8_t, 3>{0xFE, 0x12, 0x34}));

    state().force_e009_bit = 0;
    poke(board(), 0x40E009, 0x40, 1);
    board().gameplay.frame_begin();
    EXPECT_EQ(peek(board(), 0x40E009, 1), 0x40u) << "released: the game's own value";
}

TEST_F(bk_frame_start, a_short_ram_leaves_the_players_bytes_unread)
{
    state().active = 1;
    state().drive_frame = 100;
    board().ram_a.resize(0x7600);
    // The cursors cannot be read: no Kick (it needs a cursor at home), but
    // the driven players' ports are still released.
    board().frame_count = 250;
    board().inputs = {0xFF, 0x00, 0x00};
    board().gameplay.frame_begin();
    EXPECT_EQ(board().inputs[1], 0xFF);
    EXPECT_EQ(board().inputs[2], 0xFF);
}

TEST_F(bk_frame_start, the_reset_hook_lets_the_clock_go)
{
    state().clock_hold = 1;
    board().gameplay.reset();
    EXPECT_EQ(state().clock_hold, 0);
}

}  // namespace
