// The GPU 3D on Vulkan. The dispatch rule and the read-back merge are
// checked on their own; on a device the GPU's pictures are checked against
// the CPU rasteriser's pixel for pixel: the start-up scene at the native
// and a higher scale, the lit cube's golden pictures, seeded random quads
// with lines, blended shadows and a car's shadow on a picture whose width
// is not a multiple of 4, and a frame of more span items than one row of
// groups holds.

#include "core/gpu3d_vulkan/gpu3d_vulkan.h"
#include "vulkan_device.h"
#include "golden.h"
#include "scene_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>

namespace {

using namespace render3d_test;
using namespace gpu3d_vulkan_test;
using quad = corvin::quad_t;


TEST(gpu3d_vulkan_dispatch, groups_stay_within_65535_in_x)
{
    struct row {
        uint64_t items;
        uint32_t x, y;
    };
    const row rows[] = {
        {1, 1, 1},
        {64, 1, 1},
        {65, 2, 1},
        {65535ull * 64, 65535, 1},
        {65535ull * 64 + 1, 65535, 2},
        {65535ull * 64 * 3, 65535, 3},
    };
    for (const row& r : rows) {
        const gpu3d_vulkan::groups g = gpu3d_vulkan::dispatch_groups(r.items);
        EXPECT_EQ(g.x, r.x) << r.items;
        EXPECT_EQ(g.y, r.y) << r.items;
        EXPECT_GE(uint64_t(g.x) * g.y * 64, r.items) << "every item has a thread";
    }
}

TEST(gpu3d_vulkan_merge, codes_copy_or_lay_a_shadow_and_bytes_past_the_width_are_ignored)
{
    // A picture 5 wide: two kind words a row, the second with one pixel.
    std::vector<uint32_t> pixels = {E, 0x00204060, 0x01204060, E, 0x00808080,  // row 0 (untouched)
                                    E, 0x00204060, 0x01204060, 7, 0x00808080};
    const uint32_t res[5] = {0x00101010, 0x00101010, 0x00101010, 0x00ABCDEF, 0x00020202};
    const uint32_t kind[2] = {0x01020202u, 0x01010101u};  // pixel 3 copies; 0..2 shadow; only pixel 4 of word 1
    gpu3d_vulkan::merge_rows(pixels.data(), 5, 1, 0, 1, res, kind);
    EXPECT_EQ(pixels[0], E);
    EXPECT_EQ(pixels[5], 0xFD101010u) << "a shadow over nothing";
    EXPECT_EQ(pixels[6], 0x01000000u + 0x101010 + 0x102030) << "halved beneath the shadow";
    EXPECT_EQ(pixels[7], 0x01204060u) << "darkened once only";
    EXPECT_EQ(pixels[8], 0x00ABCDEFu);
    EXPECT_EQ(pixels[9], 0x00020202u);
}

#define NEED_DEVICE()                                   \
    if (!device())                                      \
        GTEST_SKIP() << "no Vulkan device to draw on";

class on_device : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (device()) {
            s->gpu_renderer = device();
            s->gpu_on = true;
        }
    }
    quad& add(std::array<std::array<float, 2>, 4> c, uint32_t colour, float depth, uint32_t object)
    {
        return add_screen_quad(*s, c, colour, depth, object);
    }
    scene_board s;
};

TEST_F(on_device, the_start_up_scene_is_the_cpus_pixel_for_pixel)
{
    NEED_DEVICE();
    for (int scale : {1, 3}) {
        SCOPED_TRACE(scale);
        s->set_scale(scale);
        double cpu_ms = -1, gpu_ms = -1;
        int64_t differ = -1;
        ASSERT_TRUE(s->check_gpu3d(1, &cpu_ms, &gpu_ms, &differ));
        EXPECT_EQ(differ, 0);
        EXPECT_EQ(s->gpu_check_result.one_side, 0);
        EXPECT_GE(gpu_ms, 0.0);
        EXPECT_EQ(s->gpu_frames, 0u) << "the check's pictures are not game frames";
    }
}

