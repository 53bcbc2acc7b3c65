// The display-list walk: hooks and the processing switch, silent walks,
// overlay records, projections and shifted views, extra objects, replayed
// logic frames, blended replays (polygons swept past the eye, mixed
// lighting, extra, carried and reference objects at the blended pose), the
// line-of-sight test and the bound on a list without end.

#include "../scene_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using namespace render3d_test;

constexpr uint32_t texture0 = 0x40000;
constexpr uint32_t square = 0x100;  // a unit square facing the eye

class list_walk : public ::testing::Test {
protected:
    void SetUp() override
    {
        object_words o({0, 0, 0}, {0, 1, 0});
        o.polygon(quad_type | double_sided | link(2), {0, 0, -1}, {1, 0, 0}, {1, 1, 0}).end();
        put_rom(*s, square, o.words);
        s->texture_ram[0] = 1 | 1u << 10;
        s->palette_ram[4096 + 1] = rgb555(31, 0, 0);
        s->gameplay.list_begin = [this] { calls.push_back("begin"); };
        s->gameplay.list_end = [this] { calls.push_back("end"); };
        s->gameplay.remap_object = [this](uint32_t tag, uint32_t&, uint32_t& polygon, uint32_t&) {
            calls.push_back("object " + std::to_string(polygon) + " tag " + std::to_string(tag));
        };
    }
    list_builder start()
    {
        list_builder l = s.list();
        l.full_viewport().projection(100, 100);
        return l;
    }
    // A main walk into a picture at the native scale. The square at z = 10
    // covers 41 columns and, wound against the clock, 40 rows.
    bitmap_rgb32 walk(int mode = corvin::walk_main)
    {
        bitmap_rgb32 p(496, 384, 0xFF000000);
        s->begin_3d_frame(p);
        s->walk_display_list(p, {0, 495, 0, 383}, mode);
        return p;
    }
    static int drawn(const bitmap_rgb32& p)
    {
        return int(std::count(p.pixels.begin(), p.pixels.end(), ramp_colour(31, 0, 0, 63)));
    }
    scene_board s;
    std::vector<std::string> calls;
};

TEST_F(list_walk, hooks_run_around_live_walks_while_lists_are_processed)
{
    struct walk_case {
        const char* name;
        uint16_t control1;
        bool silent;
        bool hooks;
        bool draws;
    };
    const walk_case cases[] = {
        {"processed", 0x1F, false, true, true},
        {"processing_off", 0x1E, false, false, false},
        {"silent", 0x1F, true, false, false},
    };
    start().translation(0, 0, 10).object(texture0, square).end();
    for (const walk_case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        s->list_control[1] = c.control1;
        s->smooth_silent = c.silent;
        s->list_walked = false;
        const bitmap_rgb32 p = walk();
        EXPECT_TRUE(s->list_walked);
        const bool begun = !calls.empty() && calls.front() == "begin" && calls.back() == "end";
        EXPECT_EQ(begun, c.hooks);
        EXPECT_EQ(drawn(p) > 0, c.draws);
        EXPECT_EQ(s->quad_cursor, s->quad_batch_start);
        EXPECT_EQ(s->point_cursor, s->point_batch_start) << "a silent walk's points are dropped too";
    }
    s->smooth_silent = false;
}

TEST_F(list_walk, overlay_objects_are_only_noted_by_the_main_walk)
{
    start()
        .translation(0, 0, 10)
        .object(texture0, square)
        .translation(-2, 0, 10)
        .object(texture0, square, 0, 65)
        .end();
    for (bool free_camera : {false, true}) {
        SCOPED_TRACE(free_camera ? "free camera" : "game camera");
        s->free_camera.on = free_camera;
        s->overlay_seen = false;
        calls.clear();
        walk();
        EXPECT_EQ(s->overlay_seen, !free_camera);
        EXPECT_EQ(calls, (std::vector<std::string>{"begin", "object 256 tag 0", "end"}));
    }
    s->free_camera.on = false;
    calls.clear();
    const bitmap_rgb32 p = walk(corvin::walk_overlay);
    EXPECT_EQ(calls, (std::vector<std::string>{"begin", "object 256 tag 0", "end"})) << "record 1 is stepped over";
    EXPECT_EQ(drawn(p), 40 * 41);
    EXPECT_EQ(p.pix(192 - 20, 248 - 60), ramp_colour(31, 0, 0, 63)) << "the overlay object, left of the centre";
}

