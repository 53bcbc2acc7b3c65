// The ray tracer on its own: the hierarchy's shape for small spans, the
// parallel build against the serial one, both queries against a brute-force
// loop over seeded random triangles, refits, the slab test's parallel axes,
// receivers, lamps, the colour operations and the GPU record layouts.

#include "core/render3d/raytrace/raytrace.h"
#include "core/workers/row_pool.h"

#include <glm/geometric.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <random>

namespace {

using namespace corvin_raytrace;
using v3 = std::array<float, 3>;

// The GPU kernels read these offsets.
static_assert(offsetof(node, count) == 28 && offsetof(node, right) == 36);
static_assert(offsetof(gpu_triangle, p1) == 12 && offsetof(gpu_triangle, id) == 36 && offsetof(gpu_triangle, bits) == 40);
// Nine floats of corners take the first 36 bytes; the screen corner and its two edges follow as
// pairs of floats.
static_assert(offsetof(gpu_receiver_triangle, s0) == 36 && offsetof(gpu_receiver_triangle, e2) == 52 &&
              offsetof(gpu_receiver_triangle, n) == 60 && offsetof(gpu_receiver_triangle, inverse_area) == 72);
// Two 76-byte triangles come first, which puts id at 152. A field added to the triangle record
// moves everything after it.
static_assert(offsetof(gpu_receiver, triangles) == 0 && sizeof(gpu_receiver_triangle) == 76 &&
              offsetof(gpu_receiver, id) == 152 && offsetof(gpu_receiver, batch) == 156 &&
              offsetof(gpu_receiver, mode) == 160 && offsetof(gpu_receiver, mirror) == 164);
static_assert(offsetof(gpu_batch_rt, first_node) == 12 && offsetof(gpu_batch_rt, first_triangle) == 16 &&
              offsetof(gpu_batch_rt, node_count) == 20 && offsetof(gpu_batch_rt, lamp_count) == 24 &&
              offsetof(gpu_batch_rt, lamps) == 28);
// The brace initialisers in the glow test depend on this order too: x, y, z, owner, intensity.
static_assert(offsetof(lamp, owner) == 12 && offsetof(lamp, intensity) == 16);
static_assert(offsetof(hit, id) == 4 && offsetof(hit, colour) == 8 && offsetof(hit, hit) == 12);

// The flags and lamp fields keep their defaults; tests that need them set them on the result.
triangle tri(v3 a, v3 b, v3 c, int32_t id = 0, uint32_t colour = 0)
{
    triangle t;
    t.p0 = a;
    t.p1 = b;
    t.p2 = c;
    t.id = id;
    t.colour = colour;
    return t;
}

// Small triangles scattered through a box, each its own id.
std::vector<triangle> random_triangles(std::size_t n, uint32_t seed, float spread = 50.0f)
{
    // A fixed seed makes repeated calls in one run return the same scene, so builds can be
    // compared with each other.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> at(-spread, spread), d(-2.0f, 2.0f);
    std::vector<triangle> out;
    for (std::size_t i = 0; i < n; ++i) {
        // The shift in z puts centres between 10 and 110 for the default spread, so with corners
        // at most 2 away each triangle is in front of an eye at the origin.
        const v3 c{at(rng), at(rng), at(rng) + spread + 10.0f};
        triangle t = tri({c[0] + d(rng), c[1] + d(rng), c[2] + d(rng)}, {c[0] + d(rng), c[1] + d(rng), c[2] + d(rng)},
                         {c[0] + d(rng), c[1] + d(rng), c[2] + d(rng)}, int32_t(i), uint32_t(rng() & 0xFFFFFF));
        // The periods 7 and 3 overlap at multiples of 21, so a scene of 20 already has triangles
        // with both flags (number 0), with either one and with neither.
        t.no_shadow = i % 7 == 0;
        t.one_sided = i % 3 == 0;
        out.push_back(t);
    }
    return out;
}

// Compares bytes, so slots the tree does not reach must match as well, and even 0.0 and -0.0 would
// differ. The sizes are checked first so that memcmp stays inside both arrays.
bool same_nodes(const bvh& a, const bvh& b)
{
    return a.nodes().size() == b.nodes().size() &&
           std::memcmp(a.nodes().data(), b.nodes().data(), a.nodes().size() * sizeof(node)) == 0 &&
           a.order() == b.order();
}

TEST(raytrace_bvh, node_arrays_for_8_9_and_17_triangles)
{
    struct expect {
        std::size_t triangles, nodes;
        std::vector<uint32_t> leaf_counts;  // per slot, 0 for interior or unused
    };
    // Eight triangles fit in one leaf. Nine split 4 | 5 into slots 1 and 2; seventeen split 8 | 9,
    // and the nine again 4 | 5 into slots 5 and 6.
    for (const expect& e : {expect{8, 1, {8}}, expect{9, 3, {0, 4, 5}}, expect{17, 7, {0, 8, 0, 0, 0, 4, 5}}}) {
        SCOPED_TRACE(e.triangles);
        const std::vector<triangle> scene = random_triangles(e.triangles, 5);
        const bvh h(scene, nullptr);
        // A wrong size has to stop the test here, because the loop below indexes by the expected
        // count.
        ASSERT_EQ(h.nodes().size(), e.nodes);
        for (std::size_t i = 0; i < e.nodes; ++i)
            EXPECT_EQ(h.nodes()[i].count, e.leaf_counts[i]) << "slot " << i;
        if (e.triangles == 17) {
            // The root splits 8 | 9: the left leaf sits at slot 1, slots 3
            // and 4 below it are never reached and stay zero.
            for (std::size_t unused : {3, 4}) {
                const node zero{};
                EXPECT_EQ(std::memcmp(&h.nodes()[unused], &zero, sizeof(node)), 0) << unused;
            }
        }
        // Every leaf's box holds its triangles' corners.
        for (const node& n : h.nodes())
            for (uint32_t i = n.first; i < n.first + n.count; ++i)
                for (const v3* p : {&h.kept()[h.order()[i]].p0, &h.kept()[h.order()[i]].p1, &h.kept()[h.order()[i]].p2})
                    for (std::size_t a = 0; a < 3; ++a)
                        EXPECT_TRUE(n.box_min[a] <= (*p)[a] && (*p)[a] <= n.box_max[a]);
    }
}

TEST(raytrace_bvh, the_17_triangle_tree_puts_8_left_and_9_right_by_median)
{
    // Triangles along x at x = 0..16: the lower half by centroid goes left.
    std::vector<triangle> scene;
    // Added from the far end backwards, so the build has to order the triangles by centroid;
    // splitting the input as it comes would put the high x on the left.
    for (int i = 16; i >= 0; --i)
        scene.push_back(tri({float(i), 0, 5}, {float(i) + 0.5f, 0, 5}, {float(i), 0.5f, 5}, i));
    const bvh h(scene, nullptr);
    ASSERT_EQ(h.nodes().size(), 7u);
    EXPECT_EQ(h.nodes()[0].left, 1u);
    EXPECT_EQ(h.nodes()[1].count, 8u);
    // The left leaf holds x = 0 to 7, and the triangle at 7 reaches half a unit further. The right
    // side starts at 8, so the boxes do not overlap.
    EXPECT_EQ(h.nodes()[1].box_max[0], 7.5f);
    EXPECT_EQ(h.nodes()[2].left, 5u);
    EXPECT_EQ(h.nodes()[2].box_min[0], 8.0f);
}

TEST(raytrace_bvh, unusable_triangles_stay_out_and_empty_spans_answer_nothing)
{
    // The other cases fail differently: collinear corners give a zero area, and in the last one
    // finite corners give a product of 6e76, beyond the range of float.
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<triangle> scene = {tri({0, 0, 5}, {1, 0, 5}, {0, 1, 5}, 1),
                                   tri({0, 0, 5}, {1, 0, 5}, {2, 0, 5}, 2),  // no area
                                   tri({0, 0, 5}, {inf, 0, 5}, {0, 1, 5}, 3),
                                   tri({0, 0, 5}, {2e38f, 0, 5}, {0, 3e38f, 5}, 4)};  // area overflows
    const bvh h(scene, nullptr);
    ASSERT_EQ(h.kept().size(), 1u);
    // Maps each kept triangle back to its place in the input span.
    EXPECT_EQ(h.input_index(), std::vector<uint32_t>{0});
    const bvh empty(std::span<const triangle>{}, nullptr);
    // Even an empty hierarchy has a root node, so a walk can read slot 0 without a special case.
    EXPECT_EQ(empty.nodes().size(), 1u);
    EXPECT_FALSE(empty.occluded({0, 0, 0}, ray::from({0, 0, 1}), -1, far_away));
    EXPECT_FALSE(empty.closest_hit({0, 0, 0}, {0, 0, 1}, -1).hit);
    EXPECT_TRUE(h.closest_hit({0.2f, 0.2f, 0}, {0, 0, 1}, -1).hit);
    // Same origin as the hit above, so the miss comes from the direction, which has no length.
    EXPECT_FALSE(h.closest_hit({0.2f, 0.2f, 0}, {0, 0, 0}, -1).hit) << "an invalid ray";
}

TEST(raytrace_bvh, the_parallel_build_equals_the_serial_build)
{
    const std::vector<triangle> scene = random_triangles(8192, 11);
    row_pool pool(3);
    const bvh serial(scene, nullptr);
    const bvh parallel(scene, &pool);
    // 8192 triangles halve evenly ten times into 1024 leaves of 8, which gives 1024 + 1023 = 2047
    // nodes. The comparison is exact, so work done on the pool must land in the same slots as in
    // the serial build.
    EXPECT_EQ(serial.nodes().size(), 2047u);
    EXPECT_TRUE(same_nodes(serial, parallel));
    EXPECT_EQ(serial.build_cost(), parallel.build_cost());
}

TEST(raytrace_bvh, queries_equal_brute_force_on_random_triangles)
{
    const std::vector<triangle> scene = random_triangles(600, 3);
    const bvh h(scene, nullptr);
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> at(-50.0f, 50.0f), dir(-1.0f, 1.0f), lim(1.0f, 150.0f);
    int hits = 0, blocked = 0;
    for (int i = 0; i < 3000; ++i) {
        // Origins come from the same box as the triangles' centres, so rays start among them and
        // have geometry on all sides.
        const glm::vec3 o{at(rng), at(rng), at(rng) + 60.0f};
        glm::vec3 d{dir(rng), dir(rng), dir(rng)};
        if (i % 50 == 0)
            d = {0.0f, 0.0f, d.z};  // parallel to two axes
        // Ids run from 0 to 599, so every ray skips exactly one triangle of the scene.
        const int32_t skip = int32_t(rng() % 600);
        const float limit = lim(rng);

        hit want;
        float nearest = far_away;
        bool want_blocked = false;
        for (const triangle& t : scene) {
            float u;
            if (t.id == skip || !intersect(o, d, t, u))
                continue;
            // The two queries differ here: a no_shadow triangle does not block, yet it can still
            // be the closest hit, and the limit applies to blocking alone.
            if (!t.no_shadow && u < limit)
                want_blocked = true;
            if (u < nearest) {
                nearest = u;
                want = {u, t.id, t.colour, 1};
                // The normal is left unnormalised because only the sign of its dot product with
                // the ray is used.
                const glm::vec3 n = glm::cross(glm::vec3(t.p1[0] - t.p0[0], t.p1[1] - t.p0[1], t.p1[2] - t.p0[2]),
                                               glm::vec3(t.p2[0] - t.p0[0], t.p2[1] - t.p0[1], t.p2[2] - t.p0[2]));
                // A ray running along the normal meets a one-sided triangle from behind: it still
                // counts as a hit, but with a fixed dark colour in place of its own.
                if (t.one_sided && glm::dot(n, d) > 0.0f)
                    want.colour = 0x202020;
            }
        }
        const hit got = h.closest_hit(o, d, skip);
        ASSERT_EQ(got.hit, want.hit) << i;
        // The other fields are compared on a hit alone; after a miss they carry no result.
        if (want.hit) {
            EXPECT_EQ(got.id, want.id) << i;
            // An exact comparison of floats: the hierarchy may cull triangles but must compute the
            // distance just as the plain loop does.
            EXPECT_EQ(got.distance, want.distance) << i;
            EXPECT_EQ(got.colour, want.colour) << i;
            ++hits;
        }
        ASSERT_EQ(h.occluded(o, ray::from(d), skip, limit), want_blocked) << i;
        blocked += want_blocked;
    }
    // Guards against a scene so sparse that the loop would mostly compare misses with misses.
    EXPECT_GT(hits, 100);
    EXPECT_GT(blocked, 50);
}

TEST(raytrace_bvh, refit_follows_moved_triangles_and_refuses_a_changed_set)
{
    std::vector<triangle> scene = random_triangles(200, 4);
    bvh h(scene, nullptr);
    // The whole scene shifts by the same amount, so the old split fits as well as before and the
    // boxes just need recomputing.
    for (triangle& t : scene)
        for (v3* p : {&t.p0, &t.p1, &t.p2})
            (*p)[1] += 0.5f;
    ASSERT_TRUE(h.update(scene)) << "a small move refits";
    float top = -far_away;
    for (const triangle& t : scene)
        top = std::max({top, t.p0[1], t.p1[1], t.p2[1]});
    EXPECT_EQ(h.nodes()[0].box_max[1], top) << "the boxes follow";
    // A refit keeps the old tree, so it has to refuse a span whose triangles cannot match the kept
    // ones one for one.
    EXPECT_EQ(h.refit(std::span(scene).first(199)), false) << "another span size";

    // Two equal corners leave no area. The count of usable triangles drops to 199, so the old tree
    // no longer describes the set.
    scene[5].p1 = scene[5].p0;  // turned unusable
    EXPECT_FALSE(h.update(scene)) << "rebuilt";
    EXPECT_EQ(h.kept().size(), 199u);
    // A rebuild inside update() must leave no trace of the former tree: it equals one built from
    // nothing.
    EXPECT_TRUE(same_nodes(h, bvh(scene, nullptr)));

    // Scattering every triangle across a far larger space makes the old
    // split too costly: rebuilt.
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> far(-5000.0f, 5000.0f);
    for (triangle& t : scene) {
        // One offset per triangle keeps its shape but tears apart neighbours that share a leaf.
        // Triangle 5 moves as a whole and stays unusable, so the kept set is the same and cost is
        // the reason left for rebuilding.
        const float dx = far(rng), dy = far(rng);
        for (v3* p : {&t.p0, &t.p1, &t.p2})
            (*p)[0] += dx, (*p)[1] += dy;
    }
    EXPECT_FALSE(h.update(scene));
    EXPECT_TRUE(same_nodes(h, bvh(scene, nullptr)));
}

TEST(raytrace_bvh, a_ray_parallel_to_an_axis_needs_its_origin_inside_that_slab)
{
    // A box over 0 to 1 in x and y, and 10 to 11 in z. A ray along z enters it at distance 10,
    // which a limit of 9 cuts off.
    node box;
    box.box_min = {0, 0, 10};
    box.box_max = {1, 1, 11};
    EXPECT_TRUE(ray_hits_box({0.5f, 0.5f, 0}, ray::from({0, 0, 1}), box, far_away));
    EXPECT_FALSE(ray_hits_box({1.5f, 0.5f, 0}, ray::from({0, 0, 1}), box, far_away));
    EXPECT_FALSE(ray_hits_box({0.5f, 0.5f, 0}, ray::from({0, 0, 1}), box, 9.0f)) << "beyond the limit";
    EXPECT_FALSE(ray_hits_box({0.5f, 0.5f, 12}, ray::from({0, 0, 1}), box, far_away)) << "behind the origin";
    // A component this small is treated as parallel, with an inverse of 0 in place of a billion,
    // so the origin alone decides for that axis.
    const ray r = ray::from({0, 1e-9f, 1});
    EXPECT_EQ(r.parallel[1], 1);
    EXPECT_EQ(r.inverse.y, 0.0f);
    // Here the whole direction is tiny, not just one component, and the ray as such is rejected.
    EXPECT_FALSE(ray::from({1e-7f, 0, 0}).valid);
}

// A projection of 100 about (50, 50), and a floor at y = -1 from z = 2 out
// to `far`, half as wide as `half_width`, with its corners on the picture.
glm::vec2 project(glm::vec3 p) { return glm::vec2(50.0f + 100.0f * p.x / p.z, 50.0f - 100.0f * p.y / p.z); }

// Corners run from -half_width to half_width in x. They are declared before screen, which the
// constructor computes from them. For (2, 10) the near edge lands on row 100 from x = -50 to 150,
// the far edge on row 60 from 30 to 70.
struct floor_quad {
    std::array<glm::vec3, 4> corners;
    std::array<glm::vec2, 4> screen;

