// Clipping quads against the four view planes: every outcode pattern against
// every plane, quads crossing several planes, the edge intersection, the
// fatal capacity check and the unused quads a slot starts as.

#include "board_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

namespace {

using namespace board_test;
using quad = corvin::quad_t;
using point = corvin::point_t;

struct xy {
    double x, y;
};

// All corners lie at z = 10, where the planes y = z, y = -z, x = -z and x = z
// bound the square |x| <= 10, |y| <= 10.
constexpr float depth_z = 10.0f;
constexpr double limit = 10.0;

double signed_area(const std::vector<xy>& p)
{
    double a = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const xy& u = p[i];
        const xy& v = p[(i + 1) % p.size()];
        a += u.x * v.y - v.x * u.y;
    }
    return a / 2;
}

// Reference: the polygon cut to one side of a line, by Sutherland-Hodgman.
std::vector<xy> cut(const std::vector<xy>& poly, int plane)
{
    auto inside = [&](const xy& p) {
        switch (plane) {
        case 0: return p.y <= limit;
        case 1: return p.y >= -limit;
        case 2: return p.x >= -limit;
        default: return p.x <= limit;
        }
    };
    auto cross = [&](const xy& a, const xy& b) {
        const bool on_y = plane < 2;
        const double bound = (plane == 0 || plane == 3) ? limit : -limit;
        const double t = on_y ? (bound - a.y) / (b.y - a.y) : (bound - a.x) / (b.x - a.x);
        return xy{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
    };
    std::vector<xy> out;
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const xy& a = poly[(i + poly.size() - 1) % poly.size()];
        const xy& b = poly[i];
        if (inside(b)) {
            if (!inside(a))
                out.push_back(cross(a, b));
            out.push_back(b);
        } else if (inside(a)) {
            out.push_back(cross(a, b));
        }
    }
    return out;
}

bool same_data(const quad& a, const quad& b)
{
    return a.depth == b.depth && a.colour == b.colour && a.object == b.object && a.late == b.late &&
           a.group == b.group && a.receiver == b.receiver && a.reflect == b.reflect && a.mirror == b.mirror;
}

class clip : public ::testing::Test {
protected:
    void SetUp() override
    {
        corvin::view_t& v = b->view;
        v.set_viewport(0, 0, -1000, 1000, -1000, 1000);
        v.set_projection(1, 1);
        v.clip_terms = {1, -1, -1, 1};
        b->point_cursor = b->point_batch_start;
        b->quad_cursor = b->quad_batch_start;
    }

    quad make_quad(const std::vector<xy>& corners)
    {
        quad q;
        q.depth = 7.5f;
        q.colour = 0x1123456;
        q.object = 0xABC;
        q.late = 1;
        q.group = 3;
        q.receiver = 42;
        q.reflect = 2;
        q.mirror = {1, 2, 3};
        b->check_capacity(4, 0);
        for (int k = 0; k < 4; ++k) {
            point* p = b->point_cursor++;
            *p = point{};
            p->x = float(corners[k].x);
            p->y = float(corners[k].y);
            p->z = depth_z;
            b->view.project(*p);
            q.corners[k] = p;
        }
        return q;
    }

    std::vector<quad> clipped(const quad& q)
    {
        quad* first = b->quad_cursor;
        b->clip_quad(0, q, 0);
        return std::vector<quad>(first, b->quad_cursor);
    }

    // Every corner of every piece inside all four planes (new corners lie on
    // their plane, up to float rounding); the data block unchanged; the
    // winding kept. Returns the pieces' total area.
    double check_pieces(const std::vector<quad>& pieces, const quad& original, double winding, const char* why)
    {
        double area = 0;
        for (const quad& piece : pieces) {
            std::vector<xy> corners;
            for (const point* c : piece.corners) {
                const double tol = 1e-4 * std::fabs(c->z) + 1e-5;
                EXPECT_LE(c->y - c->z, tol) << why;
                EXPECT_LE(-c->z - c->y, tol) << why;
                EXPECT_LE(-c->z - c->x, tol) << why;
                EXPECT_LE(c->x - c->z, tol) << why;
                EXPECT_EQ(c->z, depth_z) << why;
                corners.push_back({c->x, c->y});
            }
            EXPECT_TRUE(same_data(piece, original)) << why << ": data block";
            const double a = signed_area(corners);
            EXPECT_GE(a * winding, -1e-6) << why << ": winding";
            area += std::fabs(a);
        }
        return area;
    }