TEST_F(on_device, a_lit_cube_matches_the_cpus_golden_pictures)
{
    NEED_DEVICE();
    lit_cube_list(s);

    const std::filesystem::path dir = GOLDEN_DIR;
    for (int scale : {1, 4}) {
        SCOPED_TRACE(scale);
        s->set_scale(scale);
        s->gpu3d_checks = 0;
        bitmap_rgb32 p(s->screen.width, s->screen.height, 0);
        s->begin_3d_frame(p);
        s->walk_display_list(p, {0, p.width - 1, 0, p.height - 1}, corvin::walk_main);
        EXPECT_FALSE(s->gpu_polygons.empty()) << "gathered, not drawn";
        s->draw_3d_gpu(p);
        EXPECT_TRUE(s->gpu_stats.on_gpu);
        const std::optional<bitmap_rgb32> golden =
            test_support::read_png(dir / ("lit_cube_scale" + std::to_string(scale) + ".png"));
        ASSERT_TRUE(golden);
        EXPECT_TRUE(test_support::same_picture(p, *golden, "gpu_lit_cube_scale" + std::to_string(scale)));
    }
}

TEST_F(on_device, random_quads_lines_and_shadows_match_the_cpu_at_odd_widths)
{
    NEED_DEVICE();
    s.video.object_polygon_floor = 0x1000;
    struct row {
        int w, h;
        bool scaled;
    };
    for (const row r : {row{123, 77, true}, row{97, 50, false}, row{130, 61, true}}) {
        SCOPED_TRACE(testing::Message() << r.w << "x" << r.h << (r.scaled ? " scaled" : " native"));
        s->scaled = s->hires_raster = r.scaled;
        std::mt19937 rng(uint32_t(r.w));
        std::uniform_real_distribution<float> x(-20.0f, float(r.w) + 20), y(-20.0f, float(r.h) + 20), d(-7, 7);
        bitmap_rgb32 p(r.w, r.h, E);
        for (int i = 0; i < r.w * r.h; i += 7)
            p.pixels[std::size_t(i)] = 0x00304050;  // something beneath the 3D
        const bitmap_rgb32 before = p;
        s->view.clip_x0 = 0;
        s->view.clip_y0 = 0;
        s->view.clip_x1 = r.w - 1;
        s->view.clip_y1 = r.h - 1;
        s->gpu3d_checks = 0;
        s->begin_3d_frame(p);
        for (int batch = 0; batch < 3; ++batch) {
            for (int i = 0; i < 150; ++i) {
                const float cx = x(rng), cy = y(rng);
                std::array<std::array<float, 2>, 4> c{{{cx + d(rng) - 9, cy + d(rng) - 9},
                                                       {cx + d(rng) + 9, cy + d(rng) - 9},
                                                       {cx + d(rng) + 9, cy + d(rng) + 9},
                                                       {cx + d(rng) - 9, cy + d(rng) + 9}}};
                if (i % 13 == 0)
                    c[1] = c[0], c[3] = c[2];  // a line
                const uint32_t colour = (rng() & 0xFFFFFF) | (i % 5 == 0 ? 0x1000000u : 0) |
                                        (i % 11 == 0 ? 0x80000000u : 0);
                add(c, colour, float(rng() % 100), i % 3 ? 0x10 : 0x3000);
            }
            // Each batch clipped a little differently.
            s->flush_batch(p, {batch, r.w - 1 - batch, 2 * batch, r.h - 1});
        }
        bitmap_rgb32 cpu = before;
        s->draw_gpu_batches_on_cpu(cpu);
        s->draw_3d_gpu(p);
        EXPECT_TRUE(s->gpu_stats.on_gpu);
        EXPECT_TRUE(test_support::same_picture(p, cpu, "gpu_random_quads", true));
        EXPECT_NE(p.pixels, before.pixels);
    }
}

