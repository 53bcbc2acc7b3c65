// The view: viewport and clip rectangle with the wide adjustment, clip
// terms, transform and projection, the light model, the box cull and the
// half turn with the free camera.

#include "board_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>

namespace {

using namespace board_test;
using render3d::view_t;

// Bounds of 0 to 495 widen by the 8 columns to -8 to 503. The clip rectangle is in output pixels
// counted from the widened left edge, with inclusive ends: (-8 + 8) x 2 = 0 and (503 + 8) x 2 + 1
// = 1023. y is scaled but not widened: 383 x 2 + 1 = 767.
TEST(view, set_viewport_widens_a_full_width_view_and_scales_the_clip_rectangle)
{
    struct viewport_case {
        const char* why;
        float wide, scale;
        std::array<float, 6> args;  // cx, cy, x_lo, x_hi, y_lo, y_hi
        float x_lo, x_hi;
        std::array<int32_t, 4> clip;  // x0, y0, x1, y1
        int32_t cx, cy;
    } cases[] = {
        {"full width on 8 wide columns at scale 2", 8, 2, {248, 192, 0, 495, 0, 383}, -8, 503, {0, 0, 1023, 767}, 248, 192},
        {"x_lo above 1 is not full width", 8, 2, {248, 192, 2, 495, 0, 383}, 2, 495, {20, 0, 1007, 767}, 248, 192},
        {"x_hi below 494 is not full width", 8, 1, {248, 192, 0, 493, 0, 383}, 0, 493, {8, 0, 501, 383}, 248, 192},
        {"fractions truncate", 0, 1, {248.9f, -3.5f, 10.5f, 300.75f, 20.25f, 100.5f}, 10.5f, 300.75f, {10, 20, 300, 100}, 248, -3},
    };
    // Both x bounds must qualify: with x_lo = 2 the right bound stays 495 as well, yet the column
    // offset still applies, (2 + 8) x 2 = 20. In the last case the float bounds keep their
    // fractions while clip and centre drop them toward zero, so -3.5 gives -3 and not -4.
    for (const viewport_case& c : cases) {
        view_t v;
        v.wide_columns = c.wide;
        v.scale = c.scale;
        v.set_viewport(c.args[0], c.args[1], c.args[2], c.args[3], c.args[4], c.args[5]);
        EXPECT_EQ(v.x_lo, c.x_lo) << c.why;
        EXPECT_EQ(v.x_hi, c.x_hi) << c.why;
        EXPECT_EQ(v.y_lo, c.args[4]) << c.why;
        EXPECT_EQ((std::array<int32_t, 4>{v.clip_x0, v.clip_y0, v.clip_x1, v.clip_y1}), c.clip) << c.why;
        EXPECT_EQ(v.centre_x, c.cx) << c.why;
        EXPECT_EQ(v.centre_y, c.cy) << c.why;
    }
}

// In a child process, so that the switch is read afresh: exits with 0 when
// each distinct viewport was printed exactly once, with its own arguments.
void log_viewports_and_exit()
{
    // Must precede the first set_viewport call, because the switch is not read afresh within a
    // process.
    setenv("CV_LOG_VIEWPORT", "1", 1);
    ::testing::internal::CaptureStderr();
    view_t v;
    v.wide_columns = 8;
    for (int frame = 0; frame < 3; ++frame)
        v.set_viewport(248, 192, 0, 495, 0, 383);
    v.set_viewport(248.5f, 192, 0, 495, 0, 383);  // the same viewport once truncated
    // Fractions do not make a viewport distinct, but they are printed: 50.5 and 200.25 appear in
    // full in the expected text.
    v.set_viewport(100, 50.5f, 10, 200.25f, 20, 90);
    const std::string log = ::testing::internal::GetCapturedStderr();
    // The whole text is compared, so a repeated, missing or widened line gives status 1. The log
    // was captured and does not reach the parent, which therefore judges by the exit code and
    // matches an empty pattern.
    std::exit(log == "viewport c=(248,192) x=0..495 y=0..383\n"
                     "viewport c=(100,50.5) x=10..200.25 y=20..90\n"
                  ? 0
                  : 1);
}

TEST(view, CV_LOG_VIEWPORT_prints_each_viewport_once_before_widening)
{
    // This style runs the test binary again for the child, so a switch already read by an earlier
    // test in this process does not carry over.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(log_viewports_and_exit(), ::testing::ExitedWithCode(0), "");
}

TEST(view, a_new_view_draws_nothing_and_does_not_turn)
{
    const view_t v;
    // The clip bounds are inclusive, so the rectangle is empty only when the low bound exceeds the
    // high one; equal bounds would still admit one pixel.
    EXPECT_GT(v.clip_x0, v.clip_x1);
    EXPECT_GT(v.clip_y0, v.clip_y1);
    EXPECT_EQ(v.scale, 1.0f);
    EXPECT_EQ(v.yaw_cos, 1.0f);
    EXPECT_EQ(v.yaw_sin, 0.0f);
}

TEST(view, clip_terms_are_the_plane_slopes_with_the_far_bounds_moved_out_on_scaled_edges)
{
    // In the sums below, e is 1 with scaled edges and 0 without; the top and left bounds stay put.
    // The divisors 4 and 8 are powers of two, so the quotients are exact and can be compared for
    // equality.
    for (const uint8_t edges : {0, 1}) {
        view_t v;
        v.scaled_edges = edges;
        v.set_viewport(248, 192, 0, 495, 0, 383);
        v.set_projection(4, 8);
        v.set_centre(2, 4);
        EXPECT_EQ(v.clip_terms[render3d::plane_top], 23.5f);                      // (192 - 0 - 4) / 8
        EXPECT_EQ(v.clip_terms[render3d::plane_bottom], edges ? -24.5f : -24.375f);  // (192 - 383 - e - 4) / 8
        EXPECT_EQ(v.clip_terms[render3d::plane_left], -62.5f);                    // (0 - 248 - 2) / 4
        EXPECT_EQ(v.clip_terms[render3d::plane_right], edges ? 61.5f : 61.25f);    // (495 + e - 248 - 2) / 4
    }
}

// Upward means y above 0: (0, 5, 0) keeps its length of 5. A level light with y = 0 is normalised
// like a downward one, (3, 0, 4) / 5 = (0.6, 0, 0.8).
TEST(view, make_light_vector_keeps_an_upward_light_and_normalises_the_others)
{
    struct light_case {
        std::array<float, 3> in, out;
    } cases[] = {
        {{0, 5, 0}, {0, 5, 0}},
        {{0, -5, 0}, {0, -1, 0}},
        {{3, 0, 4}, {0.6f, 0, 0.8f}},
    };
    for (const light_case& c : cases) {
        std::array<float, 3> out{};
        render3d::make_light_vector(out.data(), c.in[0], c.in[1], c.in[2]);
        EXPECT_EQ(out, c.out) << c.in[0] << " " << c.in[1] << " " << c.in[2];
        view_t v;
        v.set_light_vector(c.in[0], c.in[1], c.in[2]);
        EXPECT_EQ(v.light_vector, c.out);
    }
}

TEST(view, transform_takes_the_matrix_columns_the_view_offset_and_the_yaw)
{
    view_t v;
    const float m[12] = {2, 0, 0, 0, 3, 0, 0, 0, 4, 10, 20, 30};
    v.set_matrix(m);
    v.view_offset = {1, 1, 1};
    v.yaw_cos = 0;  // a quarter turn
    v.yaw_sin = 1;
    render3d::point_t p;
    p.x = p.y = p.z = 1;
    v.transform_point(p);  // (13, 24, 35) before the yaw
    // The yaw gives x' = cos x - sin z and z' = sin x + cos z, and it acts after the offset is
    // added. Adding the offset last would give x = -34 + 1 = -33 instead.
    EXPECT_EQ(p.x, -35.0f);
    EXPECT_EQ(p.y, 24.0f);
    EXPECT_EQ(p.z, 13.0f);

    // Column k is the image of axis k: a quarter turn about z.
    const float turn[12] = {0, 1, 0, -1, 0, 0, 0, 0, 1, 5, 5, 5};
    v.set_matrix(turn);
    v.view_offset = {};
    v.yaw_cos = 1;
    v.yaw_sin = 0;
    p.x = 1, p.y = 2, p.z = 3;
    // 1 x (0, 1, 0) + 2 x (-1, 0, 0) + 3 x (0, 0, 1) = (-2, 1, 3), plus the translation of 5 on
    // each axis. Taking the triples as rows would give (7, 4, 8).
    v.transform_point(p);
    EXPECT_EQ((std::array<float, 3>{p.x, p.y, p.z}), (std::array<float, 3>{3, 6, 8}));
    float n[3] = {1, 2, 3};
    v.rotate_vector(n);  // no translation
    EXPECT_EQ((std::array<float, 3>{n[0], n[1], n[2]}), (std::array<float, 3>{-2, 1, 3}));
}

TEST(view, project_divides_by_z_while_list_polygons_sit_at_the_viewport_centre)
{
    view_t v;
    // The wide columns and the scale come before set_viewport, which uses both to work out the
    // bounds and the clip rectangle.
    v.wide_columns = 8;
    v.scale = 2;
    v.set_viewport(248, 192, 0, 495, 0, 383);
    v.set_projection(100, 50);
    v.set_centre(2, 4);

    render3d::point_t p;
    p.x = 3, p.y = 1, p.z = 2;
    v.project(p);
    EXPECT_EQ(p.rx, 1.5f);
    EXPECT_EQ(p.ry, 0.5f);
    EXPECT_EQ(p.screen_xf, 816.0f);  // (100 x 1.5 + 2 + 248 + 8) x 2
    EXPECT_EQ(p.screen_yf, 326.0f);  // (192 - (50 x 0.5 + 4)) x 2
    EXPECT_EQ(p.screen_x, 816);
    EXPECT_EQ(p.screen_y, 326);

    // Board coordinates: no projection scale, no centre offset.
    render3d::point_t f;
    // A depth of 7 that leaves rx and ry equal to x and y shows that the flat path does not divide
    // by z.
    f.x = 10.25f, f.y = 20, f.z = 7;
    v.project_flat(f);
    EXPECT_EQ(f.rx, 10.25f);
    EXPECT_EQ(f.ry, 20.0f);
    EXPECT_EQ(f.screen_xf, 532.5f);  // (10.25 + 248 + 8) x 2
    EXPECT_EQ(f.screen_yf, 344.0f);  // (192 - 20) x 2
    EXPECT_EQ(f.screen_x, 532);

    // Screen positions truncate toward zero, and one beyond the int range
    // takes the x86 conversion's value instead of undefined behaviour.
    f.x = -257.25f;
    // (-257.25 + 248 + 8) x 2 = -2.5; rounding down would give -3.
    v.project_flat(f);
    EXPECT_EQ(f.screen_xf, -2.5f);
    EXPECT_EQ(f.screen_x, -2);
    f.x = 3e9f;
    // The position is about 6e9, well above the largest int32_t of 2,147,483,647.
    v.project_flat(f);
    EXPECT_EQ(f.screen_x, INT32_MIN);
}

class view_on_board : public ::testing::Test {
protected:
    std::unique_ptr<corvin> b = make_board();
    // Members are initialised in declaration order, so this reference has to stay below b, which
    // it dereferences.
    view_t& v = b->view;
};

TEST_F(view_on_board, specular_raises_the_mirrored_light_to_the_entrys_power)
{
    struct power_case {
        int32_t code;
        float result;  // r = 2 x 0.5 x 1 - 0.5 = 0.5 raised
    } cases[] = {{0, 0},      {1, 0.5f},    {2, 0.25f},   {3, 0.25f},          {4, 0.0625f},
                 {5, 0.0625f}, {6, 0.0625f}, {7, 0.00390625f}, {200, 0.00390625f}};
    const float n[3] = {0, 0, 1};
    const float l[3] = {0, 0, 0.5f};
    v.specular_on = 1;
    // The code selects a power in steps: 1 gives r, 2 and 3 give r squared, 4 to 6 the fourth
    // power, and 7 and 200 the eighth, 0.5^8 = 0.00390625. Code 0 yields no specular at all.
    for (const power_case& c : cases) {
        v.lights[3] = {0, 0, 1, c.code};
        EXPECT_EQ(b->specular_term(0.5f, n, l, 3), c.result) << c.code;
    }

    struct off_case {
        const char* why;
        uint8_t on;
        float nl, specular, lz;
        float result;
    } offs[] = {
        {"switched off", 0, 0.5f, 1, 0.5f, 0},
        {"light from behind", 1, 0, 1, 0.5f, 0},
        {"entry without specular", 1, 0.5f, 0, 0.5f, 0},
        {"mirrored light pointing away", 1, 0.5f, 1, 2, 0},
        {"capped at 1", 1, 1, 1, -1, 1},
        {"scaled by the entry", 1, 0.5f, 0.5f, 0.5f, 0.25f},
    };
    // With n = (0, 0, 1) the mirrored term is r = 2 x nl - lz, and code 1 leaves it unraised. An
    // lz of 2 gives 1 - 2 = -1, which counts as 0; nl = 1 with lz = -1 gives 3, capped to 1.
    for (const off_case& c : offs) {
        v.specular_on = c.on;
        v.lights[3] = {0, 0, c.specular, 1};
        const float lc[3] = {0, 0, c.lz};
        EXPECT_EQ(b->specular_term(c.nl, n, lc, 3), c.result) << c.why;
    }
}

TEST_F(view_on_board, the_light_level_adds_specular_ambient_and_diffuse)
{
    struct level_case {
        const char* why;
        std::array<float, 12> matrix;
        std::array<float, 3> normal;
        render3d::light_entry entry;
        uint8_t specular_on;
        int level;
    } cases[] = {
        {"half lit by diffuse alone", {1, 0, 0, 0, 1, 0, 0, 0, 1, 9, 9, 9}, {0, 0, 4}, {0, 1, 0, 0}, 0, 127},
        {"facing away: ambient only", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, -1}, {0.25f, 1, 0, 0}, 0, 63},
        {"specular lifts it to full", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 1}, {0, 1, 1, 1}, 1, 255},
        {"the normal turns with the matrix", {1, 0, 0, 0, 0, 1, 0, -1, 0}, {0, 2, 0}, {0, 1, 0, 0}, 0, 127},
    };
    // Since this light is not normalised, its dot product with a unit normal along z is exactly
    // 0.5; at unit length it would be about 0.707 and the levels below would differ.
    v.set_light_vector(0, 0.5f, 0.5f);  // pointing up: kept as given
    // The normal is brought to unit length, so (0, 0, 4) gives 0.5 x 255 = 127.5, truncated to
    // 127, and the translation of 9 has no effect. A negative dot product adds nothing, leaving
    // 0.25 x 255 = 63. In the third case diffuse 0.5 and specular 0.5 add up to 255.
    for (const level_case& c : cases) {
        v.set_matrix(c.matrix.data());
        v.lights[9] = c.entry;
        v.specular_on = c.specular_on;
        EXPECT_EQ(b->light_level(c.normal.data(), 9), c.level) << c.why;
    }
}

