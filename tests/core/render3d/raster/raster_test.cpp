// The CPU rasteriser on tiny pictures whose coverage is worked out by hand:
// the pixel-centre rule, the integer edge walk, lines, stippled and blended
// shadows, the owner test, wireframes; serial against parallel drawing on
// seeded random quads; golden pictures of a lit cube.

#include "golden.h"
#include "host/system/png/png_writer.h"
#include "../scene_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>

namespace {

using namespace render3d_test;
using quad = corvin::quad_t;

// A full top byte marks a pixel as empty. Drawn pixels in these tests carry 0 there, 0x01 where a
// shadow blended over something, or 0xFD where it fell on an empty pixel.
constexpr uint32_t E = 0xFF000000;  // nothing drawn
// Lies just above the 24 colour bits and travels in the quad's colour. It selects shadow drawing
// and does not reach the picture: 0x01202020 stippled at the native scale writes 0x00202020.
constexpr uint32_t shadow_bit = 0x1000000;

struct corner {
    float x, y;
};

// A test picks the raster path with mode, makes a picture, queues quads with add or rect and then
// draws them as one batch. Quads stay queued in the board until draw, so several can overlap
// within one batch, while a second draw starts a new batch on top of the same pixels.
class raster : public ::testing::Test {
protected:
    // Draws at the native scale (edge walk) or above it (pixel centres).
    void mode(bool scaled_up)
    {
        s->scaled = scaled_up;
        s->hires_raster = scaled_up;
    }
    // Also sets the view's clip to the picture, with inclusive ends: 16 columns give clip_x1 = 15.
    // Make the picture before drawing, or the clip left by an earlier, differently sized one still
    // applies.
    bitmap_rgb32 picture(int w, int h, uint32_t fill = E)
    {
        s->view.clip_x0 = 0;
        s->view.clip_y0 = 0;
        s->view.clip_x1 = w - 1;
        s->view.clip_y1 = h - 1;
        return bitmap_rgb32(w, h, fill);
    }
    quad& add(std::array<corner, 4> c, uint32_t colour, float depth = 0, uint32_t object = 0)
    {
        // Room for four points and one quad is asked for before either cursor moves, because the
        // writes below go straight through the cursors.
        s->check_capacity(4, 1);
        quad q;
        for (std::size_t k = 0; k < 4; ++k) {
            corvin::point_t* p = s->point_cursor++;
            *p = corvin::point_t{};
            p->z = 1;
            p->screen_xf = c[k].x;
            p->screen_yf = c[k].y;
            // Both positions are kept: the pixel-centre path works from the floats, while the
            // integer edge walk and the test for a line use the truncated ones. (6.9, 4.2)
            // therefore counts as (6, 4).
            p->screen_x = render3d::truncate_to_int(c[k].x);
            p->screen_y = render3d::truncate_to_int(c[k].y);
            q.corners[k] = p;
        }
        q.colour = colour;
        q.depth = depth;
        q.object = object;
        *s->quad_cursor = q;
        // The reference is to the queued quad, not to the local copy, so a test can still move its
        // corners before drawing.
        return *s->quad_cursor++;
    }
    quad& rect(float x0, float y0, float x1, float y1, uint32_t colour, float depth = 0, uint32_t object = 0)
    {
        return add({{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}}, colour, depth, object);
    }
    void draw(bitmap_rgb32& p) { s->flush_batch(p, {0, p.width - 1, 0, p.height - 1}); }

    scene_board s;
};

// Every pixel is `inside` where the predicate holds, else `outside`.
template <typename F>
::testing::AssertionResult covers(const bitmap_rgb32& p, F in, uint32_t inside, uint32_t outside = E)
{
    // Looks at the whole picture, so a stray pixel outside the shape fails just as a missing one
    // inside does. It stops at the first mismatch and reports that one.
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const uint32_t want = in(x, y) ? inside : outside;
            if (p.pix(y, x) != want)
                return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is " << std::hex << p.pix(y, x)
                                                     << ", expected " << want;
        }
    return ::testing::AssertionSuccess();
}

