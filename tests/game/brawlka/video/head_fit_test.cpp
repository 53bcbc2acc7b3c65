#include "game/brawlka/video/head_fit.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

namespace {

using game::bk::polygon_memory;
using game::bk::vec3;
using game::bk::video_members;
using game::bk::view_matrix;

// A polygon list in words: the header's two points, then ten-word records
// (flag word, three unused words, two points), then an end record.
struct mesh {
    std::vector<float> words;

    explicit mesh(vec3 a, vec3 b) { put(a), put(b); }
    void put(vec3 p) { words.insert(words.end(), {p.x, p.y, p.z}); }
    mesh& quad(vec3 a, vec3 b)
    {
        words.push_back(std::bit_cast<float>(1u));
        words.insert(words.end(), {0.0f, 0.0f, 0.0f});
        put(a), put(b);
        return *this;
    }
    mesh& end()
    {
        words.insert(words.end(), 10, 0.0f);
        return *this;
    }
    polygon_memory memory() const { return {words.data(), words.size(), false}; }
};

view_matrix at(vec3 t) { return {1, 0, 0, 0, 1, 0, 0, 0, 1, t.x, t.y, t.z}; }

// A torso one unit tall (y 0..1) whose neck top lies at 0.9, drawn at the
// origin; a head whose lowest point is at `head_bottom` in the torso's
// space, drawn two units up.
struct neck_scene {
    mesh torso{{-0.5f, 0.0f, -0.5f}, {0.5f, 1.0f, 0.5f}};
    video_members s;
    static constexpr uint32_t torso_word = 0;
    uint32_t head_word = 0;

    // Both lists in one memory, the head's after the torso's.
    explicit neck_scene(float head_bottom)
    {
        torso.quad({0.0f, 0.9f, 0.0f}, {0.1f, 0.2f, 0.0f}).end();
        head_word = uint32_t(torso.words.size());
        mesh head({0.0f, head_bottom - 2.0f, 0.0f}, {0.05f, 0.5f, 0.0f});
        head.end();
        torso.words.insert(torso.words.end(), head.words.begin(), head.words.end());
        s.torso_polygon[0] = 0x90000;
    }
    polygon_memory memory() const { return torso.memory(); }

    game::bk::head_shift walk(const game::bk::neck_switches& sw = {}, bool repeated = false)
    {
        game::bk::capture_player_camera(s, 0, memory(), torso_word, at({0, 0, 0}));
        game::bk::head_shift shift = game::bk::head_offset(s, 0, 0, memory(), head_word, 1.0f, 0.0f, at({0, 2, 0}));
        game::bk::fit_heads(s, sw, repeated, {});
        return shift;
    }
};

TEST(polygon_vertices, header_and_records_up_to_the_end_record)
{
    mesh m({1, 2, 3}, {4, 5, 6});
    m.quad({7, 8, 9}, {10, 11, 12}).end().quad({0, 0, 0}, {0, 0, 0});
    video_members s;
    const std::vector<vec3>& p = game::bk::polygon_vertices(s, m.memory(), 0);
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[3].x, 10.0f);
    EXPECT_EQ(p[3].z, 12.0f);
}

TEST(polygon_vertices, a_record_past_the_memory_end_is_left_out)
{
    mesh m({1, 2, 3}, {4, 5, 6});
    m.quad({7, 8, 9}, {10, 11, 12}).quad({13, 14, 15}, {16, 17, 18});
    video_members s;
    polygon_memory short_memory = m.memory();
    short_memory.words -= 1;  // the second record's last word lies outside
    EXPECT_EQ(game::bk::polygon_vertices(s, short_memory, 0).size(), 4u);
    // A list of the polygon RAM is kept apart from the ROM's at the same word.
    polygon_memory ram = m.memory();
    ram.ram = true;
    EXPECT_EQ(game::bk::polygon_vertices(s, ram, 0).size(), 6u);
}

TEST(neck_fit, gap_closes_by_a_third_each_walk)
{
    neck_scene n(1.0f);  // torso top 0.9: gap 1.0 - (0.9 - 0.05) = 0.15
    EXPECT_FALSE(n.walk().apply);
    EXPECT_NEAR(n.s.player_views[0].neck_offset, 0.0525f, 1e-6f);
    const game::bk::head_shift second = n.walk();
    EXPECT_TRUE(second.apply);
    EXPECT_NEAR(second.offset.y, -0.0525f, 1e-6f);
    EXPECT_NEAR(n.s.player_views[0].neck_offset, 0.086625f, 1e-6f);
    EXPECT_EQ(n.s.player_views[0].up_axis, 1);
    EXPECT_EQ(n.s.player_views[0].seen, 0);
}

