// The high-level geometry library's distance and collision queries: worked
// cases, the closest approach against a dense sampling of the motion, and the
// segment test on hand-made surface lists and against a reference that finds
// the crossing and tests the inside by an angle sum in the surface's plane.

#include "board_fixture.h"
#include "core/gxu/gxu_hle.h"
#include "gxu_test_support.h"

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using namespace board_test;
using namespace gxu_test;

// ---------------------------------------------------------------------------
// Distances
// ---------------------------------------------------------------------------

TEST(gxu_distance, planar_and_spatial)
{
    auto board = make_board();
    corvin& b = *board;
    // The words go point by point. In the plane, (2, 3) to (5, 7) is 3 across and 4 up, so 5; in
    // space, (2, 3, 5) to (7, 11, 13) is the root of 25 + 64 + 64 = 153. Read axis by axis, as the
    // closest approach takes its words, they would give the root of 5 and 3 instead.
    EXPECT_EQ(run_op(b, &corvin::gxu_distance_2d, floats({2, 3, 5, 7})), floats({5}));
    EXPECT_EQ(run_op(b, &corvin::gxu_distance_3d, floats({2, 3, 5, 7, 11, 13})), floats({std::sqrt(153.0f)}));
    // With no arguments queued, each coordinate pops as 0, so the distance between two zero points
    // still comes out as one result word.
    EXPECT_EQ(run_op(b, &corvin::gxu_distance_2d, {}), floats({0}));
    EXPECT_EQ(run_op(b, &corvin::gxu_distance_3d, {}), floats({0}));
}

// Two points move in straight lines over the same span of time, one from a0 to a1 and the other
// from b0 to b1. `expected` is the least distance between them at any moment, not the distance
// between the two paths.
struct approach_case {
    const char* name;
    glm::vec3 a0, a1, b0, b1;
    float expected;
};

class gxu_closest_approach : public ::testing::TestWithParam<approach_case> {};

// The words go grouped by axis: a0, a1, b0, b1 of x, then of y, then of z.
std::vector<uint32_t> approach_words(glm::vec3 a0, glm::vec3 a1, glm::vec3 b0, glm::vec3 b1)
{
    std::vector<uint32_t> w;
    // The axis is the outer loop, so word 4 * k + j is axis k of point j: a1.y is word 5.
    for (int k = 0; k < 3; ++k)
        for (float v : {a0[k], a1[k], b0[k], b1[k]})
            w.push_back(bits(v));
    return w;
}

TEST_P(gxu_closest_approach, gives_the_smallest_distance_during_the_motion)
{
    const approach_case& c = GetParam();
    auto board = make_board();
    const auto out = run_op(*board, &corvin::gxu_closest_approach, approach_words(c.a0, c.a1, c.b0, c.b1));
    // Stops the test here if the operation pushed nothing, since the next line reads out[0].
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FLOAT_EQ(as_float(out[0]), c.expected);
}