TEST_F(raster, pixel_centres_decide_the_rows_and_columns_above_the_native_scale)
{
    struct centre_case {
        const char* name;
        float x0, x1, y0, y1;
        int col_first, col_last, row_first, row_last;
    };
    // A pixel is covered when its centre is at or past the first edge and before the last. From
    // 3.5 to 7.5, column 3 (centre 3.5) is in and column 7 (centre 7.5) is out, giving 3 to 6;
    // moving the edges to 3.4 and 7.6 lets column 7 in as well.
    const centre_case cases[] = {
        {"half_pixel_bounds", 3.5f, 7.5f, 10.5f, 20.5f, 3, 6, 10, 19},
        {"just_past_the_centres", 3.4f, 7.6f, 10.4f, 20.6f, 3, 7, 10, 20},
        {"just_short_of_them", 3.6f, 7.4f, 10.6f, 20.4f, 4, 6, 11, 19},
        {"whole_pixels", 3.0f, 7.0f, 10.0f, 20.0f, 3, 6, 10, 19},
        {"past_the_clip", -5.0f, 40.0f, -5.0f, 40.0f, 0, 15, 0, 31},
    };
    mode(true);
    for (const centre_case& c : cases) {
        SCOPED_TRACE(c.name);
        bitmap_rgb32 p = picture(16, 32);
        rect(c.x0, c.y0, c.x1, c.y1, 0x123456);
        draw(p);
        EXPECT_TRUE(covers(
            p, [&](int x, int y) { return x >= c.col_first && x <= c.col_last && y >= c.row_first && y <= c.row_last; },
            0x123456));
    }
}

TEST_F(raster, the_integer_edge_walk_steps_16_16_edges_down_two_chains)
{
    mode(false);
    struct walk_case {
        const char* name;
        std::array<corner, 4> c;
        std::vector<std::array<int, 3>> rows;  // row, first column, last column
    };
    // Unlike the pixel-centre rule, the integer walk includes both end columns, and the last row
    // too when the corners run clockwise: x from 2 to 9 fills eight columns, not seven. An empty
    // row list means that the picture must stay untouched.
    const walk_case cases[] = {
        // Corners clockwise on the screen (y down): rows ymin..ymax.
        {"clockwise_rectangle", {{{2, 3}, {9, 3}, {9, 8}, {2, 8}}},
         {{3, 2, 9}, {4, 2, 9}, {5, 2, 9}, {6, 2, 9}, {7, 2, 9}, {8, 2, 9}}},
        // The other winding: the last row's chains come in the wrong order.
        {"counter_clockwise_loses_its_last_row", {{{2, 3}, {2, 8}, {9, 8}, {9, 3}}},
         {{3, 2, 9}, {4, 2, 9}, {5, 2, 9}, {6, 2, 9}, {7, 2, 9}}},
        // The right edge steps (4 - 8) / 4 = -1 column a row from x = 8.
        {"slanted_edge", {{{0, 0}, {8, 0}, {4, 4}, {0, 4}}},
         {{0, 0, 8}, {1, 0, 7}, {2, 0, 6}, {3, 0, 5}, {4, 0, 4}}},
        {"one_row", {{{2, 5}, {6, 5}, {4, 5}, {3, 5}}}, {{5, 2, 6}}},
        {"clipped_left", {{{-6, 1}, {-2, 1}, {-2, 3}, {-6, 3}}}, {}},
    };
    for (const walk_case& c : cases) {
        SCOPED_TRACE(c.name);
        bitmap_rgb32 p = picture(12, 12);
        add(c.c, 0x00ABCDEF);
        draw(p);
        EXPECT_TRUE(covers(
            p,
            [&](int x, int y) {
                for (const std::array<int, 3>& r : c.rows)
                    if (r[0] == y && x >= r[1] && x <= r[2])
                        return true;
                return false;
            },
            0x00ABCDEF));
    }
}

