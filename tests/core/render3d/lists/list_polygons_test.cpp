// The list's own polygons (record 2): entry sizes, links, colours from
// texture RAM, the palette and the colour ramps, shadow entries, and the two
// wide-picture adjustments of sets of joined polygons.

#include "../scene_fixture.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace board_test;
using render3d_test::list_writer;
using point = corvin::point_t;
using quad = corvin::quad_t;

using render3d_test::advance;
using render3d_test::link;
using render3d_test::quad_type;
using render3d_test::shadow;
using render3d_test::triangle_type;

// One record 2 at word 0: its start, then entries, then the end entry.
class record2 {
public:
    record2(corvin& b, uint32_t texture, float x0, float y0, float x1, float y1) : w{b, 0, 0}
    {
        w.u32(2).u32(texture).u32(0);
        w.f32(x0).f32(y0).u32(0x11111111).u32(0);
        w.f32(x1).f32(y1).u32(0x22222222);
    }
    record2& entry(uint32_t header, uint8_t brightness, float ax, float ay, float depth, float bx = 0, float by = 0)
    {
        w.u32(header).u32(uint32_t(brightness) << 24).u32(0).f32(ax).f32(ay);
        if ((header & 3) == triangle_type)
            w.f32(depth);
        else
            w.u32(0x33333333).f32(depth).f32(bx).f32(by).u32(0x44444444);
        return *this;
    }
    uint32_t end()
    {
        w.u32(0);
        w.u32(0xFF);  // the next record: an end code
        return w.at - 2;
    }
    list_writer w;
};

class list_polygons : public ::testing::Test {
protected:
    void SetUp() override
    {
        b = make_board();
        b->view.set_viewport(248, 192, 0, 495, 0, 383);
        render3d_test::fill_ramps(*b);
        b->choose_list_bank();
    }
    std::vector<quad> decode(uint32_t expected_next)
    {
        quad* first = b->quad_cursor;
        EXPECT_EQ(b->list_polygons_size(0), expected_next);
        EXPECT_EQ(b->decode_list_polygons(0), expected_next);
        return std::vector<quad>(first, b->quad_cursor);
    }
    std::unique_ptr<corvin> b;
};

TEST_F(list_polygons, triangle_entries_take_12_words_and_quad_entries_20)
{
    record2 r(*b, 0x40000, 1, 2, 3, 4);
    r.entry(triangle_type | link(1), 0, 5, 6, 2.5f);
    r.entry(quad_type | link(1), 0, 7, 8, 3.5f, 9, 10);
    const uint32_t next = r.end();
    ASSERT_EQ(next, 18u + 12 + 20 + 4);
    const std::vector<quad> q = decode(next);
    ASSERT_EQ(q.size(), 2u);
    // (P1, P0, A, B); a triangle's B is a copy of A.
    auto xs = [](const quad& q) {
        return std::array<float, 4>{q.corners[0]->x, q.corners[1]->x, q.corners[2]->x, q.corners[3]->x};
    };
    EXPECT_EQ(xs(q[0]), (std::array<float, 4>{3, 1, 5, 5}));
    EXPECT_NE(q[0].corners[2], q[0].corners[3]);
    EXPECT_EQ(q[0].depth, 2.5f);
    EXPECT_EQ(xs(q[1]), (std::array<float, 4>{5, 1, 7, 9}));
    EXPECT_EQ(q[1].depth, 3.5f);
    EXPECT_EQ(q[1].corners[3]->y, 10.0f);
    EXPECT_EQ(std::bit_cast<uint32_t>(q[1].corners[1]->z), 0x11111111u) << "the z word is kept raw";
    for (const quad& x : q) {
        EXPECT_EQ(x.object, 0u);
        EXPECT_EQ(x.late, 0);
        EXPECT_EQ(x.group, 0);
        EXPECT_EQ(x.receiver, -1);
    }
    // Placed at the viewport centre, y up.
    EXPECT_EQ(q[0].corners[1]->screen_x, 249);
    EXPECT_EQ(q[0].corners[1]->screen_y, 190);
}

