// Nebrix's automatic player: the input frames of its schedule, its random
// flight and aiming, and its checkpoints and verdicts on RAM sequences the
// test writes frame by frame.

#include "nbx_board.h"

#include "core/game_api/registry.h"
#include "game/nebrix/players/play.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace nbx_test;
namespace nbx = game::nbx;

// Ownership passes from the registry's base pointer to the derived one, so release() must come
// directly before the new unique_ptr takes the object. A refused name only records a failure and
// the function still returns, with an empty pointer, so pass only names the registry accepts;
// tests of refused names call create_auto_play_for themselves.
std::unique_ptr<nbx::play> make_play(std::string_view name, unsigned seed = 0, bool armed = true)
{
    std::unique_ptr<game::auto_play> p = game::create_auto_play_for("nbx", name, seed, armed);
    EXPECT_TRUE(p) << name;
    return std::unique_ptr<nbx::play>(static_cast<nbx::play*>(p.release()));
}

TEST(nebrix_play, scenario_names_seeds_and_budgets)
{
    // Seed 0 still yields a non-zero state, 1, which is the value the random flight test starts
    // its own generator from.
    EXPECT_EQ(make_play("", 0)->random_state, 1u);
    EXPECT_EQ(make_play("", 1)->random_state, 0x9E3779B2u);
    EXPECT_FALSE(game::create_auto_play_for("nbx", "trench", 0, true));
    const struct {
        const char* name;
        bool gunner, training, continue_run, progression;
        int32_t budget;
    } cases[] = {
        {"", false, false, false, false, 22000},       {"gunner", true, false, false, false, 22000},
        {"training", false, true, false, false, 22000}, {"continue", false, false, true, false, 36000},
        {"progression", true, false, false, true, 10000},
    };
    for (const auto& c : cases) {
        auto p = make_play(c.name);
        EXPECT_EQ(p->gunner, c.gunner) << c.name;
        EXPECT_EQ(p->training, c.training) << c.name;
        EXPECT_EQ(p->continue_run, c.continue_run) << c.name;
        EXPECT_EQ(p->progression, c.progression) << c.name;
        EXPECT_EQ(p->frame_budget(), c.budget) << c.name;
        // An unarmed player has a budget of 0 whatever its scenario, so the table's budgets hold
        // for armed ones only.
        EXPECT_EQ(make_play(c.name, 0, false)->frame_budget(), 0) << c.name;
    }
}

TEST(nebrix_play, recorded_scenarios_need_a_recording_reader)
{
    // This test program has no input replay: the scenario is refused.
    EXPECT_FALSE(game::create_auto_play_for("nbx", "complete", 0, true));
    EXPECT_FALSE(game::create_auto_play_for("nbx", "recording", 0, true));
}

TEST(nebrix_play, coins_start_and_the_opening_stick)
{
    // The rows sit on both sides of each change. With the empty name, 0x01 is up at 1299, down at
    // 1300 and 1305 and up again at 1306, a press of six frames. 0x10 is bit 4, which the cabinet
    // inputs name Start.
    const struct {
        const char* name;
        int32_t frame;
        uint8_t port0;
        int32_t stick_y;
    } cases[] = {
        {"", 1299, 0x00, 127},   {"", 1300, 0x01, 127},      {"", 1305, 0x01, 127},   {"", 1306, 0x00, 127},
        {"", 1345, 0x01, 127},   {"", 1382, 0x00, 127},      {"gunner", 1382, 0x01, 127},
        {"", 1400, 0x10, 127},   {"", 1495, 0x10, 127},      {"", 1566, 0x00, 127},
        {"gunner", 1420, 0x00, 227}, {"gunner", 1470, 0x00, 127}, {"training", 1510, 0x00, 227},
        {"training", 1540, 0x00, 127},
    };
    for (const auto& c : cases) {
        // A fresh player for each row keeps the expected input a matter of scenario and frame
        // alone, with nothing carried over from an earlier row.
        auto p = make_play(c.name);
        const game::input_frame in = p->scripted_input(c.frame);
        EXPECT_EQ(in.buttons[0], c.port0) << c.name << " " << c.frame;
        EXPECT_EQ(in.analog[0], 127) << c.frame;
        EXPECT_EQ(in.analog[1], c.stick_y) << c.name << " " << c.frame;
        // During the opening the throttle channel holds -1, outside its registered range of 28 to
        // 228; a throttle within the range is first expected at frame 1600, in the flight test.
        EXPECT_EQ(in.analog[2], -1);
    }
}