TEST_F(raster, corners_far_off_the_picture_only_move_where_the_edges_are_clipped)
{
    // The integer walk: a band eight columns wide along the diagonal, from
    // corners 2,013,265,920 rows above the picture to as many below it (a
    // distance no int holds). Row r covers columns r to r + 8.
    mode(false);
    {
        bitmap_rgb32 p = picture(12, 12);
        constexpr int32_t far = 2013265920;
        // The unit square is only a placeholder. The integer corners are overwritten directly
        // below, as these tests want exact values that a float conversion need not give.
        quad& q = rect(0, 0, 1, 1, 0x00ABCDEF);
        const std::array<std::array<int32_t, 2>, 4> at{{{-far, -far}, {-far + 8, -far}, {far + 8, far}, {far, far}}};
        for (std::size_t k = 0; k < 4; ++k) {
            q.corners[k]->screen_x = at[k][0];
            q.corners[k]->screen_y = at[k][1];
        }
        draw(p);
        EXPECT_TRUE(covers(p, [](int x, int y) { return x >= y && x <= y + 8; }, 0x00ABCDEF));
    }

    // Pixel centres: float corners beyond the int range reach the clip.
    // (Their whole-pixel positions are all the same, as the conversion
    // gives them, so corners beyond it at both ends would make a line.)
    mode(true);
    struct far_case {
        const char* name;
        float x0, y0, x1, y1;
        int col_first, col_last, row_first, row_last;
    };
    // 3e9 is past the largest int, 2,147,483,647, so the spans can only come out right if the
    // floats are clipped to the picture before they become whole pixels. The near edges still
    // follow the centre rule: 10.5 ends at row 9.
    const far_case cases[] = {
        {"above", 2.5f, -3e9f, 6.5f, 10.5f, 2, 5, 0, 9},
        {"below", 2.5f, 0.5f, 6.5f, 3e9f, 2, 5, 0, 11},
        {"right", 2.5f, 0.5f, 3e9f, 10.5f, 2, 11, 0, 9},
        {"left", -3e9f, 0.5f, 6.5f, 10.5f, 0, 5, 0, 9},
        {"everywhere", -1e30f, -1e30f, 1e30f, 1e30f, 0, 11, 0, 11},
    };
    for (const far_case& c : cases) {
        SCOPED_TRACE(c.name);
        bitmap_rgb32 p = picture(12, 12);
        rect(c.x0, c.y0, c.x1, c.y1, 0x123456);
        draw(p);
        EXPECT_TRUE(covers(
            p, [&](int x, int y) { return x >= c.col_first && x <= c.col_last && y >= c.row_first && y <= c.row_last; },
            0x123456));
    }
}

TEST_F(raster, corners_on_two_points_draw_a_line_every_other_pixel_for_shadows)
{
    // Bresenham from (1, 1) to (6, 4).
    const std::set<std::pair<int, int>> line{{1, 1}, {2, 2}, {3, 2}, {4, 3}, {5, 3}, {6, 4}};
    for (bool shadowed : {false, true}) {
        SCOPED_TRACE(shadowed ? "shadow" : "solid");
        mode(true);  // a shadow's line is stippled even above the native scale
        bitmap_rgb32 p = picture(8, 8);
        // After truncation the third corner, (6, 4), falls on the fourth and the first two already
        // coincide, so two distinct points remain. The stipple then keeps (1, 1), (2, 2), (5, 3)
        // and (6, 4) of the six line pixels, in the plain colour and without blending.
        add({{{1, 1}, {1, 1}, {6.9f, 4.2f}, {6, 4}}}, 0x00445566 | (shadowed ? shadow_bit : 0));
        draw(p);
        EXPECT_TRUE(covers(
            p, [&](int x, int y) { return line.count({x, y}) && (!shadowed || ((x ^ y) & 1) == 0); }, 0x00445566));
    }
}

TEST_F(raster, shadows_stipple_at_the_native_scale_and_halve_once_above_it)
{
    const uint32_t ground = 0x00808080;
    const uint32_t dark = 0x00202020 | shadow_bit;
    // Native: every pixel whose row + column is even takes the colour.
    mode(false);
    bitmap_rgb32 p = picture(10, 10, ground);
    rect(1, 1, 8, 8, dark);
    draw(p);
    EXPECT_TRUE(covers(
        p, [](int x, int y) { return x >= 1 && x <= 8 && y >= 1 && y <= 8 && ((x + y) & 1) == 0; }, 0x00202020,
        ground));

    // Above it: half the shadow plus half the pixel, marked; a second
    // shadow leaves darkened pixels alone; over nothing the marker 0xFD
    // keeps the shadow's half.
    mode(true);
    bitmap_rgb32 q = picture(10, 10, ground);
    for (int x = 5; x < 10; ++x)
        for (int y = 0; y < 10; ++y)
            q.pix(y, x) = E;
    // Start from an empty row range, first above last, so that the values read back at the end
    // come from this draw alone.
    s->translucent_first = 0x7FFFFFFF;
    s->translucent_last = -1;
    // The two shadows overlap in rows 4 and 5, where the one at depth 2 is drawn first and must
    // win. Together they span rows 2 to 7.
    rect(1, 2, 8, 6, dark, 2);
    rect(1, 4, 8, 8, 0x00FEFEFE | shadow_bit, 1);
    draw(q);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool first = x >= 1 && x < 8 && y >= 2 && y < 6;
            const bool second = x >= 1 && x < 8 && y >= 4 && y < 8;
            const bool empty = x >= 5;
            uint32_t want = empty ? E : ground;
            // Per channel over the ground: 0x20 / 2 + 0x80 / 2 = 0x50, so the first shadow gives
            // 0x01505050, and the second gives 0x7F + 0x40 = 0xBF. Over empty pixels there is no
            // ground to add, so just the shadow's half is stored.
            if (first)
                want = empty ? 0xFD101010 : 0x01101010 + 0x404040;
            else if (second)
                want = empty ? 0xFD7F7F7F : 0x017F7F7F + 0x404040;
            ASSERT_EQ(q.pix(y, x), want) << x << "," << y;
        }
    EXPECT_EQ(s->translucent_first, 2) << "the rows a blended shadow wrote";
    EXPECT_EQ(s->translucent_last, 7);
}

