// Seams of blended pictures: the open edges of hand-built objects (shared,
// short, covered and sloping edges), the pairing of seam records into the
// quads that close a step (colour side, same object, distances, the nearer
// pairing, the eye's side, behind the eye, nearly upright edges), and the
// walk: two level road objects a step apart in a blended picture give one
// seam quad, and none outside one.

#include "core/render3d/seams.h"
#include "../scene_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace {

using namespace render3d_test;
using render3d::seam_edge;
using render3d::seam_record;

constexpr uint32_t texture0 = 0x40000;
constexpr uint16_t bright = 1u << 10;  // colour word: full brightness
const vec3 down{0, -1, 0};             // the road normal of these objects

// A level square from (x0, z0) to (x1, z1) at height y, as its own face.
std::array<vec3, 4> square(float x0, float z0, float x1, float z1, float y = 0)
{
    return {vec3{x0, y, z0}, vec3{x1, y, z0}, vec3{x1, y, z1}, vec3{x0, y, z1}};
}

std::vector<seam_edge> open_edges(const object_words& o, uint32_t limit = 0)
{
    return render3d::find_open_edges(o.words.data(), 0, o.words.size(), limit);
}

// The ends of an open edge, either way round.
bool joins(const seam_edge& e, const vec3& p, const vec3& q)
{
    return (e.a == p && e.b == q) || (e.a == q && e.b == p);
}

TEST(seam_edges, a_level_square_keeps_its_four_borders_with_centroid_unit_normal_and_number)
{
    object_words o({0, 0, 0}, {0, 0, 0});
    o.face(quad_type, {0, -5, 0}, square(0, 0, 10, 10)).end();
    const std::vector<seam_edge> e = open_edges(o);
    const std::array<vec3, 4> c = square(0, 0, 10, 10);
    ASSERT_EQ(e.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_TRUE(joins(e[k], c[k], c[(k + 1) % 4])) << "edge " << k;
        EXPECT_EQ(e[k].centre, (std::array<float, 3>{5, 0, 5}));
        EXPECT_EQ(e[k].normal, (std::array<float, 3>{0, -1, 0}));
        EXPECT_EQ(e[k].polygon, 1) << "the face is the object's second record";
    }
}