    std::unique_ptr<corvin> b = make_board();
};

// The corners of a quad of which the corners in `pattern` lie outside `plane`
// and the others inside every plane. For a run of neighbouring corners the
// quad is a square (convex); otherwise two opposite corners stick out.
std::vector<xy> pattern_quad(int plane, uint32_t pattern)
{
    const int out = std::popcount(pattern);
    const bool run = std::popcount(pattern & ((pattern << 1 | pattern >> 3) & 15)) == out - 1;
    int start = 0;  // the first out corner of the run
    while (run && (!((pattern >> start) & 1) || ((pattern >> ((start + 3) & 3)) & 1)))
        ++start;
    std::vector<xy> uv(4);
    for (int k = 0; k < 4; ++k) {
        if (!run) {
            const double v[4] = {-4, 4, 4, -4};
            uv[k] = {((pattern >> k) & 1) ? 12.0 : 8.0, v[k]};
            continue;
        }
        // The run of out corners on top, the square's centre set so that the
        // line u = 10 separates them from the rest.
        const double first_angle[4] = {0, 90, 135, 180};
        const double centre[4] = {0, 8, 9, 11};
        const double a = (first_angle[out] - 90.0 * ((k - start + 4) % 4)) * M_PI / 180.0;
        uv[k] = {centre[out] + 4 * std::sin(a), 4 * std::cos(a)};
    }
    std::vector<xy> corners(4);
    for (int k = 0; k < 4; ++k) {
        const double u = uv[k].x, v = uv[k].y;
        switch (plane) {
        case 0: corners[k] = {v, u}; break;
        case 1: corners[k] = {v, -u}; break;
        case 2: corners[k] = {-u, v}; break;
        default: corners[k] = {u, v}; break;
        }
    }
    return corners;
}

TEST_F(clip, every_outcode_pattern_against_every_plane)
{
    for (int plane = 0; plane < 4; ++plane) {
        for (uint32_t pattern = 1; pattern < 16; ++pattern) {
            SetUp();  // empty buffers, same board
            const std::vector<xy> corners = pattern_quad(plane, pattern);
            const std::string why = "plane " + std::to_string(plane) + " pattern " + std::to_string(pattern);
            quad q = make_quad(corners);
            int p = 0;
            ASSERT_EQ(b->clip_outcodes(p, q.corners), pattern) << why;
            ASSERT_EQ(p, plane) << why;

            const std::vector<quad> pieces = clipped(q);
            const int out = std::popcount(pattern);
            const bool run = std::popcount(pattern & ((pattern << 1 | pattern >> 3) & 15)) == out - 1;
            const std::size_t expected = out == 4 ? 0 : (out == 2 && !run) || out == 1 ? 2 : 1;
            EXPECT_EQ(pieces.size(), expected) << why;
            const double area = check_pieces(pieces, q, signed_area(corners), why.c_str());
            if (run && out < 4) {
                EXPECT_NEAR(area, std::fabs(signed_area(cut(corners, plane))), 1e-3) << why;
            }
        }
    }
}

TEST_F(clip, a_quad_inside_every_plane_is_stored_as_it_is)
{
    const quad q = make_quad({{-5, -5}, {5, -5}, {5, 5}, {-5, 5}});
    point* const cursor = b->point_cursor;
    const std::vector<quad> pieces = clipped(q);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_TRUE(same_data(pieces[0], q));
    EXPECT_EQ(pieces[0].corners, q.corners);
    EXPECT_EQ(b->point_cursor, cursor) << "no new points";
}