TEST_F(raster, a_cars_shadow_darkens_the_road_and_background_but_not_the_car)
{
    mode(true);
    // The floor splits quads by object address: the road's 0x10 is below it, while the body's and
    // the shadow's addresses are above. The shadow must skip pixels owned by the body even though
    // it is drawn after it.
    s.video.object_polygon_floor = 0x1000;
    const uint32_t road = 0x00404040, body = 0x00C00000, earlier = 0x00008080;
    bitmap_rgb32 p = picture(12, 4);
    rect(0, 0, 3, 4, earlier);  // a batch of its own, drawn first
    draw(p);
    rect(3, 0, 6, 4, road, 9, 0x000010);
    rect(6, 0, 9, 4, body, 5, 0x802000);  // polygon RAM, address above the floor
    rect(0, 0, 12, 4, 0x00000000 | shadow_bit, 1, 0x002000);
    draw(p);
    for (int x = 0; x < 12; ++x) {
        uint32_t want;
        // A black shadow adds nothing, so the pixel is simply halved: 0x00008080 becomes
        // 0x01004040. The mask drops the bit that the shift carries from one channel into the
        // next.
        if (x < 3)
            want = 0x01000000 + ((earlier >> 1) & 0x7F7F7F);  // an earlier batch counts as background
        else if (x < 6)
            want = 0x01000000 + ((road >> 1) & 0x7F7F7F);
        else if (x < 9)
            want = body;
        else
            want = 0xFD000000;
        EXPECT_EQ(p.pix(2, x), want) << x;
    }
}

TEST_F(raster, serial_and_parallel_rows_draw_the_same_picture)
{
    // The fixed seed gives the same 300 quads on each run. They reach past the picture on all
    // sides and mix lines, shadows and object addresses on both sides of the floor, so the row
    // split is tried on every kind of quad.
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> x(-20.0f, 140.0f), y(-20.0f, 110.0f), d(-6.0f, 6.0f);
    for (int i = 0; i < 300; ++i) {
        const float cx = x(rng), cy = y(rng);
        std::array<corner, 4> c{{{cx + d(rng) - 8, cy + d(rng) - 8},
                                 {cx + d(rng) + 8, cy + d(rng) - 8},
                                 {cx + d(rng) + 8, cy + d(rng) + 8},
                                 {cx + d(rng) - 8, cy + d(rng) + 8}}};
        if (i % 17 == 0)
            c[1] = c[0], c[3] = c[2];  // a line
        const uint32_t colour = (rng() & 0xFFFFFF) | (i % 5 == 0 ? shadow_bit : 0);
        add(c, colour, float(rng() % 100), i % 3 ? 0x10 : 0x3000);
    }
    s.video.object_polygon_floor = 0x1000;
    quad* const first = s->quads.get();
    quad* const end = s->quad_cursor;
    auto draw_with = [&](int workers) {
        row_pool pool(workers);
        s->tiles.pool = &pool;
        bitmap_rgb32 p = picture(120, 90, 0x00102030);
        // Drawing moves on from the batch, so its start and end are put back each time; both runs
        // then order and draw the same quads.
        s->quad_batch_start = first;
        s->quad_cursor = end;
        s->order_quads();
        s->draw_batch(p, {0, 119, 0, 89});
        // The board must return to its own pool before the local one is destroyed at the end of
        // this call, or it would keep a dangling pointer.
        s->tiles.pool = &s.pool;
        return p;
    };
    mode(true);
    const bitmap_rgb32 serial = draw_with(0);
    const bitmap_rgb32 parallel = draw_with(3);
    EXPECT_TRUE(test_support::same_picture(parallel, serial, "raster_parallel", true));
    // Guards against two equal but blank pictures passing the comparison.
    EXPECT_NE(serial.pixels, picture(120, 90, 0x00102030).pixels);
}

