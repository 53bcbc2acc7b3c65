// Quad ordering: the radix sort and the comparison sort against a plain
// stable sort by the drawing rule, non-finite depths, and the reordering
// inside quad groups by the quads' planes.

#include "board_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numeric>
#include <random>

namespace {

using namespace board_test;
using quad = corvin::quad_t;
using point = corvin::point_t;

class quad_order : public ::testing::Test {
protected:
    void SetUp() override { b = make_board(); }

    // The batch in the order of the drawing rule, by an independent stable
    // sort: quads not marked late first, then greater depth, then buffer order.
    std::vector<const quad*> reference(const quad* leave_out = nullptr) const
    {
        std::vector<const quad*> r;
        for (const quad* q = b->quad_batch_start; q < b->quad_cursor; ++q) {
            if (q != leave_out)
                r.push_back(q);
        }
        std::stable_sort(r.begin(), r.end(), [](const quad* x, const quad* y) {
            if (x->late != y->late)
                return x->late == 0;
            return x->depth > y->depth;
        });
        return r;
    }
    std::vector<const quad*> ordered() const
    {
        return std::vector<const quad*>(b->quad_list.get(), b->quad_list.get() + b->quad_list_size);
    }
    void fill(std::size_t n, const std::function<float(std::mt19937&)>& depth, std::mt19937& rng)
    {
        b->quad_cursor = b->quad_batch_start;
        for (std::size_t i = 0; i < n; ++i) {
            quad& q = *b->quad_cursor++;
            q = quad{};
            q.depth = depth(rng);
            q.late = rng() % 10 == 0;
        }
    }
    std::unique_ptr<corvin> b;
};

TEST_F(quad_order, both_sorts_give_the_drawing_order)
{
    const float specials[] = {0.0f, -0.0f, 1.0f, -1.0f, 2.5f, FLT_MIN, -FLT_MIN, 1e-45f, -1e-45f, FLT_MAX, -FLT_MAX};
    struct depth_case {
        const char* why;
        std::function<float(std::mt19937&)> depth;
    } depths[] = {
        {"wide range with both zeros and denormals",
         [&](std::mt19937& r) {
             return r() % 3 == 0 ? specials[r() % std::size(specials)]
                                 : std::ldexp(float(int(r() % 2001) - 1000), int(r() % 60) - 30);
         }},
        {"few distinct depths", [](std::mt19937& r) { return float(int(r() % 5) - 2) * 0.5f; }},
        {"a narrow range sharing the top bytes", [](std::mt19937& r) { return 1.0f + float(r() % 1000) * 1e-6f; }},
        {"all equal", [](std::mt19937&) { return 3.0f; }},
    };
    std::mt19937 rng(7);
    for (const depth_case& d : depths) {
        // 255 and fewer go through the comparison sort, 256 and more the radix sort.
        for (const std::size_t n : {1u, 2u, 255u, 256u, 257u, 1000u, 5000u}) {
            fill(n, d.depth, rng);
            b->order_quads();
            ASSERT_EQ(b->quad_list_size, n);
            EXPECT_EQ(ordered(), reference()) << d.why << ", " << n << " quads";
        }
    }
}

TEST_F(quad_order, a_batch_with_a_depth_that_is_not_finite_is_still_ordered)
{
    std::mt19937 rng(11);
    for (const float odd : {std::nanf(""), -std::nanf(""), INFINITY, -INFINITY}) {
        fill(300, [](std::mt19937& r) { return float(r() % 100) - 50.0f; }, rng);
        quad* marked = b->quad_batch_start + 17;
        marked->depth = odd;
        marked->late = 0;
        b->order_quads();
        std::vector<const quad*> got = ordered();
        ASSERT_EQ(got.size(), 300u);
        if (std::isnan(odd)) {
            // Not-a-number has a fixed place: first when positive, last when
            // negative, among the quads not marked late.
            const auto at = std::find(got.begin(), got.end(), marked);
            ASSERT_NE(at, got.end());
            EXPECT_TRUE(std::signbit(odd) ? (at + 1 == got.end() || (*(at + 1))->late) : at == got.begin());
            got.erase(at);
            EXPECT_EQ(got, reference(marked));
        } else {
            EXPECT_EQ(got, reference()) << odd;
        }
    }
}

// ---------------------------------------------------------------------------
// Quad groups
// ---------------------------------------------------------------------------

using corners3 = std::array<std::array<float, 3>, 4>;

// Facing the eye at depth z.
corners3 facing(float z) { return {{{-1, -1, z}, {1, -1, z}, {1, 1, z}, {-1, 1, z}}}; }
// Not in one plane.
corners3 bent(float z) { return {{{-1, -1, z}, {1, -1, z}, {1, 1, z}, {-1, 1, z + 1}}}; }
// Two strips seen from above (x, z), each on the far side of the other's
// plane (a ridge toward the eye), and two each on the near side (a valley).
corners3 strip(float x0, float z0, float x1, float z1)
{
    return {{{x0, -1, z0}, {x1, -1, z1}, {x1, 1, z1}, {x0, 1, z0}}};
}

int16_t slot_of(uint32_t) { return 1; }

class quad_groups : public quad_order {
public:
    void SetUp() override
    {
        quad_order::SetUp();
        video.car_slot_of = &slot_of;
        b->video_profile = &video;
    }
    quad* add(const corners3& c, float depth, uint32_t object, float screen_x = 0, uint8_t late = 0,
              uint32_t colour = 0, uint16_t group = 1)
    {
        quad& q = *b->quad_cursor++;
        q = quad{};
        const float sx[4] = {0, 10, 10, 0}, sy[4] = {0, 0, 10, 10};
        for (int k = 0; k < 4; ++k) {
            point* p = b->point_cursor++;
            *p = point{};
            p->x = c[k][0], p->y = c[k][1], p->z = c[k][2];
            p->screen_xf = screen_x + sx[k];
            p->screen_yf = sy[k];
            q.corners[k] = p;
        }
        q.depth = depth;
        q.object = object;
        q.late = late;
        q.colour = colour;
        q.group = group;
        return &q;
    }
    game::video_profile video;
};

TEST_F(quad_groups, overlapping_members_are_ordered_by_their_planes)
{
    struct group_case {
        const char* why;
        std::function<void(quad_groups&)> setup;
        std::vector<int> order;  // indices in the buffer, drawing order
    } cases[] = {
        {"the quad behind the other's plane goes first",
         [](quad_groups& t) {
             t.add(facing(5), 2, 0x100);   // near, but the greater depth
             t.add(facing(10), 1, 0x200);  // far
         },
         {1, 0}},
        {"parts of one object keep their order",
         [](quad_groups& t) {
             t.add(facing(5), 2, 0x100);
             t.add(facing(10), 1, 0x100);
         },
         {0, 1}},
        {"members apart on the screen are left alone",
         [](quad_groups& t) {
             t.add(facing(5), 2, 0x100);
             t.add(facing(10), 1, 0x200, 10);  // touching counts as apart
         },
         {0, 1}},
        {"a shadow polygon is not moved",
         [](quad_groups& t) {
             t.add(facing(5), 2, 0x100);
             t.add(facing(10), 1, 0x200, 0, 0, 0x1000000);
         },
         {0, 1}},
        {"a late quad is not moved",
         [](quad_groups& t) {
             t.add(facing(5), 2, 0x100);
             t.add(facing(10), 3, 0x200, 0, 1);
         },
         {0, 1}},
        {"different groups do not meet",
         [](quad_groups& t) {
             t.add(facing(5), 2, 0x100, 0, 0, 0, 1);
             t.add(facing(10), 1, 0x200, 0, 0, 0, 2);
         },
         {0, 1}},
        {"a ridge: each behind the other's plane, no edge",
         [](quad_groups& t) {
             t.add(strip(-3, 12, -0.5f, 9.5f), 2, 0x100);
             t.add(strip(0.5f, 9.5f, 3, 12), 1, 0x200);
         },
         {0, 1}},
        {"a valley: each in front of the other's plane, no edge",
         [](quad_groups& t) {
             t.add(strip(-3, 6, -0.5f, 8.5f), 2, 0x100);
             t.add(strip(0.5f, 8.5f, 3, 6), 1, 0x200);
         },
         {0, 1}},
        {"verdicts of the one planar member order the others",
         [](quad_groups& t) {
             t.add(bent(5), 3, 0x100);     // in front of the wall
             t.add(bent(12), 2, 0x200);    // behind it
             t.add(facing(10), 1, 0x300);  // the wall
         },
         {1, 2, 0}},
        {"a cycle leaves the group in depth order",
         [](quad_groups& t) {
             t.add(bent(5), 3, 0x100);
             t.add(bent(12), 2, 0x100);  // the same object as the first: first before it
             t.add(facing(10), 1, 0x300);
         },
         {0, 1, 2}},
    };
    for (const group_case& c : cases) {
        SetUp();
        c.setup(*this);
        b->order_quads();
        std::vector<int> got;
        for (const quad* q : ordered())
            got.push_back(int(q - b->quad_batch_start));
        EXPECT_EQ(got, c.order) << c.why;
    }
}

TEST_F(quad_groups, a_game_without_car_slots_keeps_the_sorted_order)
{
    video.car_slot_of = nullptr;
    add(facing(5), 2, 0x100);
    add(facing(10), 1, 0x200);
    b->order_quads();
    EXPECT_EQ(ordered(), reference());
}

}  // namespace