// Overlay objects (list record 65) are walked after the main 3D has gone
// to the GPU: they are drawn over the GPU's picture as over the CPU's, and
// the whole picture is the CPU's pixel for pixel.
TEST_F(on_device, overlay_objects_over_the_gpus_3d_make_the_cpus_picture)
{
    NEED_DEVICE();
    constexpr uint32_t square = 0x100;
    object_words o({0, 0, 0}, {0, 1, 0});
    o.polygon(quad_type | double_sided | link(2), {0, 0, -1}, {1, 0, 0}, {1, 1, 0}).end();
    put_rom(*s, square, o.words);
    lit_cube_list(s);
    s->texture_ram[0] = 1 | 1u << 10;  // the square's colour: the cube's first face's
    auto scene = [&](bool overlay) {
        const float cy = std::cos(0.5236f), sy = std::sin(0.5236f), cx = std::cos(0.349f), sx = std::sin(0.349f);
        list_builder l = s.list();
        l.full_viewport().projection(100, 100).light(0, 40 << 8 | 215).light_vector(-0.5f, -0.7f, 0.5f);
        l.matrix({cy, sx * sy, -cx * sy, 0, cx, sx, sy, -sx * cy, cx * cy, 0.5f, -0.3f, 6}).object(0x40000, 0x40);
        if (overlay)
            l.translation(-1.0f, -0.5f, 5).object(0x40000, square, 0, 65);
        l.end();
    };
    auto picture = [&](bool on_gpu) {
        s->gpu_on = on_gpu;
        s->gpu3d_checks = 0;
        bitmap_rgb32 p(s->screen.width, s->screen.height, 0);
        s->screen_update(p, {0, p.width - 1, 0, p.height - 1});
        EXPECT_EQ(s->gpu_stats.on_gpu, on_gpu);
        return p;
    };
    scene(false);
    const bitmap_rgb32 without = picture(false);
    scene(true);
    const bitmap_rgb32 cpu = picture(false);
    ASSERT_NE(cpu.pixels, without.pixels) << "the overlay object shows";
    const bitmap_rgb32 gpu = picture(true);
    EXPECT_TRUE(test_support::same_picture(gpu, cpu, "gpu_overlay_objects"));
}

TEST_F(on_device, more_span_items_than_a_row_of_groups_holds_are_all_drawn)
{
    NEED_DEVICE();
    // 65,535 x 64 + 1 items = 524,280 spans of 8 items, and one item more.
    const uint64_t spans = 524281;
    const int W = 1024, H = 1024;
    std::vector<gpu3d::polygon> polys(2, gpu3d::polygon{});
    polys[0].colour = 0x00112233;
    polys[1].colour = 0x00445566;
    std::vector<gpu3d::span> list(spans);
    for (uint64_t i = 0; i < spans; ++i)
        list[i] = {0, int32_t(i % H), int32_t(i / H % W), int32_t(i / H % W)};
    list.back() = {1, 700, 900, 900};  // only the second row of groups reaches it
    bitmap_rgb32 p(W, H, E);
    double ms = -1;
    ASSERT_TRUE(device()->draw(polys.data(), 2, list.data(), spans, 0, p.pixels.data(), p.pixels.size() * 4, W, H, 0,
                               H - 1, &ms));
    EXPECT_EQ(p.pix(700, 900), 0x00445566u);
    EXPECT_EQ(p.pix(0, 0), 0x00112233u);
    EXPECT_EQ(p.pix(1015, 511), 0x00112233u) << "span 524,279, the first row of groups' last";
    EXPECT_EQ(p.pix(1016, 511), E) << "its place went to the last span";
    EXPECT_GE(ms, 0.0);
}

TEST_F(on_device, a_picture_too_small_for_its_size_is_refused)
{
    NEED_DEVICE();
    gpu3d::polygon poly{};
    const gpu3d::span sp{0, 0, 0, 0};
    std::vector<uint32_t> pixels(15);
    EXPECT_FALSE(device()->draw(&poly, 1, &sp, 1, 0, pixels.data(), pixels.size() * 4, 4, 4, 0, 3, nullptr));
    EXPECT_TRUE(device()->draw(&poly, 0, &sp, 0, 0, pixels.data(), pixels.size() * 4, 3, 5, 0, 4, nullptr))
        << "no polygons: nothing to do";
}

}  // namespace
