// Brawlka's cheats on a board running the game, with the players' records,
// the full energy and the round clock laid out in its RAM.

#include "bk_board.h"
#include "game/brawlka/patches/cheats.h"

#include <gtest/gtest.h>

namespace {

using namespace game::bk;
using bk_test::peek;
using bk_test::poke;

// The pointer is four bytes wide, the full energy and the clock two bytes each.
constexpr uint32_t records_pointer = 0x50130C, full_energy = 0x501186, round_clock = 0x501285;
// The pointer gives player 1's record, and player 2's follows 0x1800 bytes later. The fields used
// here lie before the record's address: the energy 46 bytes back, the word with the decided bit
// 128 bytes back.
constexpr uint32_t player_1 = 0x400800, player_2 = player_1 + 0x1800;
constexpr uint32_t decided = 0x08000000;

// Every test starts with the players placed, 150 of 200 energy each, the round undecided and the
// clock at 900.
class bk_cheats : public ::testing::Test {
protected:
    void SetUp() override
    {
        b = bk_test::make_bk_board();
        poke(board(), records_pointer, player_1, 4);
        poke(board(), full_energy, 200, 2);
        poke(board(), round_clock, 900, 2);
        for (uint32_t p : {player_1, player_2}) {
            poke(board(), p - 46, 150, 2);
            poke(board(), p - 128, 0, 4);
        }
    }
    corvin& board() { return *b.board; }
    gameplay_state& state() { return *b.state; }
    // The game's words are 16 bits wide and are compared as signed numbers.
    int clock() { return int16_t(peek(board(), round_clock, 2)); }
    int energy(uint32_t p) { return int16_t(peek(board(), p - 46, 2)); }
    // One pass of the cheats, its report line swallowed.
    void pass(uint32_t mask, uint32_t one_hit, uint32_t clock_flag)
    {
        testing::internal::CaptureStderr();
        cheats_report(state(), mask, one_hit, clock_flag);
        testing::internal::GetCapturedStderr();
    }
    bk_test::bk_board b;
};

TEST_F(bk_cheats, the_report_names_players_not_placed_yet_once_then_the_placed_players_once)
{
    // A null pointer stands for players not placed yet. The cheats are all asked for below, but
    // the pass ends after the report, and the energies are printed as 0 instead of being read.
    poke(board(), records_pointer, 0, 4);
    testing::internal::CaptureStderr();
    cheats_report(state(), 1, 1, 1);
    cheats_report(state(), 1, 1, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "cheats: players at 000000 (not set yet), energy 0 0 of 200, clock 900\n");
    EXPECT_EQ(state().clock_hold, 0) << "nothing else happens while the players are not placed";
    EXPECT_EQ(clock(), 900);

    // Once the players are placed a second report is due, again printed for the first call only.
    // It needs no cheat switched on.
    poke(board(), records_pointer, player_1, 4);
    poke(board(), player_2 - 46, 120, 2);
    testing::internal::CaptureStderr();
    cheats_report(state(), 0, 0, 0);
    cheats_report(state(), 0, 0, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "cheats: players at 400800, energy 150 120 of 200, clock 900\n");
}

TEST_F(bk_cheats, a_record_pointer_below_the_players_or_past_ram_is_not_placed)
{
    for (uint32_t p : {0x40007Fu, 0x410010u, 0x600000u}) {
        // Clears the record of reports made, or the second and third pointers would print nothing.
        state().cheat_reports = 0;
        // 0x40007F less 128 is 0x3FFFFF, one byte short of 0x400000, so the first record's
        // earliest field would fall outside.
        poke(board(), records_pointer, p, 4);
        testing::internal::CaptureStderr();
        cheats_report(state(), 1, 0, 0);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("(not set yet)"), std::string::npos) << std::hex << p;
    }
}

