// Brawlka's automatic player and input scripts: the coin and start schedule
// of the 6,000-frame cycle with its random presses, and the frames of the
// "mash", "brawl" and "fight" generators, reached through the registry as
// the host's player and script runner reach them.

#include "core/game_api/registry.h"
#include "game/brawlka/players/auto_player.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace {

using namespace game::bk;
using frames = std::vector<game::input_frame_bytes>;

frames script(std::string_view name, const std::string& args)
{
    std::istringstream in(args);
    frames out;
    EXPECT_TRUE(game::make_input_script_for("bk", name, in, out)) << name;
    return out;
}

TEST(bk_auto_play, the_cycle_inserts_coins_presses_start_and_then_mashes)
{
    EXPECT_EQ(game::create_auto_play_for("bk", "attract", 1, true), nullptr) << "no named scenarios";
    std::unique_ptr<game::auto_play> player = game::create_auto_play_for("bk", "", 1234, false);
    ASSERT_NE(player, nullptr);

    // The same presses from the same generator, stepped here.
    uint32_t s = 1234;
    auto random_ports = [&s] {
        s = s * 1103515245u + 12345u;
        return std::pair{uint8_t((s >> 16) & 0xF7), uint8_t((s >> 8) & 0xF7)};
    };

    const struct {
        const char* why;
        int32_t frame;
        uint8_t port0;
        bool random;
    } cases[] = {
        {"first coin", 3000, 0x01, false},
        {"second coin", 3065, 0x01, false},
        {"between coins", 3066, 0x00, false},
        {"Start 1", 3120, 0x10, false},
        {"below 3130 nothing", 3126, 0x00, false},
        {"3136 is a multiple of 7", 3136, 0x00, true},
        {"3137 is not", 3137, 0x00, false},
        {"Start 2 alone at 3203", 3203, 0x20, false},
        {"Start 2 with presses at 9205 (3205 of the cycle, 7 x 1315)", 9205, 0x20, true},
        {"Coin 1 again a cycle later", 9000, 0x01, false},
        {"the cycle's start", 6006, 0x00, false},
    };
    for (const auto& c : cases) {
        const game::input_frame f = player->scripted_input(c.frame);
        EXPECT_EQ(f.buttons[0], c.port0) << c.why;
        EXPECT_EQ(f.buttons[3], 0) << c.why;
        EXPECT_EQ(f.cheats, 0u) << c.why;
        for (int32_t a : f.analog)
            EXPECT_EQ(a, -1) << c.why;
        if (c.random) {
            const auto [p1, p2] = random_ports();
            EXPECT_EQ(f.buttons[1], p1) << c.why;
            EXPECT_EQ(f.buttons[2], p2) << c.why;
        } else {
            EXPECT_EQ(f.buttons[1], 0) << c.why;
            EXPECT_EQ(f.buttons[2], 0) << c.why;
        }
    }
    EXPECT_EQ(player->frame_budget(), 0);
    EXPECT_EQ(player->verdict(), "");
}

TEST(bk_scripts, mash_repeats_right_kick_guard_every_24_frames)
{
    EXPECT_TRUE(script("mash", "0").empty());
    EXPECT_TRUE(script("mash", "").empty());
    EXPECT_TRUE(script("mash", "-3").empty());
    EXPECT_EQ(script("mash", "5"), (frames{{0, 0x40, 0}, {0, 0x40, 0}, {0, 0x40, 0}, {0, 0x40, 0}, {0, 0x02, 0}}));

    const frames f = script("mash", "48");
    ASSERT_EQ(f.size(), 48u);
    const uint8_t blocks[6] = {0x40, 0x02, 0x04, 0x02, 0x04, 0x02};
    for (std::size_t i = 0; i < f.size(); ++i)
        EXPECT_EQ(f[i], (game::input_frame_bytes{0, blocks[(i / 4) % 6], 0})) << i;
}

TEST(bk_scripts, unknown_names_append_nothing)
{
    for (std::string_view name : {"Mash", "MASH", "punch", ""}) {
        std::istringstream in("10");
        frames out{{1, 2, 3}};
        EXPECT_FALSE(make_input_script(name, in, out)) << name;
        EXPECT_EQ(out, (frames{{1, 2, 3}})) << name;
    }
}