TEST_F(list_walk, views_take_the_last_projection_and_shifted_views_do_not_turn)
{
    s.video.viewport_shifts = {{405.0f, 59.0f, 1}};
    s->list_reference_on = true;
    // Ray-traced shadows on, as the racing host turns them on.
    s.video.ray_tracing_allowed = 1;
    s->rt_host_shadows = true;
    s->gameplay.remap_unlisted_object = [this](uint32_t, uint32_t&, uint32_t&, uint32_t&) { calls.push_back("turn"); };
    std::vector<bool> collecting;
    s->gameplay.object_effects_for = [&](uint32_t, uint32_t, uint32_t, uint32_t, const float*) {
        collecting.push_back(s->rt_collect);
        return game::object_effects{};
    };
    list_builder l = s.list();
    l.projection(25, 25).projection(100, 100).full_viewport().translation(0, 0, 10).object(texture0, square);
    l.viewport(405, 59, 0, 495, 0, 383).object(texture0, square).end();
    walk();
    EXPECT_EQ(s->view.proj_x, 400.0f) << "the second projection, re-applied by the viewport";
    EXPECT_EQ(calls, (std::vector<std::string>{"begin", "turn", "object 256 tag 0", "object 256 tag 0", "end"}));
    EXPECT_EQ(collecting, (std::vector<bool>{true, false}));
}

TEST_F(list_walk, extra_objects_follow_the_list_matrix_and_its_tag)
{
    // The list matrix turns a quarter about z and moves to z = 10; the extra
    // object moves one unit along its own x, which the turn makes y.
    list_builder l = start();
    const uint32_t matrix_word = l.at;
    l.matrix({0, 1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 10}).end();
    s->list_notes[0].tags.assign(0x8000, 0);
    s->list_notes[0].tags[matrix_word] = 77;
    game::extra_object e;
    e.texture = texture0;
    e.polygon = square;
    e.matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0};
    e.has_matrix = 1;
    game::extra_object tagged = e;
    tagged.tag = 5;
    tagged.has_matrix = 0;
    s->list_notes[0].extra_objects[matrix_word] = {e, tagged};

    s->begin_3d_frame(s->screen);
    s->keep_batches = true;
    s->walk_display_list(s->screen, {0, 0, 0, 0}, corvin::walk_main);
    EXPECT_EQ(calls, (std::vector<std::string>{"begin", "object 256 tag 77", "object 256 tag 5", "end"}));
    ASSERT_EQ(s.decoded().size(), 2u);
    const corvin::point_t& first = *s.decoded()[0].corners[1];  // P0: the object's origin
    EXPECT_EQ(first.x, 0.0f);
    EXPECT_EQ(first.y, 1.0f);
    EXPECT_EQ(first.z, 10.0f);
    EXPECT_EQ(s.decoded()[1].corners[1]->y, 0.0f);
    EXPECT_EQ(s->view.matrix[10], 0.0f) << "the list matrix is restored";

    calls.clear();
    walk(corvin::walk_overlay);
    EXPECT_EQ(calls, (std::vector<std::string>{"begin", "end"})) << "the overlay walk draws no extra objects";
}