// Crossing paths: a - b starts at (-9, 2, 2) and changes by (15, -1, -1), so the minimum falls at
// t = 139 / 227, about 0.61, where the squared distance is 89 - 139 * 139 / 227, about 3.886. The
// next two cases have their unbounded minimum at t = -5 and t = 1.25, so the time must be held to
// 0 and 1. In the last two the relative motion is zero, and a division by its square must be
// avoided.
INSTANTIATE_TEST_SUITE_P(
    cases, gxu_closest_approach,
    ::testing::Values(approach_case{"crossing_paths", {1, 2, 3}, {4, 6, 8}, {10, 0, 1}, {-2, 5, 7}, 1.9711578f},
                      approach_case{"moving_apart_keeps_the_start", {0, 0, 0}, {1, 0, 0}, {5, 1, 0}, {7, 1, 0},
                                    std::sqrt(26.0f)},
                      approach_case{"still_closing_keeps_the_end", {0, 0, 0}, {3, 0, 0}, {5, 1, 0}, {4, 1, 0},
                                    std::sqrt(2.0f)},
                      approach_case{"parallel_motion_keeps_the_start", {0, 0, 0}, {5, 5, 5}, {1, 2, 2}, {6, 7, 7}, 3.0f},
                      approach_case{"nothing_moves", {0, 0, 0}, {0, 0, 0}, {0, 3, 4}, {0, 3, 4}, 5.0f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(gxu_closest_approach_reference, matches_a_dense_sampling_of_the_motion)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> d(-10.0f, 10.0f);
    auto board = make_board();
    for (int i = 0; i < 200; ++i) {
        const glm::vec3 a0(d(rng), d(rng), d(rng)), a1(d(rng), d(rng), d(rng));
        const glm::vec3 b0(d(rng), d(rng), d(rng)), b1(d(rng), d(rng), d(rng));
        double sampled = 1e30;
        const int steps = 20000;
        // Both ends are sampled exactly, because the minimum often lies at t = 0 or t = 1 once the
        // time is held to the motion.
        for (int s = 0; s <= steps; ++s) {
            const double t = double(s) / steps;
            double sum = 0.0;
            for (int k = 0; k < 3; ++k) {
                const double a = a0[k] + (double(a1[k]) - a0[k]) * t;
                const double b = b0[k] + (double(b1[k]) - b0[k]) * t;
                sum += (a - b) * (a - b);
            }
            sampled = std::min(sampled, std::sqrt(sum));
        }
        const float got = as_float(run_op(*board, &corvin::gxu_closest_approach, approach_words(a0, a1, b0, b1))[0]);
        // Sampling overshoots the true minimum by at most a step's worth.
        EXPECT_LE(got, sampled + 1e-4);
        // Each point moves at most 20 per axis, so they approach at no more than 40 * sqrt(3),
        // about 69 per unit of t. The nearest sample is at most half a step, 1/40000, from the
        // true minimum, an overshoot of about 0.0017, which fits in 0.003. The upper bound above
        // only has to allow for float rounding.
        EXPECT_GE(got, sampled - 3e-3) << i;
    }
}

// ---------------------------------------------------------------------------
// Segment test
// ---------------------------------------------------------------------------

struct quad {
    // Corners in order round the edge, either way round. The plane is dot(n, p) + d = 0, so a
    // surface at y = -2 with normal (0, 1, 0) has d = 2.
    glm::vec3 v[4];
    glm::vec3 n;
    float d;
};

// A collision vector: 16 words of padding, the directory offset at word 16,
// the directory at word 17 (two words a list), then the records.
std::vector<uint32_t> collision_data(const std::vector<std::vector<quad>>& lists)
{
    const uint32_t directory = 17;
    std::vector<uint32_t> w(directory + 2 * lists.size(), 0);
    w[16] = directory;
    for (size_t n = 0; n < lists.size(); ++n) {
        w[directory + 2 * n] = uint32_t(lists[n].size());
        // The size is read before this list's records are appended, so it is the offset of its
        // first record: 17 + 2 = 19 with one list in the data. An empty list gets the offset where
        // the next list begins.
        w[directory + 2 * n + 1] = uint32_t(w.size());
        for (const quad& q : lists[n]) {
            for (const glm::vec3& v : q.v)
                for (int k = 0; k < 3; ++k)
                    w.push_back(bits(v[k]));
            for (int k = 0; k < 3; ++k)
                w.push_back(bits(q.n[k]));
            w.push_back(bits(q.d));
            // This filler makes a record 17 words long: 12 for the corners, 3 for the normal, 1
            // for d and this one. The tests below step from record to record by that 17.
            w.push_back(0xDEADBEEF);  // word 16 of a record, not read
        }
    }
    return w;
}

const quad square{{{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}}, {0, 1, 0}, 0};
// The same four corners walked the other way round with the same normal. Only the corner order
// differs, which is what decides whether a point exactly on an edge counts as inside.
const quad square_reversed{{{0, 0, 0}, {0, 0, 10}, {10, 0, 10}, {10, 0, 0}}, {0, 1, 0}, 0};

std::vector<uint32_t> segment(glm::vec3 p, glm::vec3 q, uint32_t list)
{
    // The list number goes in as a plain integer while the six coordinates go in as float bits.
    return {bits(p.x), bits(p.y), bits(p.z), bits(q.x), bits(q.y), bits(q.z), list};
}

struct hit_case {
    const char* name;
    quad surface;
    glm::vec3 p, q;
    bool hit;
    glm::vec3 point;
};

class gxu_hit_square : public ::testing::TestWithParam<hit_case> {};

TEST_P(gxu_hit_square, crossing_inside_the_corners_is_a_hit)
{
    const hit_case& c = GetParam();
    auto board = make_board();
    corvin& b = *board;
    b.gxu_collision_data = collision_data({{c.surface}});
    // A marker that none of the cases can produce as a hit, so the miss branch can tell that the
    // point was left unwritten.
    b.gxu_hit_point = {-1, -1, -1};
    EXPECT_EQ(run_op(b, &corvin::gxu_hit_test, segment(c.p, c.q, 0)), (std::vector<uint32_t>{c.hit ? 0u : 1u}));
    // Word 18 is the second directory word of list 0, the offset of its first record.
    const uint32_t first = b.gxu_collision_data[18];
    if (c.hit) {
        EXPECT_EQ(b.gxu_hit_record, first);
        EXPECT_EQ(run_op(b, &corvin::gxu_read_hit_point, {}), floats({c.point.x, c.point.y, c.point.z}));
        EXPECT_EQ(run_op(b, &corvin::gxu_read_hit_normal, {}), floats({0, 1, 0}));
    } else {
        // A miss leaves the record offset just past the last record walked: one record of 17 words
        // beyond the first.
        EXPECT_EQ(b.gxu_hit_record, first + 17);
        EXPECT_EQ(b.gxu_hit_point, (std::array<float, 3>{-1, -1, -1}));
    }
}

// With p at height 5 and q at height 1 the plane is met at t = 5 / 4, past the end, so it is a
// miss; ending at height 0 gives t = 1, which still counts. The short segment has dot(n, q - p) =
// -0.00002, small enough to be treated as parallel although it does cross the plane. The pair of
// edge cases has the same segment and differs only in corner order.
INSTANTIATE_TEST_SUITE_P(
    cases, gxu_hit_square,
    ::testing::Values(hit_case{"down_through_the_middle", square, {5, 5, 5}, {5, -5, 5}, true, {5, 0, 5}},
                      hit_case{"up_through_the_middle", square, {5, -5, 5}, {5, 5, 5}, true, {5, 0, 5}},
                      hit_case{"beside_the_square", square, {15, 5, 5}, {15, -5, 5}, false, {}},
                      hit_case{"stops_short_of_the_plane", square, {5, 5, 5}, {5, 1, 5}, false, {}},
                      hit_case{"ends_on_the_plane", square, {5, 5, 5}, {5, 0, 5}, true, {5, 0, 5}},
                      hit_case{"edge_point_misses_with_this_corner_order", square, {10, 5, 5}, {10, -5, 5}, false, {}},
                      hit_case{"edge_point_hits_with_the_other_order", square_reversed, {10, 5, 5}, {10, -5, 5}, true,
                               {10, 0, 5}},
                      hit_case{"too_short_to_tell_from_parallel", square, {5, 0.00001f, 5}, {5, -0.00001f, 5}, false,
                               {}},
                      hit_case{"along_the_plane", square, {1, 0, 1}, {9, 0, 9}, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(gxu_hit_test, the_first_crossed_record_in_list_order_wins)
{
    auto board = make_board();
    corvin& b = *board;
    quad far_square = square;
    // The shift runs along the plane, so n and d stay valid. The segment crosses this plane too,
    // at (5, 0, 5), but outside the corners, and the walk must go on to the next record.
    for (auto& v : far_square.v)
        v.x += 100;
    quad lower = square;
    for (auto& v : lower.v)
        v.y = -2;
    lower.d = 2;  // y = -2
    b.gxu_collision_data = collision_data({{far_square, square, lower}});
    EXPECT_EQ(run_op(b, &corvin::gxu_hit_test, segment({5, 5, 5}, {5, -5, 5}, 0)), (std::vector<uint32_t>{0}));
    const uint32_t first = b.gxu_collision_data[18];
    // The second record, at 19 + 17 = 36. The third would also be hit, at y = -2, but the walk
    // stops at the first success.
    EXPECT_EQ(b.gxu_hit_record, first + 17);
    EXPECT_EQ(b.gxu_hit_point, (std::array<float, 3>{5, 0, 5}));
    // Coming from below the lower square is still second in the list.
    EXPECT_EQ(run_op(b, &corvin::gxu_hit_test, segment({5, -5, 5}, {5, 5, 5}, 0)), (std::vector<uint32_t>{0}));
    EXPECT_EQ(b.gxu_hit_record, first + 17);
}

TEST(gxu_hit_test, lists_are_chosen_by_an_integer_word)
{
    auto board = make_board();
    corvin& b = *board;
    // With two lists the records begin at 17 + 4 = 21, and both directory entries hold that
    // offset: list 0 with count 0, list 1 with count 1.
    b.gxu_collision_data = collision_data({{}, {square}});
    EXPECT_EQ(run_op(b, &corvin::gxu_hit_test, segment({5, 5, 5}, {5, -5, 5}, 1)), (std::vector<uint32_t>{0}));
    // An empty list: the record offset is its `first`.
    EXPECT_EQ(run_op(b, &corvin::gxu_hit_test, segment({5, 5, 5}, {5, -5, 5}, 0)), (std::vector<uint32_t>{1}));
    EXPECT_EQ(b.gxu_hit_record, b.gxu_collision_data[18]);
    // A float 1.0 is list 1,065,353,216: far past the directory.
    EXPECT_EQ(run_op(b, &corvin::gxu_hit_test, segment({5, 5, 5}, {5, -5, 5}, bits(1.0f))),
              (std::vector<uint32_t>{1}));
    EXPECT_EQ(b.gxu_hit_record, 0u);
}

TEST(gxu_hit_test, no_data_is_a_miss_at_record_0_with_a_zero_normal)
{
    auto board = make_board();
    corvin& b = *board;
    EXPECT_EQ(run_op(b, &corvin::gxu_hit_test, segment({5, 5, 5}, {5, -5, 5}, 0)), (std::vector<uint32_t>{1}));
    EXPECT_EQ(b.gxu_hit_record, 0u);
    EXPECT_EQ(run_op(b, &corvin::gxu_read_hit_normal, {}), (std::vector<uint32_t>{0, 0, 0}));
    // The operation answers 0 whatever the data, yet must still take all seven argument words, or
    // the next command would be read from leftovers.
    EXPECT_EQ(run_op(b, &corvin::gxu_hit_test_zero, segment({}, {}, 0)), (std::vector<uint32_t>{0}));
    EXPECT_TRUE(b.gxu_input.words.empty());
}

TEST(gxu_hit_test, a_small_vector_has_its_directory_at_word_0)
{
    auto board = make_board();
    corvin& b = *board;
    // 16 words: the directory starts at word 0, and list 0's record at word
    // 2 runs past the end. Its corners and N.x, N.y are there; N.z and d
    // read 0, which still makes the plane y = 0.
    const std::vector<uint32_t> w = collision_data({{square}});
    std::vector<uint32_t> small = {1, 2};
    // Skips the padding and directory of the full vector, 19 words, and copies 14 words of the
    // record: the 12 corner words, N.x and N.y. With the two directory words that makes exactly
    // 16.
    small.insert(small.end(), w.begin() + 19, w.begin() + 19 + 14);
    ASSERT_EQ(small.size(), 16u);
    b.gxu_collision_data = small;
    EXPECT_EQ(run_op(b, &corvin::gxu_hit_test, segment({5, 5, 5}, {5, -5, 5}, 0)), (std::vector<uint32_t>{0}));
    EXPECT_EQ(b.gxu_hit_record, 2u);
    EXPECT_EQ(run_op(b, &corvin::gxu_read_hit_normal, {}), (std::vector<uint32_t>{bits(0), bits(1), 0}));
}

TEST(gxu_hit_test, a_huge_count_ends_at_the_data_and_reports_the_whole_walk)
{
    auto board = make_board();
    corvin& b = *board;
    b.gxu_collision_data = collision_data({{square}});
    b.gxu_collision_data[17] = 0xFFFFFFFF;
    const uint32_t first = b.gxu_collision_data[18];
    EXPECT_EQ(run_op(b, &corvin::gxu_hit_test, segment({15, 5, 5}, {15, -5, 5}, 0)), (std::vector<uint32_t>{1}));
    // The offset is computed in 32 bits and wraps: 17 * 0xFFFFFFFF is -17 modulo 2^32, so first =
    // 19 gives 2. The count as stored is used here, not the number of records that were really
    // there.
    EXPECT_EQ(b.gxu_hit_record, first + 17u * 0xFFFFFFFFu);
    // The hit is still found among the records that exist.
    EXPECT_EQ(run_op(b, &corvin::gxu_hit_test, segment({5, 5, 5}, {5, -5, 5}, 0)), (std::vector<uint32_t>{0}));
}

// The reference: crossing in double precision, inside by the angle sum of
// the corners seen from the crossing (2 pi inside, 0 outside).
struct reference_hit {
    bool hit;
    // Set when the case lies so near a limit that float and double arithmetic may fairly disagree.
    // The caller must then ignore `hit`.
    bool ambiguous;
    glm::dvec3 point;
};

reference_hit reference(const quad& s, glm::vec3 p, glm::vec3 q)
{
    const glm::dvec3 n(s.n), dp(p), dq(q);
    const glm::dvec3 d = dq - dp;
    const double denom = glm::dot(n, d);
    // Below 5e-5 the segment is a plain miss as parallel; between that and 2e-4 the case is left
    // undecided, so the exact cut-off of the tested code does not matter.
    if (std::fabs(denom) < 2e-4)
        return {false, std::fabs(denom) > 5e-5, {}};
    // Solves dot(n, p + t * d) + s.d = 0 for t. From height 5 to height -5 over y = 0 this is -5 /
    // -10 = 0.5.
    const double t = -(glm::dot(n, dp) + s.d) / denom;
    if (t < -1e-4 || t > 1 + 1e-4)
        return {false, false, {}};
    if (t < 1e-4 || t > 1 - 1e-4)
        return {false, true, {}};
    const glm::dvec3 h = dp + t * d;
    double angle = 0.0;
    double nearest_edge = 1e30;
    for (int k = 0; k < 4; ++k) {
        const glm::dvec3 a = glm::dvec3(s.v[k]) - h;
        const glm::dvec3 b = glm::dvec3(s.v[(k + 1) & 3]) - h;
        // The signed angle from one corner to the next about n, as atan2 of sine and cosine parts;
        // the mask brings corner 3 back to corner 0. Reversed corners make the sum -2 pi, hence
        // the absolute value at the end, and pi as the threshold lies midway between inside and
        // outside.
        angle += std::atan2(glm::dot(glm::cross(a, b), n), glm::dot(a, b));
        const glm::dvec3 e = b - a;
        // The cross product is twice the triangle's area, so dividing by the edge length gives the
        // distance to the line through the edge. That line has no ends, so some points well
        // outside the surface are also set aside as ambiguous.
        nearest_edge = std::min(nearest_edge, glm::length(glm::cross(e, a)) / glm::length(e));
    }
    return {std::fabs(angle) > M_PI, nearest_edge < 1e-3, h};
}

TEST(gxu_hit_test_reference, random_surfaces_and_segments_agree_with_the_reference)
{
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> d(-10.0f, 10.0f);
    std::uniform_real_distribution<float> size(1.0f, 8.0f);
    auto board = make_board();
    corvin& b = *board;
    int hits = 0, misses = 0;
    for (int i = 0; i < 3000; ++i) {
        // A parallelogram in a random plane, corners in either order.
        const glm::vec3 n = glm::normalize(glm::vec3(d(rng), d(rng), d(rng)));
        // u is perpendicular to n, and w to both, so the corners built from them lie in the plane.
        // The small share of u mixed into e2 skews the shape, so it is not always a rectangle.
        const glm::vec3 u = glm::normalize(glm::cross(n, glm::vec3(d(rng), d(rng), d(rng))));
        const glm::vec3 w = glm::cross(n, u);
        const glm::vec3 c(d(rng) * 0.3f, d(rng) * 0.3f, d(rng) * 0.3f);
        const glm::vec3 e1 = u * size(rng), e2 = (w + u * (d(rng) * 0.05f)) * size(rng);
        quad s{{c - e1 - e2, c + e1 - e2, c + e1 + e2, c - e1 + e2}, n, -glm::dot(n, c)};
        // Exchanging corners 1 and 3 reverses the walk round the edge and keeps the same shape.
        if (rng() & 1)
            std::swap(s.v[1], s.v[3]);
        b.gxu_collision_data = collision_data({{s}});
        const glm::vec3 p(d(rng), d(rng), d(rng)), q(d(rng), d(rng), d(rng));
        const reference_hit r = reference(s, p, q);
        if (r.ambiguous)
            continue;
        const uint32_t got = run_op(b, &corvin::gxu_hit_test, segment(p, q, 0))[0];
        ASSERT_EQ(got, r.hit ? 0u : 1u) << "case " << i;
        if (r.hit) {
            ++hits;
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(b.gxu_hit_point[size_t(k)], r.point[k], 1e-3);
        } else {
            ++misses;
        }
    }
    // Both outcomes were exercised many times.
    EXPECT_GT(hits, 200);
    EXPECT_GT(misses, 200);
}

}  // namespace