TEST_F(view_on_board, a_box_is_culled_when_wholly_beyond_one_plane_by_more_than_1)
{
    v.clip_terms = {1, -1, -1, 1};  // the planes y = z, y = -z, x = -z, x = z
    struct box_case {
        const char* why;
        std::array<float, 12> matrix;
        std::array<float, 6> box;
        bool outside;
    } cases[] = {
        {"in front of the eye", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 10, 1, 1, 1}, false},
        {"behind the eye", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, -5, 1, 1, 1}, true},
        {"within the margin behind the eye", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, -1.5f, 0, 0, 1}, false},
        {"left of the view", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {-20, 0, 10, 1, 1, 1}, true},
        {"left by less than the margin", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {-11.5f, 0, 10, 1, 0, 0}, false},
        {"left by more than the margin", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {-11.5f, 0, 10, 0, 0, 0}, true},
        {"above the view", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 30, 10, 1, 1, 1}, true},
        {"below the view", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, -30, 10, 1, 1, 1}, true},
        {"right of the view, moved there by the matrix", {1, 0, 0, 0, 1, 0, 0, 0, 1, 40, 0, 0}, {0, 0, 10, 1, 1, 1}, true},
        {"x extent turned into depth reaches z = -1", {0, 0, 1, 0, 1, 0, -1, 0, 0, 0, 0, -5}, {0, 0, 0, 4, 1, 1}, false},
        {"x extent turned into depth stays short", {0, 0, 1, 0, 1, 0, -1, 0, 0, 0, 0, -5}, {0, 0, 0, 3.5f, 1, 1}, true},
    };
    // At depth 10 the left plane lies at x = -10. A box reaching -10.5 is beyond it by 0.5 and
    // kept; one ending at -11.5 is beyond by 1.5 and culled. Exactly 1 is still kept: an x extent
    // of 4 turned into depth reaches -5 + 4 = -1, while 3.5 stops at -1.5.
    for (const box_case& c : cases) {
        v.set_matrix(c.matrix.data());
        EXPECT_EQ(b->box_outside_view(c.box.data()), c.outside) << c.why;
    }
}