TEST_F(list_walk, a_replay_walks_the_captured_list_with_the_captured_objects)
{
    // The captured list draws two objects under two matrix records, then
    // uploads a word of texture RAM and a light; the live bank differs.
    corvin::logic_frame frame;
    list_builder l = start();
    l.translation(0, 0, 10).object(texture0, square).translation(0, 0, 20).object(texture0, square);
    l.u32(4).u32(0x40010).u32(0).u32(0x1234);
    l.light(3, 0x00FF00).end();
    frame.list = s->list_banks[0];
    s.list().translation(0, 0, 10).object(texture0, square + 1).end();

    corvin::frame_object a;
    a.tag = 11;
    corvin::frame_object b;
    b.tag = 22;
    b.separate = 1;
    b.matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1, 3, 0, 10};
    b.requests = {{texture0, square, 0}};
    frame.objects = {a, b};
    s->replay_frame = &frame;
    s->smooth_replay = true;
    walk();
    s->smooth_replay = false;
    EXPECT_EQ(calls, (std::vector<std::string>{"begin", "object 256 tag 11", "object 256 tag 22", "object 256 tag 22",
                                               "end"}));
    EXPECT_EQ(s->texture_ram[0x10], 0) << "texture uploads are not repeated by a replay";
    EXPECT_EQ(s->view.lights[3].ambient, 1.0f) << "light uploads are";
}

TEST_F(list_walk, a_silent_walk_notes_when_a_polygon_blocks_the_line_of_sight)
{
    // The captured object stands at z = 10; the sight pose puts the other
    // frame's eye behind it (z = 20 in view space) or before it (z = 5).
    struct sight_case {
        const char* name;
        float eye_z;
        bool blocked;
    };
    const sight_case cases[] = {{"eye_behind_the_square", 20, true}, {"eye_in_front", 5, false}};
    for (const sight_case& c : cases) {
        SCOPED_TRACE(c.name);
        corvin::logic_frame frame;
        start().translation(0, 0, 10).object(texture0, square).end();
        frame.list = s->list_banks[0];
        corvin::frame_object o;
        o.matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 10};
        // Its eye in model space: R^-1 (-t) = (0.5, 0.5, 10 - eye_z).
        o.sight_pose = {1, 0, 0, 0, 1, 0, 0, 0, 1, -0.5f, -0.5f, 10 - c.eye_z};
        frame.objects = {o};
        s->replay_frame = &frame;
        s->smooth_replay = true;
        s->smooth_silent = true;
        s->occlusion_seen = false;
        walk();
        s->smooth_replay = false;
        s->smooth_silent = false;
        EXPECT_EQ(s->occlusion_seen, c.blocked);
    }
}

// A blended replay: the list draws the square under one matrix record at
// z = 10 (the blend numbers its object 1), the blend puts it at `drawn` and
// pairs it with the poses it went from and to.
class blended_walk : public list_walk {
protected:
    using pose = std::array<float, 12>;
    static pose at(float x, float y, float z) { return {1, 0, 0, 0, 1, 0, 0, 0, 1, x, y, z}; }

    void replay(std::vector<corvin::frame_object> objects, uint32_t texture = texture0)
    {
        start().light_vector(0, 0, -1).translation(0, 0, 10).object(texture, square).end();
        frame.list = s->list_banks[0];
        objects.front().matrix = at(0, 0, 10);
        frame.objects = std::move(objects);
        s->replay_frame = &frame;
        s->smooth_replay = true;
        s->blend_active = true;
    }
    // Object k of the blend drawn at `drawn`, going from `from` to `to`.
    void blend(std::size_t k, const pose& drawn, const pose& from, const pose& to,
               const std::array<float, 4>& from_light = {})
    {
        smoothing::blend_state& b = s->smooth_blend;
        const std::size_t n = std::max(b.blended.size(), k + 1);
        b.blended.resize(n);
        b.blended_poses.resize(n);
        b.from_poses.resize(n);
        b.to_poses.resize(n);
        b.from_lights.resize(n);
        b.blended[k] = 1;
        b.blended_poses[k] = drawn;
        b.from_poses[k] = from;
        b.to_poses[k] = to;
        b.from_lights[k] = from_light;
        b.blend_weight = 0.5;
    }
    void TearDown() override
    {
        s->smooth_replay = false;
        s->blend_active = false;
        s->replay_frame = nullptr;
    }
    corvin::logic_frame frame;
};