TEST_F(list_polygons, links_choose_which_points_the_next_polygon_keeps)
{
    record2 r(*b, 0x40000, 1, 0, 2, 0);
    r.entry(quad_type | link(1), 0, 10, 0, 0, 11, 0);  // then P1 = A
    r.entry(quad_type | link(2), 0, 20, 0, 0, 21, 0);  // then P0 = A, P1 = B
    r.entry(quad_type | link(3), 0, 30, 0, 0, 31, 0);  // then P0 = B
    r.entry(quad_type | link(0), 0, 40, 0, 0, 41, 0);  // no polygon: P0 = A, P1 = B
    r.entry(quad_type | link(1), 0, 50, 0, 0, 51, 0);
    const std::vector<quad> q = decode(r.end());
    ASSERT_EQ(q.size(), 4u);
    const std::array<float, 4> expected[] = {{2, 1, 10, 11}, {10, 1, 20, 21}, {21, 20, 30, 31}, {41, 40, 50, 51}};
    for (std::size_t i = 0; i < 4; ++i) {
        const std::array<float, 4> xs{q[i].corners[0]->x, q[i].corners[1]->x, q[i].corners[2]->x, q[i].corners[3]->x};
        EXPECT_EQ(xs, expected[i]) << "quad " << i;
    }
}

TEST_F(list_polygons, colours_come_from_texture_ram_the_palette_and_the_brightness_ramps)
{
    b->texture_ram[5] = 0xFC07;  // colour index 7 (bits above 0-9 ignored)
    b->texture_ram[6] = 9;
    b->palette_ram[4096 + 7] = uint16_t(3 | 17 << 5 | 29 << 10);
    b->palette_ram[4096 + 9] = uint16_t(31 | 0 << 5 | 12 << 10);
    record2 r(*b, 0x40005, 0, 0, 1, 0);
    r.entry(quad_type | link(1), 0x80, 2, 0, 0, 3, 0);            // v / 2 = 64: capped at 63
    r.entry(quad_type | link(1) | advance, 0x10, 4, 0, 0, 5, 0);  // the next texture word; 0x10 gives 8
    r.entry(quad_type | link(1), 0x11, 6, 0, 0, 7, 0);            // the cursor stays; 0x11 gives 8
    const std::vector<quad> q = decode(r.end());
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0].colour, render3d_test::ramp_colour(3, 17, 29, 63));
    EXPECT_EQ(q[1].colour, render3d_test::ramp_colour(31, 0, 12, 8));
    EXPECT_EQ(q[2].colour, render3d_test::ramp_colour(31, 0, 12, 8));
}

TEST_F(list_polygons, shadow_entries_are_marked_and_dropped_when_they_collapse_to_one_pixel)
{
    b->palette_rgb[0] = 0xFF123456;
    b->texture_ram[0] = 0;  // colour index 0
    b->texture_ram[1] = 4;
    b->palette_ram[4096 + 4] = uint16_t(1 | 2 << 5 | 3 << 10);
    // Board y 9.25 to 10 all fall on picture row 182, x 10 to 10.5 on column 258.
    record2 r(*b, 0x40000, 10, 10, 10.25f, 9.5f);
    r.entry(quad_type | link(0) | shadow, 0, 10, 10, 0, 10, 10);             // only resets P0 and P1
    r.entry(quad_type | link(1) | shadow, 0, 10.5f, 9.75f, 1, 10, 9.25f);     // one pixel: no quad
    r.entry(quad_type | link(1), 0, 10.5f, 9.75f, 2, 10, 9.25f);              // not a shadow: degenerate quad
    r.entry(quad_type | link(1) | shadow, 0, 30, 10, 3, 30, 20);              // palette entry 0 of the board
    r.entry(quad_type | link(1) | shadow | advance, 0, 40, 10, 4, 40, 20);   // colour index 4
    const std::vector<quad> q = decode(r.end());
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0].depth, 2.0f);
    for (const point* c : q[0].corners) {
        EXPECT_EQ(c->screen_x, 258);
        EXPECT_EQ(c->screen_y, 182);
    }
    EXPECT_EQ(q[0].colour, render3d_test::ramp_colour(0, 0, 0, 0));
    EXPECT_EQ(q[1].colour, 0x1123456u);
    EXPECT_EQ(q[2].colour, render3d_test::ramp_colour(1, 2, 3, 0) | 0x1000000u);
}

