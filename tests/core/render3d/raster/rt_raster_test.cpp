// Ray tracing on the board: the switches, the kept and scratch hierarchies
// of a frame's batches, and traced receivers drawn by the rasteriser: a
// floor under a roof, its golden picture, reflections, and half-resolution
// pictures that do not depend on how many threads draw them.

#include "core/render3d/raytrace/raytrace.h"
#include "golden.h"
#include "host/system/png/png_writer.h"
#include "../scene_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

using namespace render3d_test;
using quad = corvin::quad_t;
using v3 = std::array<float, 3>;

// Both sizes are even, so the picture divides into whole 2 by 2 blocks, and its centre is the (48,
// 36) that add() and at() project about.
constexpr int width = 96, height = 72;
constexpr uint32_t background = 0xFF000000;
// Every channel is even, so halving is exact: the darkened floor is 0x406020.
constexpr uint32_t floor_colour = 0x80C040, roof_colour = 0x4060A0;

class rt_raster : public ::testing::Test {
protected:
    // Shadows are switched on directly here, as the frame's result; the last test goes through
    // rt_frame_start() instead, which overwrites this field.
    rt_raster()
    {
        s->scaled = true;
        s->hires_raster = true;
        s->rt_shadows = true;
        s.video.ray_tracing_allowed = 1;
    }

    // A quad in view space, projected about the picture's centre, with its
    // two traced triangles.
    quad& add(const std::array<v3, 4>& c, uint32_t colour, float depth)
    {
        // Room for four points and one quad is requested before the cursors are written through.
        s->check_capacity(4, 1);
        quad q;
        for (std::size_t k = 0; k < 4; ++k) {
            corvin::point_t* p = s->point_cursor++;
            *p = corvin::point_t{};
            p->x = c[k][0];
            p->y = c[k][1];
            p->z = c[k][2];
            // A focal length of 60 with y turned over: the floor's corner (-3, -1, 2) lands at
            // (-42, 66), off the picture, so drawing depends on the clip bounds that draw() sets.
            p->screen_xf = 48.0f + 60.0f * c[k][0] / c[k][2];
            p->screen_yf = 36.0f - 60.0f * c[k][1] / c[k][2];
            p->screen_x = int32_t(p->screen_xf);
            p->screen_y = int32_t(p->screen_yf);
            q.corners[k] = p;
        }
        q.colour = colour;
        q.depth = depth;
        // Each quad adds two triangles, so half the list's size before they are pushed is this
        // quad's index: 0 for the floor, 1 for the roof. Both triangles carry it as their id.
        q.receiver = int32_t(s->triangle_list.size() / 2);
        corvin_raytrace::triangle t;
        t.id = q.receiver;
        t.colour = colour;
        t.p0 = c[0], t.p1 = c[1], t.p2 = c[2];
        s->triangle_list.push_back(t);
        // The id, the colour and p0 carry over from the first triangle, so the two halves share
        // the diagonal from c[0] to c[2].
        t.p1 = c[2], t.p2 = c[3];
        s->triangle_list.push_back(t);
        *s->quad_cursor = q;
        // The reference points into the quad buffer, so a caller can still set fields such as
        // reflect before drawing.
        return *s->quad_cursor++;
    }
    // The floor at y = -1 and a roof at y = 0.5 over part of it.
    void floor_and_roof()
    {
        // The floor covers screen rows from 41 down and the roof lies near rows 30 to 31, so
        // neither hides the other.
        add({{{-3, -1, 2}, {3, -1, 2}, {3, -1, 12}, {-3, -1, 12}}}, floor_colour, 10);
        add({{{-1, 0.5f, 5}, {1, 0.5f, 5}, {1, 0.5f, 7}, {-1, 0.5f, 7}}}, roof_colour, 5);
    }
    bitmap_rgb32 draw(const std::array<float, 3>& light, int workers = 2)
    {
        // This pool lives only as long as the call, so the board must be pointed back at the
        // fixture's own pool before returning.
        row_pool pool(workers);
        s->tiles.pool = &pool;
        s->view.clip_x0 = s->view.clip_y0 = 0;
        // The clip bounds are inclusive, hence the minus one.
        s->view.clip_x1 = width - 1;
        s->view.clip_y1 = height - 1;
        bitmap_rgb32 p(width, height, background);
        quad* const first = s->quads.get();
        quad* const end = s->quad_cursor;
        // The batch starts at the first quad in the buffer, so everything added so far is drawn
        // together.
        s->quad_batch_start = first;
        s->order_quads();
        s->raster_quads(p, &s->view, int(s->quad_list_size), &light);
        // With the cursor back at the scene's end the same quads can be drawn again, as the
        // half-resolution test does five times.
        s->quad_cursor = end;
        s->tiles.pool = &s.pool;
        return p;
    }
    static uint32_t at(const bitmap_rgb32& p, const v3& v)
    {
        // The same projection as in add(), cut to a pixel: (0, -1, 6) reads row 46, column 48. The
        // mask drops the top byte, which the expected colours leave at zero.
        return p.pix(int(36.0f - 60.0f * v[1] / v[2]), int(48.0f + 60.0f * v[0] / v[2])) & 0xFFFFFF;
    }