// Runs of equal bytes in one port: (byte, length), in order.
std::vector<std::pair<uint8_t, int>> runs(const frames& f, std::size_t port)
{
    std::vector<std::pair<uint8_t, int>> r;
    for (const game::input_frame_bytes& x : f) {
        if (!r.empty() && r.back().first == x[port])
            ++r.back().second;
        else
            r.push_back({x[port], 1});
    }
    return r;
}

TEST(bk_scripts, brawl_holds_each_combo_for_3_to_12_frames_between_rests)
{
    const std::set<uint8_t> combos(brawl_combos.begin(), brawl_combos.end());
    const frames f = script("brawl", "3000 77");
    ASSERT_EQ(f.size(), 3000u);
    for (std::size_t port : {1u, 2u}) {
        const auto r = runs(f, port);
        ASSERT_GT(r.size(), 100u);
        // A press is always followed by a rest, so a press run is one hold;
        // the last run may be cut by the end.
        for (std::size_t k = 0; k + 1 < r.size(); ++k) {
            EXPECT_TRUE(combos.count(r[k].first)) << port << ": " << int(r[k].first);
            if (r[k].first == 0)
                EXPECT_GE(r[k].second, 1);
            else
                EXPECT_TRUE(r[k].second >= 3 && r[k].second <= 12) << port << " run " << k << ": " << r[k].second;
        }
    }
    for (const auto& x : f)
        EXPECT_EQ(x[0], 0);
    EXPECT_EQ(script("brawl", "3000 77 2"), f) << "two players by default";
    EXPECT_NE(script("brawl", "3000 78"), f) << "the seed matters";

    // One player: port 2 stays 0 and player 1 gets the generator alone.
    const frames one = script("brawl", "500 1 1");
    ASSERT_EQ(one.size(), 500u);
    bool pressed = false;
    for (const auto& x : one) {
        EXPECT_EQ(x[2], 0);
        pressed = pressed || x[1] != 0;
    }
    EXPECT_TRUE(pressed);
}

TEST(bk_scripts, fight_plays_weighted_moves_and_mirrors_player_2)
{
    std::set<uint8_t> move_bytes = {0};
    for (const fight_move& m : fight_moves)
        for (std::size_t k = 0; k < m.count; ++k)
            move_bytes.insert(m.steps[k].buttons);
    auto mirror = [](uint8_t b) { return uint8_t((b & 0x3F) | (b & 0x40 ? 0x80 : 0) | (b & 0x80 ? 0x40 : 0)); };

    // A long fight: every byte is one of the moves' (player 2's mirrored),
    // and player 2's walk back (move 16, Left) shows as Right held 10 to 21
    // frames.
    bool walked_back = false;
    for (uint32_t seed = 0; seed < 40 && !walked_back; ++seed) {
        const frames f = script("fight", "4000 " + std::to_string(seed));
        ASSERT_EQ(f.size(), 4000u);
        for (const auto& x : f) {
            EXPECT_EQ(x[0], 0);
            EXPECT_TRUE(move_bytes.count(x[1])) << int(x[1]);
            EXPECT_TRUE(move_bytes.count(mirror(x[2]))) << int(x[2]);
        }
        const auto r = runs(f, 2);
        for (std::size_t k = 1; k + 1 < r.size(); ++k)
            if (r[k].first == 0x40 && r[k - 1].first == 0 && r[k + 1].first == 0) {
                // Move 0 (Right 14 + 0..11) would come out as Left here.
                EXPECT_GE(r[k].second, 10);
                EXPECT_LE(r[k].second, 21);
                walked_back = true;
            }
    }
    EXPECT_TRUE(walked_back);
    EXPECT_EQ(script("fight", "300 5"), script("fight", "300 5"));
    EXPECT_NE(script("fight", "300 5"), script("fight", "300 6"));
}

TEST(bk_scripts, the_fight_weights_add_up_to_59)
{
    uint32_t sum = 0;
    for (uint32_t w : fight_move_weights)
        sum += w;
    EXPECT_EQ(sum, 59u);
    EXPECT_EQ(fight_moves[16].count, 1u);
    EXPECT_EQ(fight_moves[16].steps[0].buttons, 0x80);
    EXPECT_EQ(fight_moves[16].steps[0].frames, 10u);
}

}  // namespace

// The frames of one port as runs of (byte, frames), worked out by hand from
// the generators' rules (the linear congruence, the seed spread
// 0x9E3779B1, the combo and move tables with their weights), not from this
// code.
using run_list = std::vector<std::pair<uint8_t, int>>;