TEST_F(raster, a_wireframe_hook_draws_edges_or_nothing)
{
    mode(false);
    std::vector<std::pair<uint32_t, uint32_t>> asked;
    // A colour turns the quad into its outline in that colour; no value drops the quad entirely
    // instead of filling it. The hook is asked once per quad, hence two entries for the two
    // rectangles.
    s->gameplay.wireframe_colour = [&](uint32_t object, uint32_t colour) -> std::optional<uint32_t> {
        asked.push_back({object, colour});
        if (object == 0x77)
            return std::nullopt;
        return 0x00FFFF00;
    };
    bitmap_rgb32 p = picture(12, 12);
    rect(1, 1, 9, 7, 0x00112233, 0, 0x55);
    rect(2, 2, 5, 5, 0x00445566, 0, 0x77);
    draw(p);
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_TRUE(covers(
        p, [](int x, int y) { return (x >= 1 && x <= 9 && (y == 1 || y == 7)) || (y >= 1 && y <= 7 && (x == 1 || x == 9)); },
        0x00FFFF00));
}

TEST_F(raster, the_shadow_light_turns_with_the_geometry)
{
    struct light_case {
        const char* name;
        std::array<float, 3> light;
        float yaw;
        bool reference;
        std::array<float, 3> expected;
    };
    const float r = std::sqrt(0.5f);
    // The result points towards the light: reversed, brought to length 1, then turned. In the
    // third case (-1, 0, 0) reverses to (1, 0, 0), and a half turn about the diagonal between x
    // and y swaps it to (0, 1, 0). A zero light must stay zero rather than be divided by its
    // length.
    const light_case cases[] = {
        {"straight_down_points_up", {0, -2, 0}, 0, false, {0, 1, 0}},
        {"yaw_turns_it", {1, 0, 0}, 3.14159265f / 2, false, {0, 0, -1}},
        {"half_turn_about_the_reference_axis", {-1, 0, 0}, 0, true, {0, 1, 0}},
        {"no_light", {0, 0, 0}, 0, false, {0, 0, 0}},
    };
    for (const light_case& c : cases) {
        SCOPED_TRACE(c.name);
        corvin::view_t v;
        v.light_vector = c.light;
        v.yaw_cos = std::cos(c.yaw);
        v.yaw_sin = std::sin(c.yaw);
        s->list_reference_on = c.reference;
        s->reference_axis = {r, r, 0};
        const std::array<float, 3> l = s->shadow_light_dir(v);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(l[std::size_t(k)], c.expected[std::size_t(k)], 1e-6f) << k;
    }
}

// A lit cube turned to show three faces, through the whole walk, against
// pictures checked by eye (regenerated with CV_WRITE_GOLDEN=1).
TEST_F(raster, a_lit_cube_matches_its_golden_pictures_at_scales_1_and_4)
{
    lit_cube_list(s);

    const std::filesystem::path dir = GOLDEN_DIR;
    for (int scale : {1, 4}) {
        SCOPED_TRACE(scale);
        // The scale is set before the picture is made, since the picture takes its size from the
        // board's screen. The display list is built once and walked at both scales.
        s->set_scale(scale);
        bitmap_rgb32 p(s->screen.width, s->screen.height, 0);
        s->begin_3d_frame(p);
        s->walk_display_list(p, {0, p.width - 1, 0, p.height - 1}, corvin::walk_main);
        const std::filesystem::path file = dir / ("lit_cube_scale" + std::to_string(scale) + ".png");
        // With the variable set, the file is written first and then read back below, so the
        // comparison is against the picture just drawn. Check new files by eye before keeping
        // them.
        if (std::getenv("CV_WRITE_GOLDEN")) {
            ASSERT_TRUE(write_png(file.string().c_str(), p.pixels.data(), p.width, p.height));
        }
        const std::optional<bitmap_rgb32> golden = test_support::read_png(file);
        ASSERT_TRUE(golden) << file;
        EXPECT_TRUE(test_support::same_picture(p, *golden, "lit_cube_scale" + std::to_string(scale)));
        std::set<uint32_t> colours(p.pixels.begin(), p.pixels.end());
        // Holds whatever the golden file contains: each face is one flat colour, so three faces
        // and the background make four, and any blended edge pixel would add a fifth.
        EXPECT_EQ(colours.size(), 4u) << "three lit faces on the background";
    }
}

}  // namespace