    floor_quad(float half_width, float far)
        : corners{{{-half_width, -1, 2}, {half_width, -1, 2}, {half_width, -1, far}, {-half_width, -1, far}}}
    {
        for (std::size_t k = 0; k < 4; ++k)
            screen[k] = project(corners[k]);
    }
    // The id is the one whose triangles this receiver's rays skip. A zero mirror vector leaves
    // reflections to the floor's own normal.
    receiver facing(const glm::vec3& light, int32_t id, const v3& mirror = {0, 0, 0}) const
    {
        return receiver(corners, screen, light, id, mirror);
    }
};

TEST(raytrace_receiver, locate_is_perspective_correct_and_shadows_need_light)
{
    const floor_quad floor(2, 10);
    const glm::vec3 up{0, 1, 0};
    const receiver r = floor.facing(up, 7);
    surface_point s;
    const glm::vec3 want{0.5f, -1.0f, 5.0f};
    // The point lands at (60, 70), three quarters of the way from the near row 100 to the far row
    // 60. Plain interpolation would give z = 8; interpolating 1/z from 0.5 to 0.1 gives 0.2, so z
    // = 5.
    const glm::vec2 at = project(want);
    ASSERT_TRUE(r.locate(at.x, at.y, true, s));
    EXPECT_NEAR(s.at.x, want.x, 1e-4f);
    EXPECT_NEAR(s.at.y, want.y, 1e-4f);
    EXPECT_NEAR(s.at.z, want.z, 1e-4f);
    EXPECT_EQ(s.n, up) << "turned toward the eye";
    // A plane below the eye approaches row 50 with distance and does not rise past it, so row 5
    // cannot show the floor.
    EXPECT_FALSE(r.locate(at.x, 5.0f, false, s)) << "above the horizon";

    // A roof over part of the floor shadows it under a light from above, not
    // under a light from below the floor.
    const std::vector<triangle> roof = {tri({-1, 1, 4}, {1, 1, 4}, {1, 1, 6}, 1), tri({-1, 1, 4}, {1, 1, 6}, {-1, 1, 6}, 1)};
    // The roof spans x from -1 to 1 and z from 4 to 6, so it stands over (0.5, -1, 5) but not over
    // the open point (1.5, -1, 8).
    const bvh scene(roof, nullptr);
    EXPECT_TRUE(r.in_shadow(scene, at.x, at.y));
    const glm::vec2 open = project({1.5f, -1.0f, 8.0f});
    EXPECT_FALSE(r.in_shadow(scene, open.x, open.y));
    const receiver below = floor.facing(-up, 7);
    EXPECT_FALSE(below.in_shadow(scene, at.x, at.y)) << "a receiver facing away from the light";
    EXPECT_FALSE(floor.facing(up, 1).in_shadow(scene, at.x, at.y)) << "its own id is skipped";

    // Corners behind the eye leave the triangle unusable.
    std::array<glm::vec3, 4> behind = floor.corners;
    behind[0].z = -1.0f;
    // An inverse area of 0 marks a triangle as not to be used; the export test meets the same mark
    // for an unlit one.
    EXPECT_EQ(receiver(behind, floor.screen, up, 7, {0, 0, 0}).triangles()[0].inverse_area, 0.0f);
}

TEST(raytrace_receiver, reflections_see_the_nearest_colour_and_the_mirror_normal)
{
    const floor_quad floor(2, 10);
    // A wall across the far end, a nearer red one in front of it for the
    // reflected ray only.
    const std::vector<triangle> walls = {
        tri({-50, -50, 20}, {50, -50, 20}, {0, 50, 20}, 1, 0x0000FF),
        tri({-50, 0, 14}, {50, 0, 14}, {0, 50, 14}, 2, 0xFF0000),
    };
    const bvh scene(walls, nullptr);
    // The view ray (0, -1, 6) mirrors to (0, 1, 6). It reaches z = 14 at y = 0.33, just above the
    // red wall's lower edge, and would meet the blue wall at z = 20 later.
    const glm::vec2 at = project({0.0f, -1.0f, 6.0f});
    const hit h = floor.facing({0, 1, 0}, 7).reflection(scene, at.x, at.y);
    ASSERT_TRUE(h.hit);
    EXPECT_EQ(h.colour, 0xFF0000u);
    EXPECT_EQ(h.id, 2);
    // A mirror normal along -z turns the ray back toward the eye: nothing.
    EXPECT_FALSE(floor.facing({0, 1, 0}, 7, {0, 0, -3}).reflection(scene, at.x, at.y).hit);
}

TEST(raytrace_lamps, quads_make_lamps_groups_average_and_only_64_nearest_stay)
{
    // A unit square in two triangles with its normal along +z. Group -1 stands for no group, so
    // such a quad makes a lamp of its own.
    auto lamp_quad = [](float x, float z, int32_t id, float intensity, int32_t group = -1) {
        triangle a = tri({x, 0, z}, {x + 1, 0, z}, {x + 1, 1, z}, id);
        triangle b = tri({x, 0, z}, {x + 1, 1, z}, {x, 1, z}, id);
        a.lamp = b.lamp = intensity;
        a.lamp_group = b.lamp_group = group;
        return std::array<triangle, 2>{a, b};
    };
    std::vector<triangle> scene;
    for (const auto& q : {lamp_quad(0, 10, 0, 0.5f), lamp_quad(4, 10, 1, 1.0f, 9), lamp_quad(6, 10, 2, 3.0f, 9)})
        scene.insert(scene.end(), q.begin(), q.end());
    // Three quads make two lamps: the first stands alone, the two of group 9 merge into one.
    std::vector<lamp> lamps = collect_lamps(scene);
    ASSERT_EQ(lamps.size(), 2u);
    EXPECT_FLOAT_EQ(lamps[0].x, 0.5f);
    EXPECT_FLOAT_EQ(lamps[0].z, 10.0f + 0.15f) << "lifted along the normal";
    EXPECT_EQ(lamps[0].owner, 0);
    EXPECT_EQ(lamps[1].owner, 1) << "a group takes its first id";
    // The mean of 1 and 3, not their sum.
    EXPECT_FLOAT_EQ(lamps[1].intensity, 2.0f);
    // For a group, each quad counts with its first triangle's centroid, x + 2/3 from corners x, x
    // + 1 and x + 1, while the single lamp above sits at the quad's centre. The mean here is about
    // 5.67.
    EXPECT_FLOAT_EQ(lamps[1].x, (4.0f + 2.0f / 3.0f + 6.0f + 2.0f / 3.0f) / 2.0f);

    scene.clear();
    for (int i = 0; i < 65; ++i) {
        // 37 and 65 share no factor, so the depths 5 to 69 each occur once but out of order (5,
        // 42, 14 and so on); the sorted result has to come from collect_lamps().
        const auto q = lamp_quad(0, 5.0f + float((i * 37) % 65), i, 1.0f);
        scene.insert(scene.end(), q.begin(), q.end());
    }
    lamps = collect_lamps(scene);
    ASSERT_EQ(lamps.size(), 64u);
    for (std::size_t i = 1; i < lamps.size(); ++i)
        EXPECT_LT(lamps[i - 1].z, lamps[i].z) << "nearest first";
    EXPECT_LT(lamps.back().z, 69.0f) << "the farthest is dropped";
}

TEST(raytrace_lamps, glow_fades_with_distance_and_ignores_its_own_quad)
{
    const floor_quad floor(20, 40);
    const receiver r = floor.facing({0, 1, 0}, 7);
    const bvh nothing(std::span<const triangle>{}, nullptr);
    const glm::vec2 at = project({0.0f, -1.0f, 10.0f});
    surface_point s;
    ASSERT_TRUE(r.locate(at.x, at.y, false, s));
    // Rebuilds the point from which glow() measures: lifted off the floor by a ten-thousandth of
    // its distance from the eye, at least 0.002. Here that distance is about 10.05, so the minimum
    // applies.
    const glm::vec3 o = s.at + s.n * std::max(glm::length(s.at) * 1e-4f, 0.002f);
    struct row {
        lamp l;
        bool lights;
    };
    // After the lit case come a lamp owned by the receiver's own id, one just beyond the range of
    // 16, and one under the floor.
    for (const row& c : {row{{0, 3, 10, 1, 1.0f}, true}, row{{0, 3, 10, 7, 1.0f}, false},
                         row{{o.x, o.y + 16.5f, o.z, 1, 1.0f}, false}, row{{0, -3, 10, 1, 1.0f}, false}}) {
        const float g = r.glow(nothing, at.x, at.y, {&c.l, 1});
        if (c.lights) {
            const float u = glm::length(glm::vec3(c.l.x, c.l.y, c.l.z) - o);
            const float c_angle = (c.l.y - o.y) / u;
            // The lamp is straight overhead, so the cosine is 1. At a distance near 4 the fade is
            // 0.75 squared, which gives a glow of about 1.125.
            EXPECT_NEAR(g, 2.0f * c_angle * (1 - u / 16) * (1 - u / 16), 1e-5f);
        } else {
            EXPECT_EQ(g, 0.0f) << c.l.y << " owner " << c.l.owner;
        }
    }
    // A blocker between the lamp and the floor.
    const std::vector<triangle> shade = {tri({-5, 1, 5}, {5, 1, 5}, {0, 1, 15}, 3)};
    const lamp l{0, 3, 10, 1, 1.0f};
    // The blocker lies at y = 1, and at z = 10 it is 5 wide about x = 0, so it crosses the
    // vertical line from the floor point up to the lamp.
    EXPECT_EQ(r.glow(bvh(shade, nullptr), at.x, at.y, {&l, 1}), 0.0f);
}

TEST(raytrace_colours, the_three_operations_round_and_keep_the_top_byte)
{
    EXPECT_EQ(darken(0xFFFFFF), 0x808080u);
    // Halves round up: channels 1, 2 and 3 become 1, 1 and 2.
    EXPECT_EQ(darken(0xAB010203), 0xAB010102u);
    EXPECT_EQ(add_glow(0x000000, 1.0f), 0x645208u);
    // Blue shows the clamp: 0xF0 + 8 is 0xF8, whereas an amount of 7 taken as it is would have run
    // into the cap like red and green.
    EXPECT_EQ(add_glow(0x12F0F0F0, 7.0f), 0x12FFFFF8u) << "t clamped, channels capped";
    EXPECT_EQ(add_glow(0x000000, 0.5f), 0x322904u);
    EXPECT_EQ(add_glow(0x000000, -1.0f), 0u);
    EXPECT_EQ(mix(0x000000, 0xFFFFFF, 96), 0x606060u);
    // The weight is out of 256 and belongs to the second colour: 0x10 * 192 / 256 is 0x0C. The top
    // byte comes from the first.
    EXPECT_EQ(mix(0x7F102030, 0xFF000000, 64), 0x7F0C1824u);
}

TEST(raytrace_export, records_carry_the_tree_order_and_the_flags)
{
    std::vector<triangle> scene = random_triangles(20, 9);
    const bvh h(scene, nullptr);
    // Two nodes are already in the array, as if from an earlier batch: the export must append and
    // leave them in place.
    std::vector<node> nodes(2);
    std::vector<gpu_triangle> out;
    h.export_gpu(nodes, out);
    ASSERT_EQ(nodes.size(), 2 + h.nodes().size());
    // The nodes are copied unchanged, so their child indices stay relative to the batch's own
    // first node, not to the shared array.
    EXPECT_EQ(std::memcmp(&nodes[2], h.nodes().data(), h.nodes().size() * sizeof(node)), 0);
    ASSERT_EQ(out.size(), 20u);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Triangles are written in leaf order, so a leaf's first and count index the records
        // directly and no order table is needed.
        const triangle& t = h.kept()[h.order()[i]];
        EXPECT_EQ(out[i].id, t.id);
        EXPECT_EQ(out[i].p2, t.p2);
        // The colour has to fit in the low 24 bits, since the two flags sit right above it.
        EXPECT_EQ(out[i].bits, t.colour | uint32_t(t.one_sided) << 24 | uint32_t(t.no_shadow) << 25);
    }