TEST(seam_edges, shared_short_sloping_and_covered_edges_are_not_open)
{
    struct scene {
        const char* name;
        std::vector<std::array<vec3, 4>> faces;
        std::vector<vec3> normals;  // one per face
        std::vector<std::array<vec3, 2>> open;  // the open edges expected
    };
    const std::vector<scene> scenes = {
        {"two squares sharing a border (ends 1.5 apart)",
         {square(0, 0, 10, 10), square(11.5f, 0, 20, 10)},
         {down, down},
         {}},
        {"a trapezoid whose short side is 1.5 long", {{vec3{0, 0, 0}, {10, 0, 0}, {10, 0, 1.5f}, {0, 0, 10}}}, {down}, {}},
        {"a wall", {{vec3{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}}, {{0, 0, -1}}, {}},
        {"a kerb along part of a border",
         {square(0, 0, 20, 10), square(1, 10, 8, 11.5f, 0.5f)},
         {down, down},
         {}},
    };
    // The borders each scene must leave open, and must not.
    const std::vector<std::vector<std::array<vec3, 2>>> open = {
        {{vec3{0, 0, 0}, {10, 0, 0}}, {vec3{11.5f, 0, 0}, {20, 0, 0}}, {vec3{20, 0, 0}, {20, 0, 10}},
         {vec3{0, 0, 10}, {0, 0, 0}}},
        {{vec3{0, 0, 0}, {10, 0, 0}}, {vec3{0, 0, 10}, {0, 0, 0}}},
        {},
        // The border under the kerb is open only beyond it: from x = 8 on,
        // and the stretch before x = 1 is too short.
        {{vec3{20, 0, 10}, {8, 0, 10}}, {vec3{0, 0, 0}, {20, 0, 0}}},
    };
    const std::vector<std::vector<std::array<vec3, 2>>> closed = {
        {{vec3{10, 0, 0}, {10, 0, 10}}, {vec3{11.5f, 0, 0}, {11.5f, 0, 10}}},
        {{vec3{10, 0, 1.5f}, {10, 0, 0}}},
        {},
        {{vec3{20, 0, 10}, {0, 0, 10}}, {vec3{1, 0, 10}, {0, 0, 10}}},
    };
    for (std::size_t s = 0; s < scenes.size(); ++s) {
        object_words o({0, 0, 0}, {0, 0, 0});
        for (std::size_t f = 0; f < scenes[s].faces.size(); ++f)
            o.face(quad_type, scenes[s].normals[f], scenes[s].faces[f]);
        o.end();
        const std::vector<seam_edge> e = open_edges(o);
        if (open[s].empty() && closed[s].empty()) {
            EXPECT_TRUE(e.empty()) << scenes[s].name;
        }
        for (const auto& [p, q] : open[s])
            EXPECT_EQ(std::count_if(e.begin(), e.end(), [&](const seam_edge& x) { return joins(x, p, q); }), 1)
                << scenes[s].name << ": open from " << p[0] << "," << p[2];
        for (const auto& [p, q] : closed[s])
            EXPECT_EQ(std::count_if(e.begin(), e.end(), [&](const seam_edge& x) { return joins(x, p, q); }), 0)
                << scenes[s].name << ": closed from " << p[0] << "," << p[2];
    }
}

TEST(seam_edges, the_polygon_limit_and_the_data_end_bound_the_walk)
{
    object_words o({0, 0, 0}, {0, 0, 0});
    o.face(quad_type, down, square(0, 0, 10, 10)).face(quad_type, down, square(50, 0, 60, 10)).end();
    EXPECT_EQ(open_edges(o).size(), 8u);
    EXPECT_EQ(open_edges(o, 2).size(), 4u) << "two records: the first face only";
    // Cut inside the second face's drawing record: it is not read.
    EXPECT_EQ(render3d::find_open_edges(o.words.data(), 0, 6 + 35, 0).size(), 4u);
    EXPECT_TRUE(render3d::find_open_edges(o.words.data(), 0, 5, 0).empty()) << "no room for the vertices";
}

// Seam records straight into the board: a step of 4 between the far border
// of a near road (lower, record j) and the near border of a far road (upper,
// record k), both of width 2, seen from the eye at the origin.
class seam_pairing : public ::testing::Test {
protected:
    void SetUp() override
    {
        list_builder l = s.list();
        l.full_viewport().projection(100, 100).end();
        s.decode_only();
        s->keep_batches = true;
    }
    static seam_record record(const vec3& a, const vec3& b, const vec3& centre, int64_t colour, uint32_t serial)
    {
        seam_record r;
        r.a = a;
        r.b = b;
        r.centre = centre;
        r.direction = {0, 1, 0};
        r.width = 2;
        r.colour = colour;
        r.serial = serial;
        return r;
    }
    static seam_record near_road() { return record({-10, -9, 50}, {10, -9, 50}, {0, -9, 40}, 0x112233, 1); }
    static seam_record far_road() { return record({10, -5, 50}, {-10, -5, 50}, {0, -5, 60}, 0x445566, 2); }
    std::vector<corvin::quad_t> build(const std::vector<seam_record>& records)
    {
        corvin::quad_t* const first = s->quad_cursor;
        s->pending_seams = records;
        s->build_seams();
        EXPECT_TRUE(s->pending_seams.empty());
        return {first, s->quad_cursor};
    }
    scene_board s;
};

std::vector<vec3> corners_of(const corvin::quad_t& q)
{
    std::vector<vec3> c;
    for (const corvin::point_t* p : q.corners)
        c.push_back({p->x, p->y, p->z});
    return c;
}

TEST_F(seam_pairing, a_step_between_two_objects_closes_with_one_quad_behind_everything)
{
    const std::vector<corvin::quad_t> q = build({near_road(), far_road()});
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(corners_of(q[0]), (std::vector<vec3>{{-10, -9, 50}, {10, -9, 50}, {10, -5, 50}, {-10, -5, 50}}));
    EXPECT_EQ(q[0].colour, 0x112233u) << "the record on the positive side of the step: the lower, near one";
    EXPECT_EQ(q[0].depth, std::numeric_limits<float>::max());
    EXPECT_EQ(q[0].object, 0u);
    EXPECT_EQ(q[0].receiver, -1);
    EXPECT_EQ(q[0].late, 0);
    // Projected like any corner: x 400 x / z about the centre column.
    EXPECT_EQ(q[0].corners[0]->screen_x, 248 - 80);
    EXPECT_EQ(q[0].corners[2]->screen_y, 192 + 40);
}

TEST_F(seam_pairing, rules_on_colour_objects_distances_and_sides)
{
    struct change {
        const char* name;
        void (*apply)(seam_record& j, seam_record& k);
        std::optional<uint32_t> colour;  // the seam's, none when no seam
    };
    const change changes[] = {
        {"as built", [](seam_record&, seam_record&) {}, 0x112233},
        {"the positive side not drawn: the other's colour", [](seam_record& j, seam_record&) { j.colour = -1; },
         0x445566},
        {"neither drawn", [](seam_record& j, seam_record& k) { j.colour = k.colour = -1; }, std::nullopt},
        {"one object", [](seam_record& j, seam_record& k) { k.serial = j.serial; }, std::nullopt},
        {"a step no higher than the width", [](seam_record&, seam_record& k) { k.a[1] = k.b[1] = -7.5f; },
         std::nullopt},
        {"the other border 3 away across", [](seam_record&, seam_record& k) { k.a[2] = k.b[2] = 53; }, std::nullopt},
        {"overlapping by 1.5", [](seam_record&, seam_record& k) { k.a[0] = 11.0f; k.b[0] = 8.5f; }, std::nullopt},
        {"directions 3 degrees apart", [](seam_record&, seam_record& k) { k.direction = {0, 0.99863f, 0.05234f}; },
         std::nullopt},
        {"wider than its edge is long", [](seam_record& j, seam_record&) { j.width = 21; }, std::nullopt},
        {"an edge along its own direction", [](seam_record& j, seam_record&) { j.b = {-10, 2, 50}; }, std::nullopt},
        {"the eye on the far side of the step", [](seam_record& j, seam_record&) { j.centre = {0, -9, 60}; },
         std::nullopt},
        {"the marked object's colour side is late", [](seam_record& j, seam_record&) { j.late = 1; }, 0x112233},
    };
    for (const change& c : changes) {
        seam_record j = near_road(), k = far_road();
        c.apply(j, k);
        const std::vector<corvin::quad_t> q = build({j, k});
        ASSERT_EQ(q.size(), c.colour ? 1u : 0u) << c.name;
        if (c.colour) {
            EXPECT_EQ(q[0].colour, *c.colour) << c.name;
            EXPECT_EQ(q[0].late, j.late) << c.name;
        }
    }
}

TEST_F(seam_pairing, a_nearer_border_on_the_same_side_takes_the_overlap)
{
    seam_record nearer = far_road();
    nearer.a = {10, -6, 50};
    nearer.b = {0, -6, 50};
    nearer.serial = 3;
    const std::vector<corvin::quad_t> q = build({near_road(), far_road(), nearer});
    // The near road pairs with both; the farther step overlaps the nearer
    // one and goes whole. The nearer border and the far road are only 1
    // apart, less than their width.
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(corners_of(q[0]), (std::vector<vec3>{{0, -9, 50}, {10, -9, 50}, {10, -6, 50}, {0, -6, 50}}));
}

TEST_F(seam_pairing, a_step_behind_the_eye_is_dropped_and_gives_its_points_back)
{
    seam_record j = near_road(), k = far_road();
    for (seam_record* r : {&j, &k}) {
        r->a[2] = r->b[2] = -50;
        r->centre[2] = -r->centre[2];
    }
    corvin::point_t* const points = s->point_cursor;
    EXPECT_TRUE(build({j, k}).empty());
    EXPECT_EQ(s->point_cursor, points);
}

TEST_F(seam_pairing, nearly_upright_borders_meet_whichever_way_they_were_flipped)
{
    // Borders running away from the eye, 0.003 off upright in the plane of
    // the step, one each way: only the reversed entry brings them together.
    seam_record j = record({5, -9, 30}, {5.06f, -9, 50}, {-5, -9, 40}, 0x112233, 1);
    seam_record k = record({5, -5, 50}, {5.06f, -5, 30}, {15, -5, 40}, 0x445566, 2);
    const std::vector<corvin::quad_t> q = build({j, k});
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].colour, 0x112233u);
}