    scene_board s;
};

TEST_F(rt_raster, a_floor_under_a_roof_takes_its_shadow_and_matches_the_golden_picture)
{
    floor_and_roof();
    const std::array<float, 3> up{0, 1, 0};
    const bitmap_rgb32 p = draw(up);
    const uint32_t dark = corvin_raytrace::darken(floor_colour);
    EXPECT_EQ(at(p, {0, -1, 6}), dark) << "straight below the roof";
    EXPECT_EQ(at(p, {2, -1, 6}), floor_colour) << "beside it";
    EXPECT_EQ(at(p, {0, -1, 10}), floor_colour) << "behind it";
    EXPECT_EQ(at(p, {0, 0.5f, 6}), roof_colour) << "the roof's underside faces away from the light";
    EXPECT_EQ(s->bvh_count, 1u);

    const std::filesystem::path file = std::filesystem::path(GOLDEN_DIR) / "shadowed_floor.png";
    // With the variable set the picture is written first and then read back, so such a run
    // compares the picture with itself after a trip through PNG.
    if (std::getenv("CV_WRITE_GOLDEN")) {
        ASSERT_TRUE(write_png(file.string().c_str(), p.pixels.data(), p.width, p.height));
    }
    const std::optional<bitmap_rgb32> golden = test_support::read_png(file);
    ASSERT_TRUE(golden) << file;
    EXPECT_TRUE(test_support::same_picture(p, *golden, "shadowed_floor"));

    // With shadows off and no reflective quad nothing is traced.
    s->rt_shadows = false;
    const bitmap_rgb32 flat = draw(up);
    EXPECT_EQ(at(flat, {0, -1, 6}), floor_colour);
}

TEST_F(rt_raster, a_reflective_floor_mixes_in_what_its_mirror_ray_meets)
{
    s->rt_shadows = false;
    s->rt_reflections = true;
    add({{{-3, -1, 2}, {3, -1, 2}, {3, -1, 12}, {-3, -1, 12}}}, floor_colour, 10).reflect = 2;
    add({{{-6, -1.5f, 9}, {6, -1.5f, 9}, {6, 0.5f, 9}, {-6, 0.5f, 9}}}, roof_colour, 12);  // a low wall behind
    const bitmap_rgb32 p = draw({0, 1, 0});
    // The view ray (0, -1, 6) mirrors to (0, 1, 6) and meets the wall at z = 9 at height -0.5,
    // inside its span. 96 parts of 256 of the wall give 0x689C64.
    EXPECT_EQ(at(p, {0, -1, 6}), corvin_raytrace::mix(floor_colour, roof_colour, 96));
    // From z = 3 the mirrored ray (0, 1, 3) has climbed to y = 1 at the wall, above its top at
    // 0.5.
    EXPECT_EQ(at(p, {0, -1, 3}), floor_colour) << "the mirror ray passes over the wall";
}