    const std::array<glm::vec3, 4> quad{{{-1, -1, 4}, {1, -1, 4}, {1, -1, 8}, {-1, -1, 8}}};
    const std::array<glm::vec2, 4> screen{{{10, 90}, {90, 90}, {70, 60}, {30, 60}}};
    // The light comes from under a floor seen from above, and the mirror normal is given with
    // length 2 to show that the export normalises it.
    const receiver r(quad, screen, {0, -1, 0}, 5, {0, 2, 0});  // lit by neither triangle
    gpu_receiver g;
    r.export_gpu(g, 3, 1, false);
    EXPECT_EQ(g.triangles[0].inverse_area, 0.0f) << "unlit, shadows only: not traced";
    // The second triangle has corners 0, 2 and 3, so its second edge is (30, 60) - (10, 90) = (20,
    // -30).
    EXPECT_EQ(g.triangles[1].e2, (std::array<float, 2>{20, -30}));
    EXPECT_EQ(g.mirror, (std::array<float, 3>{0, 1, 0}));
    EXPECT_EQ(g.id, 5);
    EXPECT_EQ(g.batch, 3);
    r.export_gpu(g, 3, 4, false);
    // With mode 4 the same unlit triangle keeps its area, so being unlit rules a triangle out
    // according to the mode and not for good.
    EXPECT_EQ(g.triangles[0].inverse_area, r.triangles()[0].inverse_area);
    EXPECT_NE(g.triangles[0].inverse_area, 0.0f);
}

TEST(raytrace_switches, only_exactly_1_turns_a_switch_on)
{
    EXPECT_TRUE(switch_on("1"));
    for (const char* off : {"1 ", "11", "0", "", "yes"})
        EXPECT_FALSE(switch_on(off)) << '"' << off << '"';
    // A null pointer is what getenv returns for a variable that is not set, so it has to read as
    // off.
    EXPECT_FALSE(switch_on(nullptr));
}

}  // namespace