TEST(neck_fit, a_gap_above_a_quarter_of_the_torso_is_ignored)
{
    neck_scene n(1.15f);  // gap 0.3
    n.s.player_views[0].neck_offset = 0.1f;
    n.walk();
    EXPECT_NEAR(n.s.player_views[0].neck_offset, 0.065f, 1e-6f);
}

TEST(neck_fit, switched_off_and_repeated_passes)
{
    neck_scene off(1.0f);
    game::bk::neck_switches no_fit;
    no_fit.no_fit = true;
    off.walk(no_fit);
    EXPECT_FALSE(off.walk(no_fit).apply);
    EXPECT_EQ(off.s.player_views[0].neck_offset, 0.0f);

    neck_scene repeat(1.0f);
    repeat.walk();
    repeat.walk({}, true);
    EXPECT_NEAR(repeat.s.player_views[0].neck_offset, 0.0525f, 1e-6f);
}

// The shift is along the torso's up axis in the view, taken back into the
// head object's own space.
TEST(neck_fit, offset_follows_the_head_objects_turn)
{
    neck_scene n(1.0f);
    n.walk();
    game::bk::capture_player_camera(n.s, 0, n.memory(), 0, at({0, 0, 0}));
    // The head object turned a quarter about x: its +z points down the view's y.
    const view_matrix turned{1, 0, 0, 0, 0, 1, 0, -1, 0, 0, 2, 0};
    const game::bk::head_shift shift = game::bk::head_offset(n.s, 0, 1, n.memory(), n.head_word, 1.0f, 0.0f, turned);
    ASSERT_TRUE(shift.apply);
    EXPECT_NEAR(shift.offset.x, 0.0f, 1e-6f);
    EXPECT_NEAR(shift.offset.y, 0.0f, 1e-6f);
    EXPECT_NEAR(shift.offset.z, 0.0525f, 1e-6f);
}

TEST(neck_fit, torso_capture_cleared_when_the_player_has_no_torso)
{
    neck_scene n(1.0f);
    n.s.torso_polygon[0] = 0;
    n.walk();
    EXPECT_EQ(n.s.player_views[0].captured, 0);
    EXPECT_EQ(n.s.player_views[0].neck_offset, 0.0f);
}

struct owner_case {
    const char* name;
    bool in0, in1, captured0, captured1;
    vec3 drawn_at;
    int last_owner;
    int expected, last_after;
};

class owner_table : public ::testing::TestWithParam<owner_case> {};

TEST_P(owner_table, decides)
{
    const owner_case& k = GetParam();
    video_members s;
    std::array<std::unordered_set<uint32_t>, 2> sets;
    if (k.in0)
        sets[0].insert(7);
    if (k.in1)
        sets[1].insert(7);
    s.player_views[0].captured = k.captured0;
    s.player_views[0].translation = {0, 0, 0};
    s.player_views[1].captured = k.captured1;
    s.player_views[1].translation = {10, 0, 0};
    s.last_owner = k.last_owner;
    EXPECT_EQ(game::bk::player_of_polygon(s, sets, 7, at(k.drawn_at)), k.expected);
    EXPECT_EQ(s.last_owner, k.last_after);
}

INSTANTIATE_TEST_SUITE_P(
    cases, owner_table,
    ::testing::Values(owner_case{"nobody", false, false, true, true, {0, 0, 0}, 1, -1, -1},
                      owner_case{"player_2_alone", false, true, false, false, {0, 0, 0}, -1, 1, 1},
                      owner_case{"both_one_capture_gives_player_1", true, true, false, true, {9, 0, 0}, -1, 0, -1},
                      owner_case{"both_nearer_player_2", true, true, true, true, {7, 0, 0}, -1, 1, -1},
                      // the last owner keeps it while the other is not four times nearer
                      owner_case{"last_owner_keeps", true, true, true, true, {6, 0, 0}, 0, 0, 0},
                      owner_case{"much_nearer_takes_it", true, true, true, true, {8, 0, 0}, 0, 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