TEST_F(list_polygons, joined_polygons_form_one_set_of_points)
{
    record2 r(*b, 0x40000, 0, 0, 1, 0);
    r.entry(quad_type | link(1), 0, 2, 0, 0, 3, 0);
    r.entry(quad_type | link(1), 0, 4, 0, 0, 5, 0);  // shares P0 and the first A
    r.entry(quad_type | link(0), 0, 6, 0, 0, 7, 0);
    r.entry(quad_type | link(1), 0, 8, 0, 0, 9, 0);
    point* first_point = b->point_cursor;
    quad* first_quad = b->quad_cursor;
    b->decode_list_polygons(0);
    const std::vector<uint32_t>& roots = b->point_groups(first_point, first_quad);
    // Points in order: P0 P1 A1 B1 A2 B2 A3 B3 A4 B4.
    ASSERT_EQ(roots.size(), 10u);
    const std::set<uint32_t> first_set{roots[0], roots[1], roots[2], roots[3], roots[4], roots[5]};
    const std::set<uint32_t> second_set{roots[6], roots[7], roots[8], roots[9]};
    EXPECT_EQ(first_set.size(), 1u);
    EXPECT_EQ(second_set.size(), 1u);
    EXPECT_NE(roots[0], roots[6]);
}

class wide_list_polygons : public list_polygons {
protected:
    void SetUp() override
    {
        list_polygons::SetUp();
        b->set_aspect(16.0f / 9.0f);
        m = float(b->side_columns);
        ASSERT_GT(m, 0.0f);
        b->view.set_viewport(248, 192, 0, 495, 0, 383);
        video.wide_allowed = 1;
        b->video_profile = &video;
        b->wide_frame = true;
    }
    // Native (4:3) x of each corner of each quad.
    std::vector<std::array<float, 4>> native_x(const std::vector<quad>& q) const
    {
        std::vector<std::array<float, 4>> x;
        for (const quad& e : q)
            x.push_back({e.corners[0]->screen_xf - m, e.corners[1]->screen_xf - m, e.corners[2]->screen_xf - m,
                         e.corners[3]->screen_xf - m});
        return x;
    }
    float m = 0.0f;
    game::video_profile video;
};

TEST_F(wide_list_polygons, a_set_spanning_the_4_3_width_is_stretched_into_the_sides)
{
    b->work_ram[0x1138] = 16;  // not a wide scene: no shift by side
    for (const bool wide : {true, false}) {
        SetUp();
        b->work_ram[0x1138] = 16;
        b->wide_frame = wide;
        // Board x -248 is native column 0; 247.5 is 495.5.
        record2 r(*b, 0x40000, -248, 0, -100, 0);
        r.entry(quad_type | link(1), 0, 247.5f, 0, 0, 0, 10);  // spans: stretched
        r.entry(quad_type | link(0), 0, -200, 0, 0, -150, 0);
        r.entry(quad_type | link(1), 0, -100, 10, 0, -120, 10);  // native 48 to 148: left alone
        const std::vector<std::array<float, 4>> x = native_x(decode(r.end()));
        ASSERT_EQ(x.size(), 2u);
        const float d = wide ? m : 0.0f;
        EXPECT_EQ(x[0], (std::array<float, 4>{148, 0 - d, 495.5f + d, 248})) << wide;
        EXPECT_EQ(x[1], (std::array<float, 4>{98, 48, 148, 128})) << wide;
    }
}

TEST_F(wide_list_polygons, in_a_wide_scene_sets_on_one_side_follow_that_side)
{
    b->work_ram[0x1138] = 3;  // a wide scene
    ASSERT_TRUE(b->wide_scene());
    record2 r(*b, 0x40000, -238, 0, -228, 0);
    r.entry(quad_type | link(1), 0, -218, 0, 0, -208, 0);  // native 10 to 40: left of 216
    r.entry(quad_type | link(0), 0, 40, 0, 0, 50, 0);
    r.entry(quad_type | link(1), 0, 60, 0, 0, 70, 0);      // native 288 to 318: right of 280
    r.entry(quad_type | link(0), 0, -40, 0, 0, -30, 0);
    r.entry(quad_type | link(1), 0, 20, 0, 0, 30, 0);      // native 208 to 278: the middle
    const std::vector<std::array<float, 4>> x = native_x(decode(r.end()));
    ASSERT_EQ(x.size(), 3u);
    EXPECT_EQ(x[0], (std::array<float, 4>{20 - m, 10 - m, 30 - m, 40 - m}));
    EXPECT_EQ(x[1], (std::array<float, 4>{298 + m, 288 + m, 308 + m, 318 + m}));
    EXPECT_EQ(x[2], (std::array<float, 4>{218, 208, 268, 278}));
}

}  // namespace