TEST(nebrix_play, the_gunner_sweeps_his_stick_every_120_frames)
{
    // Four positions of 120 frames make a cycle of 480, so 4180 = 3700 + 480 is back at the first.
    // Frame 4179 is asked for after 4180 on the same player: the position must come from the frame
    // number and not from the order of calls.
    auto p = make_play("gunner");
    const struct {
        int32_t frame, x, y;
    } cases[] = {{3699, 127, 127}, {3700, 27, 127}, {3820, 227, 127}, {3940, 127, 27},
                 {4060, 127, 227}, {4180, 27, 127}, {4179, 127, 227}};
    for (const auto& c : cases) {
        const game::input_frame in = p->scripted_input(c.frame);
        EXPECT_EQ(in.analog[4], c.x) << c.frame;
        EXPECT_EQ(in.analog[5], c.y) << c.frame;
    }
}

TEST(nebrix_play, the_random_flight_follows_its_generator)
{
    auto p = make_play("", 0);
    // The generator by hand: x -> x * 1103515245 + 12345, top 16 bits.
    uint32_t x = 1;
    // The product wraps at 32 bits, which is part of the generator: a wider type would give other
    // numbers from the second draw on.
    auto next = [&x] { return x = x * 1103515245u + 12345u; };
    // The order of the draws matters: stick X, stick Y, the throttle choice, perhaps a throttle
    // value, then the time of the next change. From state 1 the first two have top halves 16838
    // and 38526, so the targets are 16838 % 201 + 27 = 182 and 38526 % 201 + 27 = 162, within the
    // stick's 27 to 227.
    const uint32_t f = next(), g = next();
    const int32_t tx = int32_t((f >> 16) % 201 + 27), ty = int32_t((g >> 16) % 201 + 27);
    uint32_t h = next();
    int32_t throttle = 60;
    // Only a third draw divisible by 3 costs a further draw. Here its top half is 10113, which is
    // divisible, so the fourth, 50283, gives 50283 % 101 + 28 = 114 instead of 60.
    if ((h >> 16) % 3 == 0)
        throttle = int32_t((next() >> 16) % 101 + 28), h = x;
    const uint32_t l = next();

    const game::input_frame in = p->scripted_input(1600);
    EXPECT_EQ(p->stick_target, (std::array<int32_t, 2>{tx, ty}));
    // The stick closes an eighth of the gap in a frame: 127 + 55 / 8 = 133, then 133 + 49 / 8 =
    // 139 at frame 1601. The division truncates, so by this formula a gap below 8 no longer moves
    // it.
    EXPECT_EQ(in.analog[0], 127 + (tx - 127) / 8);
    EXPECT_EQ(in.analog[1], 127 + (ty - 127) / 8);
    EXPECT_EQ(in.analog[2], throttle);
    // Equal states prove that the player made exactly these five draws; one more or one fewer
    // would shift every later target.
    EXPECT_EQ(p->random_state, l);
    // The wait is 60 to 119 frames. The fifth draw's top half is 63819, and 63819 % 60 = 39, so
    // the next change falls on frame 1699.
    EXPECT_EQ(p->next_change, 1600 + int32_t((l >> 16) % 60) + 60);
    EXPECT_EQ(in.buttons[1], 2);  // torpedo in the first six frames
    const game::input_frame later = p->scripted_input(1601);
    EXPECT_EQ(later.analog[0], in.analog[0] + (tx - in.analog[0]) / 8);

    const struct {
        const char* name;
        int32_t frame;
        uint8_t port1;
    } buttons[] = {{"", 1608, 1}, {"", 1606, 0}, {"", 1900, 3}, {"", 1904, 2}, {"", 1910, 0},
                   {"gunner", 1600, 6}, {"gunner", 1606, 4}, {"gunner", 1750, 4 | 8}, {"gunner", 1752, 1 | 8}};
    for (const auto& c : buttons)
        EXPECT_EQ(make_play(c.name)->scripted_input(c.frame).buttons[1], c.port1) << c.name << " " << c.frame;
}

TEST(nebrix_play, progression_flies_straight_and_fires_both)
{
    auto p = make_play("progression");
    // The aim is set by hand because scripted_input gets no board to search for a target; input()
    // does that, as the next test shows.
    p->gunner_aim = {40, 200};
    const game::input_frame a = p->scripted_input(1620);
    EXPECT_EQ(a.analog[2], 28);
    EXPECT_EQ(a.analog[0], 127);
    EXPECT_EQ(a.analog[4], 40);
    EXPECT_EQ(a.analog[5], 200);
    EXPECT_EQ(a.buttons[1], 15);
    EXPECT_EQ(p->scripted_input(1626).buttons[1], 5);
}