TEST_F(clip, pieces_of_one_plane_are_clipped_by_the_next_ones)
{
    struct multi_case {
        const char* why;
        std::vector<xy> corners;
    } cases[] = {
        {"a square larger than the view on every side", {{-15, -15}, {15, -15}, {15, 15}, {-15, 15}}},
        {"a diamond reaching past all four planes", {{0, -14}, {14, 0}, {0, 14}, {-14, 0}}},
        {"a quad over the top right corner", {{5, 5}, {15, 5}, {15, 15}, {5, 15}}},
        {"corner 2 alone past the top, then past the right", {{-5, -5}, {5, -5}, {13, 13}, {-5, 5}}},
    };
    for (const multi_case& c : cases) {
        SetUp();
        std::vector<xy> reference = c.corners;
        for (int plane = 0; plane < 4; ++plane)
            reference = cut(reference, plane);
        const quad q = make_quad(c.corners);
        const double area = check_pieces(clipped(q), q, signed_area(c.corners), c.why);
        EXPECT_NEAR(area, std::fabs(signed_area(reference)), 1e-3) << c.why;
    }
}

TEST_F(clip, the_edge_meets_the_plane_where_the_line_through_the_eye_does)
{
    point a{}, b2{}, out{};
    a.x = 0, a.y = 0, a.z = 10;
    b2.x = 0, b2.y = 40, b2.z = 30;
    b->view.clip_top(out, a, b2);  // t = (30 - 40) / (20 - 40) = 0.5
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_EQ(out.y, 20.0f);
    EXPECT_EQ(out.z, 20.0f);
    EXPECT_EQ(out.ry, 1.0f) << "the new point is projected";
    a.x = 5, a.y = 0, a.z = 10;
    b2.x = 35, b2.y = 0, b2.z = 20;
    b->view.clip_right(out, a, b2);  // x = z where t = (20 - 35) / (10 - 30) = 0.75
    EXPECT_EQ(out.x, 12.5f);
    EXPECT_EQ(out.z, 12.5f);
}

TEST(clip_capacity, the_frame_aborts_when_its_geometry_passes_the_buffers)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto b = make_board();
    b->quad_cursor = b->quads.get() + corvin::quad_capacity - 1;
    b->store_quad(corvin::quad_t{});  // the 1,000,000th quad fits
    EXPECT_EQ(b->quad_cursor, b->quads.get() + corvin::quad_capacity);
    EXPECT_DEATH(b->store_quad(corvin::quad_t{}),
                 "Corvin renderer: geometry capacity exceeded \\(0 points, 1000000 quads\\)");

    b->point_cursor = b->points.get() + corvin::point_capacity - 4;
    b->quad_cursor = b->quads.get();
    b->check_capacity(4, 0);  // fits exactly
    EXPECT_DEATH(b->check_capacity(5, 0), "geometry capacity exceeded \\(1999996 points, 0 quads\\)");
}

// An unused quad: every field zero, no receiver.
::testing::AssertionResult unused(const quad& q)
{
    if (q.receiver == -1 && q.corners == std::array<point*, 4>{} && q.depth == 0.0f && q.colour == 0 &&
        q.object == 0 && q.late == 0 && q.group == 0 && q.reflect == 0 && q.mirror == std::array<float, 3>{})
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "receiver " << q.receiver << ", colour " << q.colour << ", depth "
                                         << q.depth;
}

// The first slot of `board`'s buffer, other than `skip`, that holds no
// unused quad; the capacity when every one does.
std::size_t first_used_slot(const corvin& board, std::size_t skip = corvin::quad_capacity)
{
    for (std::size_t k = 0; k < corvin::quad_capacity; ++k)
        if (k != skip && !unused(board.quads[k]))
            return k;
    return corvin::quad_capacity;
}

TEST(clip_capacity, every_slot_of_a_new_buffer_is_an_unused_quad_and_each_board_writes_its_own)
{
    // Every slot: the buffer may be laid over copies of one short run of
    // unused quads, every place of which (its first and last quad, those
    // split across two pages) must hold one, up to the buffer's last slot.
    auto a = make_board(), b = make_board();
    EXPECT_EQ(first_used_slot(*a), corvin::quad_capacity);
    EXPECT_EQ(first_used_slot(*b), corvin::quad_capacity);

    constexpr std::size_t written = 5;
    a->quads[written].receiver = 7;
    a->quads[written].colour = 0x123456;
    EXPECT_EQ(first_used_slot(*a, written), corvin::quad_capacity) << "the board written";
    EXPECT_EQ(first_used_slot(*b), corvin::quad_capacity) << "the other board";
    EXPECT_EQ(a->quads[written].receiver, 7);
}

}  // namespace