TEST(bk_scripts, brawl_frames_for_given_seeds)
{
    const struct {
        const char* args;
        run_list port1, port2;
    } cases[] = {
        {"60 77",
         {{0x20, 8}, {0, 2}, {0x03, 12}, {0, 4}, {0x40, 10}, {0, 4}, {0x24, 4}, {0, 3}, {0x12, 4}, {0, 2}, {0x10, 4},
          {0, 1}, {0x14, 2}},
         {{0x02, 10}, {0, 3}, {0x14, 5}, {0, 3}, {0x24, 10}, {0, 1}, {0x24, 7}, {0, 1}, {0x04, 5}, {0, 2}, {0x05, 3},
          {0, 2}, {0x44, 3}, {0, 2}, {0x06, 3}}},
        {"40 5 1",
         {{0x12, 4}, {0, 3}, {0x40, 4}, {0, 3}, {0x44, 5}, {0, 4}, {0x44, 12}, {0, 1}, {0x10, 4}},
         {{0, 40}}},
    };
    for (const auto& c : cases) {
        const frames f = script("brawl", c.args);
        EXPECT_EQ(runs(f, 1), c.port1) << c.args;
        EXPECT_EQ(runs(f, 2), c.port2) << c.args;
        EXPECT_EQ(runs(f, 0), (run_list{{0, int(f.size())}})) << c.args;
    }
}

TEST(bk_scripts, fight_frames_for_given_seeds)
{
    // Seed 3: player 1 plays move 5 three times, then move 4 twice; player
    // 2 moves 12 (Right with Kick, mirrored to Left), 14 twice, 9 and 16
    // (Left, mirrored to Right).
    const struct {
        const char* args;
        run_list port1, port2;
    } cases[] = {
        {"120 3",
         {{0x41, 3}, {0, 6}, {0x42, 3}, {0, 15}, {0x41, 3}, {0, 6}, {0x42, 3}, {0, 15}, {0x41, 3}, {0, 6}, {0x42, 3},
          {0, 17}, {0x01, 3}, {0, 4}, {0x02, 3}, {0, 12}, {0x01, 3}, {0, 4}, {0x02, 3}, {0, 5}},
         {{0x82, 3}, {0, 19}, {0x04, 29}, {0, 2}, {0x04, 23}, {0, 5}, {0x12, 3}, {0, 17}, {0x40, 19}}},
        {"120 11",
         {{0x05, 4}, {0, 27}, {0x60, 3}, {0, 10}, {0x02, 3}, {0, 31}, {0x01, 3}, {0, 4}, {0x02, 3}, {0, 14},
          {0x04, 18}},
         {{0x01, 3}, {0, 4}, {0x01, 3}, {0, 4}, {0x01, 3}, {0, 10}, {0x12, 3}, {0, 17}, {0x04, 21}, {0, 6},
          {0x04, 18}, {0, 6}, {0x01, 3}, {0, 4}, {0x01, 3}, {0, 4}, {0x01, 3}, {0, 5}}},
    };
    for (const auto& c : cases) {
        const frames f = script("fight", c.args);
        EXPECT_EQ(runs(f, 1), c.port1) << c.args;
        EXPECT_EQ(runs(f, 2), c.port2) << c.args;
    }
}

// A count of billions is cut to a million frames before anything is made,
// with the host's own line, for each generator.
TEST(bk_scripts, a_huge_count_is_cut_to_a_million_frames)
{
    for (const char* line : {"mash 3000000000", "brawl 3000000000 4", "fight 99999999999999999999999 2"}) {
        std::istringstream in(line);
        std::string name;
        in >> name;
        frames out;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(make_input_script(name, in, out)) << line;
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(out.size(), std::size_t(1'000'000)) << line;
        EXPECT_EQ(log, "script: more than 1000000 frames; the rest is dropped\n") << line;
    }
    // The seed after a count too large to read still counts.
    std::istringstream a("99999999999999999999999 2"), b("1000000 2");
    frames cut, whole;
    testing::internal::CaptureStderr();
    make_input_script("fight", a, cut);
    testing::internal::GetCapturedStderr();
    make_input_script("fight", b, whole);
    EXPECT_TRUE(cut == whole);
    // A million itself is no cut.
    std::istringstream exact("1000000");
    frames out;
    testing::internal::CaptureStderr();
    make_input_script("mash", exact, out);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(out.size(), std::size_t(1'000'000));
}