TEST_F(bk_cheats, the_clock_holds_at_900_until_the_round_is_decided_then_reads_854)
{
    // The clock reads 900 with the flag set, which is when the hold begins.
    pass(0, 0, 1);
    EXPECT_EQ(state().clock_hold, 1);
    for (int tick = 0; tick < 5; ++tick) {
        // Each round takes the clock to 899 and the pass must bring it back to 900.
        poke(board(), round_clock, uint32_t(clock() - 1), 2);  // the game counts down
        pass(0, 0, 1);
        EXPECT_EQ(clock(), 900) << tick;
    }
    // One player's decided bit is enough to end the hold. The extra 0x10 makes sure that the bit
    // is tested by itself and not the whole word.
    poke(board(), player_2 - 128, decided | 0x10, 4);
    pass(0, 0, 1);
    EXPECT_EQ(state().clock_hold, 0);
    EXPECT_EQ(clock(), 854);

    // Released: the game's clock runs as it will.
    poke(board(), round_clock, 700, 2);
    // The flag is still set, but a clock at 700 does not start a new hold.
    pass(0, 0, 1);
    EXPECT_EQ(clock(), 700);
}

TEST_F(bk_cheats, the_clock_lets_go_when_the_flag_drops_or_time_is_up)
{
    pass(0, 0, 1);
    pass(0, 0, 0);
    EXPECT_EQ(state().clock_hold, 0);
    poke(board(), round_clock, 500, 2);
    pass(0, 0, 1);
    EXPECT_EQ(clock(), 500) << "a clock not at its start is not taken";

    poke(board(), round_clock, 900, 2);
    pass(0, 0, 1);
    // Under the hold a clock of 899 is put back to 900, but 0 ends the hold and is left as it is.
    poke(board(), round_clock, 0, 2);
    pass(0, 0, 1);
    EXPECT_EQ(state().clock_hold, 0);
    EXPECT_EQ(clock(), 0);
}

TEST_F(bk_cheats, energy_fills_the_masked_players_and_one_hit_brings_the_others_to_1)
{
    // Bit 0 of the mask is player 1 and bit 1 player 2. Mask 1 with one hit fills player 1 to 200
    // and takes player 2 from 150 to 1.
    const struct {
        const char* why;
        uint32_t mask, one_hit;
        int16_t full;
        int e1, e2;
    } cases[] = {
        {"player 1 full, player 2 one hit", 1, 1, 200, 200, 1},
        {"both full", 3, 0, 200, 200, 200},
        {"one hit for both", 0, 1, 200, 1, 1},
        {"one hit must be exactly 1 without a mask", 0, 2, 200, 150, 150},
        {"a full energy above 1000 is no energy", 3, 1, 1001, 150, 150},
        {"nor is one of 0", 3, 1, 0, 150, 150},
    };
    for (const auto& c : cases) {
        // A pass writes the energies, so each case lays them out again.
        poke(board(), full_energy, uint16_t(c.full), 2);
        for (uint32_t p : {player_1, player_2})
            poke(board(), p - 46, 150, 2);
        pass(c.mask, c.one_hit, 0);
        EXPECT_EQ(energy(player_1), c.e1) << c.why;
        EXPECT_EQ(energy(player_2), c.e2) << c.why;
    }
}

TEST_F(bk_cheats, releasing_the_held_flag_puts_back_what_the_game_calls_for)
{
    // Only the step from 1 to 0 works the bit out again, from the bytes at 0x40E007 and 0x40E008.
    // Just bit 0 of 0x40E009 changes: 0x41 becomes 0x40.
    const struct {
        const char* why;
        uint32_t old_value, value;
        uint8_t a, b_flag, before, after;
    } cases[] = {
        {"released, first flag above 2: set", 1, 0, 3, 0, 0x00, 0x01},
        {"released, second flag set: set", 1, 0, 2, 1, 0x00, 0x01},
        {"released, neither: cleared", 1, 0, 2, 0, 0x41, 0x40},
        {"held again: left to the frame start", 1, 1, 2, 0, 0x41, 0x41},
        {"never held: nothing to release", 0, 0, 3, 0, 0x00, 0x00},
    };
    for (const auto& c : cases) {
        // Written straight into the state, so that setting up the old value does not itself cause
        // a release.
        state().force_e009_bit = uint8_t(c.old_value);
        poke(board(), 0x40E007, c.a, 1);
        poke(board(), 0x40E008, c.b_flag, 1);
        poke(board(), 0x40E009, c.before, 1);
        set_force_e009_bit(state(), c.value);
        EXPECT_EQ(state().force_e009_bit, uint8_t(c.value)) << c.why;
        EXPECT_EQ(peek(board(), 0x40E009, 1), c.after) << c.why;
    }
}

}  // namespace
