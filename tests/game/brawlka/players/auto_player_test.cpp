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