TEST(nebrix_play, aiming_at_the_nearest_blue_pixel)
{
    // The arguments are row, then column, but the result is stick X, then stick Y. A target right
    // of the centre gives a low X and one above it a high Y, so (75, 389), up and to the right,
    // gives 27 and 227.
    EXPECT_EQ(nbx::play::stick_for_aim(191, 248), (std::array<int32_t, 2>{127, 127}));
    EXPECT_EQ(nbx::play::stick_for_aim(75, 389), (std::array<int32_t, 2>{27, 227}));
    EXPECT_EQ(nbx::play::stick_for_aim(274, 105), (std::array<int32_t, 2>{227, 37}));
    EXPECT_EQ(nbx::play::stick_for_aim(290, 400), (std::array<int32_t, 2>{27, 27}));

    auto board = make_board();
    bitmap_rgb32& s = board->screen;
    std::fill(s.pixels.begin(), s.pixels.end(), 0x00FF0000u);
    // With no blue pixel on the screen the aim falls back to the centre, for which stick_for_aim
    // gives the resting stick.
    EXPECT_EQ(nbx::play::aim_point(*board), (std::array<int, 2>{191, 248}));
    auto put = [&](int y, int x, uint32_t c) {
        // Positions are given on a 384 by 496 picture and scaled to the bitmap's real size.
        // Multiplying before dividing keeps the integer division from losing the position.
        s.pixels[std::size_t(s.height * y / 384) * std::size_t(s.width) + std::size_t(s.width * x / 496)] = c;
    };
    put(100, 300, 0x000000FFu);  // blue, far
    put(200, 260, 0x002030C0u);  // blue, nearer
    // This pixel is the nearest of the three: its squared distance from (191, 248) is 16 + 4 = 20,
    // against 81 + 144 = 225 for the second and 10985 for the first. Only the colour test can rule
    // it out.
    put(195, 250, 0x00808080u);  // grey: not blue enough
    EXPECT_EQ(nbx::play::aim_point(*board), (std::array<int, 2>{200, 260}));

    auto p = make_play("progression");
    p->input(3301, *board);
    EXPECT_EQ(p->gunner_aim, nbx::play::stick_for_aim(200, 260));
}

// The game's RAM of one frame.
struct game_frame {
    // The tests fill these fields by position, so their order must stay. A short list such as {1}
    // sets the scene and leaves the rest at the defaults; all ones in the clock or a score is
    // reported as 0.
    uint8_t scene = 0, step = 0;
    uint16_t clock = 0xFFFF;
    uint32_t pilot = 0xFFFFFFFF, gunner = 0xFFFFFFFF;
    uint8_t credits = 0;
};

// Each field is written every time, so a value left out of a frame replaces the previous frame's.
// The rankings at 0x40F100 are not touched and survive from frame to frame.
void put_frame(corvin& board, const game_frame& f)
{
    put8(board, 0x40F008, f.scene);
    put8(board, 0x40F009, f.step);
    put16(board, 0x40F334, f.clock);
    put32(board, 0x40F410, f.pilot);
    put32(board, 0x40F510, f.gunner);
    put8(board, 0x40F0E0, f.credits);
}

// Credited at 1300, the 180-second clock, the clock running down, a hit,
// game over with a score of 0x1234.
std::string play_a_game(nbx::play& p, corvin& board)
{
    // The clock counts 30 to the second: 5400 is reported as time 180.
    const game_frame frames[] = {
        {13, 1, 5400}, {13, 2, 5400}, {13, 2, 5399}, {13, 2, 5300, 0x1234}, {14, 0, 0xFFFF, 0x1234},
    };
    int32_t frame = 1300;
    for (const game_frame& f : frames) {
        put_frame(board, f);
        // The first complaint ends the game, so an empty result means that all five frames, 1300
        // to 1304, passed.
        const std::string r = p.check(frame++, board);
        if (!r.empty())
            return r;
    }
    return {};
}