// The walk of a blended picture: two level road squares in the polygons
// ROM, the far one drawn `step` higher than the near one, either as two
// objects or as one.
struct road_scene {
    scene_board s;

    road_scene()
    {
        s->texture_ram[1] = bright | 1;
        s->texture_ram[2] = bright | 2;
        s->palette_ram[4096 + 1] = rgb555(31, 0, 0);
        s->palette_ram[4096 + 2] = rgb555(0, 31, 0);
        s.video.interpolated_polygon_ranges = {game::address_range{0x100, 0x300}, game::address_range{}};
        s->blend_active = true;
        s->blend_weight = 0.5f;
        s->smooth_replay = true;
    }
    // The quads that sort behind everything: the seams.
    std::vector<corvin::quad_t> seams(float step, bool one_object = false)
    {
        list_builder l = s.list();
        l.full_viewport().projection(100, 100).translation(0, -9, 0);
        if (one_object) {
            object_words o({0, 0, 0}, {0, 0, 0});
            o.face(quad_type | double_sided, down, square(-10, 30, 10, 50));
            o.face(quad_type | double_sided, down, square(-10, 50, 10, 70, step)).end();
            put_rom(*s, 0x100, o.words);
            l.object(texture0 + 1, 0x100).end();
        } else {
            object_words near_road({0, 0, 0}, {0, 0, 0}), far_road({0, 0, 0}, {0, 0, 0});
            near_road.face(quad_type | double_sided, down, square(-10, 30, 10, 50)).end();
            far_road.face(quad_type | double_sided, down, square(-10, 50, 10, 70)).end();
            put_rom(*s, 0x100, near_road.words);
            put_rom(*s, 0x200, far_road.words);
            l.object(texture0 + 1, 0x100).translation(0, -9 + step, 0).object(texture0 + 2, 0x200).end();
        }
        s.decode_only();
        std::vector<corvin::quad_t> out;
        for (const corvin::quad_t& q : s.decoded())
            if (q.depth == std::numeric_limits<float>::max())
                out.push_back(q);
        return out;
    }
};