TEST_F(view_on_board, the_half_turn_comes_before_the_free_camera)
{
    b->reference_point = {1, 0, 0};
    b->reference_axis = {0, 1, 0};
    // Unlike the matrix given to set_matrix, this one is stored by rows: (2, 5, 3) becomes (3, 5,
    // -2), and the translation makes it (4, 7, 1).
    b->free_camera.rotation = {0, 0, 1, 0, 1, 0, -1, 0, 0};
    b->free_camera.translation = {1, 2, 3};
    struct turn_case {
        const char* why;
        bool turn, camera;
        std::array<float, 3> out;
    } cases[] = {
        {"neither", false, false, {2, 5, 3}},
        {"half turn about the vertical axis through (1, 0, 0)", true, false, {0, 5, -3}},
        {"free camera: F X + f", false, true, {4, 7, 1}},
        {"both", true, true, {-2, 7, 3}},
    };
    // The last case fixes the order: the half turn gives (0, 5, -3), then the camera gives (-3 +
    // 1, 5 + 2, 0 + 3) = (-2, 7, 3). Camera first would end at z = -1.
    for (const turn_case& c : cases) {
        b->free_camera.on = c.camera;
        render3d::point_t p;
        p.x = 2, p.y = 5, p.z = 3;
        b->turn_and_free_camera(p, c.turn);
        EXPECT_EQ((std::array<float, 3>{p.x, p.y, p.z}), c.out) << c.why;
    }
}

}  // namespace