TEST_F(blended_walk, a_polygon_swept_past_the_eye_between_the_frames_is_left_out)
{
    // The square is drawn at z = 10 in every case; only where the blend
    // started differs.
    struct sweep_case {
        const char* name;
        pose from, to;
        bool drawn;
    };
    const sweep_case cases[] = {
        {"came_from_behind_the_eye", at(0, 0, -10), at(0, 0, 10), false},
        {"came_from_the_same_side", at(0, 0, 5), at(0, 0, 10), true},
        // It crossed the eye's plane far to the side: the move is small
        // beside the crossing's distance from the eye.
        {"crossed_far_beside_the_eye", at(50, 0, -0.2f), at(50, 0, 0.2f), true},
        // Across the eye, but by less than the polygon's own size.
        {"a_sweep_shorter_than_the_polygon", at(0, 0, -0.3f), at(0, 0, 0.3f), true},
    };
    for (const sweep_case& c : cases) {
        SCOPED_TRACE(c.name);
        replay({corvin::frame_object{}});
        blend(1, at(0, 0, 10), c.from, c.to);
        EXPECT_EQ(drawn(walk()), c.drawn ? 40 * 41 : 0);
    }
}

TEST_F(blended_walk, a_blended_colour_mixes_the_lighting_of_both_frames)
{
    // A lit colour (no full brightness): ambient 0.25 and diffuse 0.25
    // give intensity 31 facing the light and 15 side on.
    s->texture_ram[1] = 1;
    s->view.lights[0] = {0.25f, 0.25f, 0.0f, 0};
    const pose side_on{0, 0, -1, 0, 1, 0, 1, 0, 0, 0, 0, 10};  // a quarter turn about y
    struct light_case {
        const char* name;
        pose from;
        std::array<float, 4> from_light;
        int from_intensity;
    };
    const light_case cases[] = {
        {"turned_in_the_earlier_frame", side_on, {}, 15},
        {"lit_from_the_side_in_the_earlier_frame", at(0, 0, 10), {1, 0, 0, 1}, 15},
        {"the_same_in_both", at(0, 0, 10), {}, 31},
    };
    const uint32_t facing = ramp_colour(31, 0, 0, 31);
    for (const light_case& c : cases) {
        SCOPED_TRACE(c.name);
        replay({corvin::frame_object{}}, texture0 + 1);
        blend(1, at(0, 0, 10), c.from, at(0, 0, 10), c.from_light);
        const uint32_t earlier = ramp_colour(31, 0, 0, c.from_intensity);
        uint32_t mixed = 0;
        for (int shift : {16, 8, 0}) {
            const int e = int(earlier >> shift & 0xFF), f = int(facing >> shift & 0xFF);
            mixed |= uint32_t(std::lround(e + (f - e) * 0.5)) << shift;
        }
        const bitmap_rgb32 p = walk();
        EXPECT_EQ(std::count(p.pixels.begin(), p.pixels.end(), mixed), 40 * 41);
    }
}