TEST(seam_walk, two_level_road_objects_a_step_apart_give_one_seam_quad)
{
    road_scene r;
    const std::vector<corvin::quad_t> q = r.seams(4);
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].colour, ramp_colour(31, 0, 0, 63)) << "the near road's colour";
    std::vector<vec3> c = corners_of(q[0]);
    std::sort(c.begin(), c.end());
    EXPECT_EQ(c, (std::vector<vec3>{{-10, -9, 50}, {-10, -5, 50}, {10, -9, 50}, {10, -5, 50}}));
    EXPECT_EQ(r.s->seam_edges.size(), 2u);
    EXPECT_EQ(r.s->seam_edges.at(0x100).size(), 4u);
    EXPECT_TRUE(r.s->pending_seams.empty());
}

TEST(seam_walk, no_seam_without_a_blend_an_interpolated_object_or_a_step)
{
    struct scene {
        const char* name;
        void (*set)(corvin& b, game::video_profile& v);
        float step;
        bool one_object;
        bool records;  // seam records are made at all
    };
    const scene scenes[] = {
        {"a logic frame", [](corvin& b, game::video_profile&) { b.blend_active = false; }, 4, false, false},
        {"blend weight 1", [](corvin& b, game::video_profile&) { b.blend_weight = 1.0f; }, 4, false, false},
        {"a silent walk", [](corvin& b, game::video_profile&) { b.smooth_silent = true; }, 4, false, false},
        {"outside the game's ranges",
         [](corvin&, game::video_profile& v) { v.interpolated_polygon_ranges[0].end = 0x100; }, 4, false, false},
        {"listed objects", [](corvin&, game::video_profile& v) { v.listed_objects = {0x100, 0x200}; }, 4, false,
         false},
        {"not a replay walk", [](corvin& b, game::video_profile&) { b.smooth_replay = false; }, 4, false, true},
        {"one object", [](corvin&, game::video_profile&) {}, 4, true, true},
        {"a step of 1.5", [](corvin&, game::video_profile&) {}, 1.5f, false, true},
    };
    for (const scene& sc : scenes) {
        road_scene r;
        sc.set(*r.s, r.s.video);
        EXPECT_TRUE(r.seams(sc.step, sc.one_object).empty()) << sc.name;
        EXPECT_EQ(r.s->object_serial != 0, sc.records) << sc.name;
        EXPECT_TRUE(r.s->pending_seams.empty()) << sc.name;
    }
}

}  // namespace