TEST_F(rt_raster, half_resolution_traces_once_per_block_whatever_the_thread_count)
{
    floor_and_roof();
    const std::array<float, 3> slanted{0.38f, 0.9f, -0.21f};
    const uint32_t dark = corvin_raytrace::darken(floor_colour);
    // Counts blocks that hold both lit and shadowed floor. Blocks touching the roof or the
    // background are left out, because there a quad's edge separates the pixels, not a shadow.
    auto mixed_blocks = [&](const bitmap_rgb32& p) {
        int mixed = 0;
        for (int y = 0; y + 1 < height; y += 2)
            for (int x = 0; x + 1 < width; x += 2) {
                const uint32_t c[4] = {p.pix(y, x), p.pix(y, x + 1), p.pix(y + 1, x), p.pix(y + 1, x + 1)};
                bool floor_only = true;
                for (uint32_t v : c)
                    floor_only = floor_only && (v == floor_colour || v == dark);
                mixed += floor_only && !(c[0] == c[1] && c[1] == c[2] && c[2] == c[3]);
            }
        return mixed;
    };
    // This shows the scene has edges for the count to find; without it the zero expected below
    // would prove nothing.
    EXPECT_GT(mixed_blocks(draw(slanted)), 0) << "at full resolution shadow edges cut through blocks";

    s->rt_half_shadows = s->rt_half_reflections = true;
    const bitmap_rgb32 serial = draw(slanted, 0);
    EXPECT_EQ(mixed_blocks(serial), 0);
    for (int workers : {1, 3, 7}) {
        SCOPED_TRACE(workers);
        EXPECT_TRUE(test_support::same_picture(draw(slanted, workers), serial, "rt_half_workers", true));
    }
}

TEST_F(rt_raster, the_first_four_batches_keep_their_hierarchy_and_the_walk_trims_the_rest)
{
    floor_and_roof();
    std::optional<corvin_raytrace::bvh> scratch;
    s->bvh_count = 0;
    // Every batch uses the same triangle list; four hierarchies are kept and the fifth goes into
    // the caller's scratch, yet all five count.
    for (int batch = 0; batch < 5; ++batch)
        s->build_batch_bvh(scratch);
    EXPECT_EQ(s->kept_bvhs.size(), 4u);
    ASSERT_TRUE(scratch);
    EXPECT_EQ(s->bvh_count, 5u);

    // Next frame the scene moved a little: the kept hierarchy is refitted in
    // its own memory.
    for (corvin_raytrace::triangle& t : s->triangle_list)
        t.p0[0] += 0.25f;
    // An unchanged address after the next build shows that the nodes were not allocated anew.
    const corvin_raytrace::node* nodes = s->kept_bvhs[0].nodes().data();
    s->rt_walk_start();
    EXPECT_EQ(s->build_batch_bvh(scratch), &s->kept_bvhs[0]);
    EXPECT_EQ(s->kept_bvhs[0].nodes().data(), nodes);
    // The floor's first corner moved from -3 to -2.75, so the kept hierarchy has taken the new
    // positions and was not just handed back.
    EXPECT_EQ(s->kept_bvhs[0].kept()[0].p0[0], -2.75f);
    s->rt_walk_end();
    EXPECT_EQ(s->kept_bvhs.size(), 1u) << "those beyond the frame's count go";

    // Reflections were not turned on in this test, so clearing shadows leaves no effect that needs
    // a hierarchy.
    s->rt_shadows = false;
    s->rt_walk_start();
    EXPECT_TRUE(s->kept_bvhs.empty()) << "both effects off";
}

TEST_F(rt_raster, the_hosts_choice_and_the_game_decide_the_switches)
{
    // Tracing is on just when the host says yes and the game allows it; no choice by the host
    // counts as off.
    struct row {
        std::optional<bool> host;
        uint8_t allowed;
        bool on;
    };
    // The environment switches are not set while the tests run.
    for (const row& r : {row{std::nullopt, 1, false}, row{true, 1, true}, row{false, 1, false}, row{true, 0, false}}) {
        s->rt_host_shadows = s->rt_host_reflections = r.host;
        s.video.ray_tracing_allowed = r.allowed;
        EXPECT_EQ(s->rt_shadows_on(), r.on);
        EXPECT_EQ(s->rt_reflections_on(), r.on);
        EXPECT_FALSE(s->rt_on_gpu()) << "no GPU 3D to trace on";
        // The decision is copied into the frame's field, which the fixture had set to true, so the
        // first row also checks that it gets cleared.
        s->rt_frame_start();
        EXPECT_EQ(s->rt_shadows, r.on);
    }
}

}  // namespace