TEST(nebrix_play, a_pilot_run_reaches_every_checkpoint)
{
    auto board = make_board();
    auto p = make_play("");
    // check() prints the checkpoints to standard output. GoogleTest allows one capture at a time,
    // so each must be closed with GetCapturedStdout.
    testing::internal::CaptureStdout();
    EXPECT_EQ(play_a_game(*p, *board), "");
    EXPECT_TRUE(p->credited && p->clock_mode && p->flight && p->pilot_hit && p->game_over);
    EXPECT_EQ(p->final_pilot, 0x1234u);
    EXPECT_EQ(p->verdict(), "NBX scenario did not reach every required checkpoint");

    // Entries lie 8 bytes apart, so this is 0x40F120. It is below the top three that the failure
    // message lists, yet must be found.
    put32(*board, 0x40F100 + 8 * 4, 0x1234);  // the fifth entry of the pilot table
    put_frame(*board, {1});
    EXPECT_EQ(p->check(1400, *board), "");
    EXPECT_TRUE(p->attract_after && p->rankings_entry);
    EXPECT_EQ(p->verdict(), "");
    put_frame(*board, {13});
    EXPECT_EQ(p->check(1401, *board), "NBX started another game after game over");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("NBX scenario reached: credited (frame 1300, time 180, pilot 0, gunner 0)\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("NBX scenario reached: Kessrin Attack (180-second clock) (frame 1300"), std::string::npos);
    EXPECT_NE(out.find("NBX scenario reached: game over (frame 1304, time 0, pilot 1234, gunner 0)\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("rankings entry"), std::string::npos);
}

TEST(nebrix_play, the_rankings_must_hold_the_final_score)
{
    auto board = make_board();
    auto p = make_play("");
    testing::internal::CaptureStdout();
    ASSERT_EQ(play_a_game(*p, *board), "");
    // An unset entry, shown as 0 in the message, and a score one short of the final one must not
    // pass as a match.
    put32(*board, 0x40F100, 0xFFFFFFFF);
    put32(*board, 0x40F108, 0x9999);
    put32(*board, 0x40F110, 0x1233);
    put_frame(*board, {1});
    EXPECT_EQ(p->check(1400, *board),
              "NBX PILOT rankings at frame 1400 lack the final score 1234 (top three 0, 9999, 1233)");
    testing::internal::GetCapturedStdout();
    // Scores hold one decimal digit in each four bits: 995 + 10 = 1005 is written 0x1005. A carry
    // out of the eighth digit is dropped, so 99999999 + 1 gives 0.
    EXPECT_EQ(nbx::play::bcd_sum(0x995, 0x10), 0x1005u);
    EXPECT_EQ(nbx::play::bcd_sum(0x99999999, 0x1), 0x0u);
}

TEST(nebrix_play, training_must_leave_the_rankings_alone)
{
    auto board = make_board();
    auto p = make_play("training");
    testing::internal::CaptureStdout();
    const game_frame frames[] = {{13, 1, 3600}, {13, 2, 3599}, {13, 2, 3500, 0x10}, {14}};
    int32_t frame = 1300;
    for (const game_frame& f : frames) {
        put_frame(*board, f);
        EXPECT_EQ(p->check(frame++, *board), "");
    }
    // The table changes after play began, to a score the training run did reach. A pilot run needs
    // such an entry; here it is an error.
    put32(*board, 0x40F100, 0x10);
    put_frame(*board, {1});
    EXPECT_EQ(p->check(frame, *board), "NBX Training changed the Kessrin Attack rankings");
    testing::internal::GetCapturedStdout();
}

TEST(nebrix_play, unarmed_players_check_nothing)
{
    auto board = make_board();
    auto p = make_play("", 0, false);
    // An armed player counts as credited on this same frame.
    put_frame(*board, {13, 1, 5400});
    EXPECT_EQ(p->check(1300, *board), "");
    EXPECT_FALSE(p->credited);
    EXPECT_EQ(p->verdict(), "");
}

TEST(nebrix_play, the_continue_driver_takes_the_offer)
{
    auto board = make_board();
    auto p = make_play("continue");
    // Scene 13 with step 12 is the offer. The presses count from its first frame, 2000: 0x01 at 30
    // frames and 0x10 at 150. One player sees all the calls, so their order matters.
    put_frame(*board, {13, 12, 0xFFFF, 0x50, 0xFFFFFFFF, 0});
    game::input_frame in = p->input(2000, *board);
    EXPECT_EQ(p->offer_frame, 2000);
    EXPECT_EQ(p->offer_score, 0x50u);
    EXPECT_TRUE(p->offer_without_credits);
    EXPECT_EQ(in.buttons[1], 0);
    EXPECT_EQ(in.buttons[0], 0);
    EXPECT_EQ(p->input(2030, *board).buttons[0], 0x01);
    EXPECT_EQ(p->input(2150, *board).buttons[0], 0x10);
    put_frame(*board, {13, 1, 0xFFFF, 0x50, 0xFFFFFFFF, 1});
    p->input(2151, *board);
    EXPECT_EQ(p->spent_frame, 2151);
    // The second press of 0x10 comes 180 frames after spent_frame, 2151 + 180 = 2331.
    EXPECT_EQ(p->input(2331, *board).buttons[0], 0x10);
    // Against the offer, the score has gone from 0x50 to unset, and the credit seen at 2151 is
    // gone; the clock of this frame, 5410, is kept, and the later 5000 lies below it and so counts
    // as flight.
    put_frame(*board, {13, 2, 5410, 0xFFFFFFFF, 0xFFFFFFFF, 0});
    p->input(2400, *board);
    EXPECT_TRUE(p->continued && p->score_reset && p->credits_spent);
    EXPECT_EQ(p->continue_clock, 5410u);
    put_frame(*board, {13, 2, 5000});
    p->input(2500, *board);
    EXPECT_TRUE(p->continued_flight);
    put_frame(*board, {13, 12, 0xFFFF});
    p->input(3000, *board);
    EXPECT_TRUE(p->second_offer);
}

}  // namespace