TEST_F(blended_walk, extra_objects_and_carried_objects_follow_the_blended_pose)
{
    // The extra object sits one unit along the object's x; the carried
    // object (no matrix record of its own) was captured at x = 3.
    game::extra_object e;
    e.texture = texture0;
    e.polygon = square;
    e.matrix = at(1, 0, 0);
    e.has_matrix = 1;
    corvin::frame_object listed;
    listed.extra_objects = {e};
    corvin::frame_object carried;
    carried.separate = 1;
    carried.matrix = at(3, 0, 10);
    carried.requests = {{texture0, square, 0}};
    struct follow_case {
        const char* name;
        bool blended;
        float y;        // of the listed object and its extra
        float carried_x;
    };
    const follow_case cases[] = {{"blended", true, 2, -3}, {"captured", false, 0, 3}};
    for (const follow_case& c : cases) {
        SCOPED_TRACE(c.name);
        s->smooth_blend = {};
        replay({listed, carried});
        if (c.blended) {
            blend(1, at(0, 2, 10), at(0, 0, 10), at(0, 0, 10));
            blend(2, at(-3, 0, 10), at(3, 0, 10), at(3, 0, 10));
        }
        s.decode_only();
        const std::vector<corvin::quad_t> q = s.decoded();
        ASSERT_EQ(q.size(), 3u);
        // P0, the second corner, is each object's origin. The matrix
        // record draws its extra object before the object command.
        EXPECT_EQ(q[0].corners[1]->x, 1.0f);
        EXPECT_EQ(q[0].corners[1]->y, c.y) << "the extra object";
        EXPECT_EQ(q[1].corners[1]->y, c.y);
        EXPECT_EQ(q[2].corners[1]->x, c.carried_x) << "the carried object";
    }
}

TEST_F(blended_walk, the_list_reference_takes_the_blended_pose_of_its_object)
{
    // The reference object is captured with its y axis tilted toward z.
    corvin::frame_object o;
    o.reference = 1;
    s->list_reference_on = true;
    for (bool blended : {false, true}) {
        SCOPED_TRACE(blended ? "blended" : "captured");
        s->smooth_blend = {};
        replay({o});
        frame.objects[0].matrix = {1, 0, 0, 0, 3, 4, 0, -4, 3, 0, 0, 10};
        if (blended)
            blend(1, at(2, 1, 8), at(0, 0, 10), at(0, 0, 10));
        s.decode_only();
        EXPECT_EQ(s->reference_point, (std::array<float, 3>{blended ? 2.0f : 0.0f, blended ? 1.0f : 0.0f,
                                                            blended ? 8.0f : 10.0f}));
        EXPECT_EQ(s->reference_axis, (std::array<float, 3>{0.0f, blended ? 1.0f : 0.6f, blended ? 0.0f : 0.8f}));
    }
    s->list_reference_on = false;
}

TEST_F(list_walk, a_list_without_an_end_stops_after_one_pass_of_its_bank)
{
    std::fill(s->list_banks[0].begin(), s->list_banks[0].end(), uint16_t(0));
    start().translation(0, 0, 10).object(texture0, square);
    const bitmap_rgb32 p = walk();
    EXPECT_EQ(calls, (std::vector<std::string>{"begin", "object 256 tag 0", "end"}));
    EXPECT_EQ(drawn(p), 40 * 41);
}

TEST(sight, the_segment_to_the_eye_crosses_a_quad_only_inside_its_edges)
{
    corvin::point_t c[4];
    const float xy[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int k = 0; k < 4; ++k) {
        c[k].x = xy[k][0];
        c[k].y = xy[k][1];
        c[k].z = 10;
    }
    struct crossing_case {
        const char* name;
        std::array<float, 3> q;
        bool crosses;
    };
    const crossing_case cases[] = {
        {"straight_behind", {0, 0, 20}, true},
        {"behind_but_beside", {3, 0, 20}, false},
        {"in_front", {0, 0, 5}, false},
        {"behind_at_an_angle", {1.6f, -1.6f, 20}, true},
    };
    for (const crossing_case& x : cases) {
        EXPECT_EQ(corvin::sight_crosses_quad(x.q, {&c[0], &c[1], &c[2], &c[3]}), x.crosses) << x.name;
        EXPECT_EQ(corvin::sight_crosses_quad(x.q, {&c[3], &c[2], &c[1], &c[0]}), x.crosses) << x.name << " reversed";
    }
}

}  // namespace
