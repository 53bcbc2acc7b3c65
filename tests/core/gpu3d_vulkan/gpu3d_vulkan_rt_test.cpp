// The GPU 3D's ray tracing on a Vulkan device (lavapipe in CI): a floor that
// receives the shadow of a roof, the glow of a lamp and, as a mirror, the
// wall behind, drawn through the board's GPU frame and compared with the
// CPU ray tracer pixel for pixel at full and half resolution; the read-back
// cache, and the upload limit's failure, which hands the frame to the CPU.

#include "core/gpu3d_vulkan/gpu3d_vulkan.h"
#include "vulkan_device.h"
#include "core/render3d/raytrace/raytrace.h"
#include "golden.h"
#include "scene_fixture.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace render3d_test;
using namespace gpu3d_vulkan_test;
using v3 = std::array<float, 3>;

constexpr int width = 98, height = 74;  // blocks of 2 x 2 end on the picture's edge
constexpr uint32_t floor_colour = 0x80C040, roof_colour = 0x4060A0, wall_colour = 0xC03050;

class rt_on_device : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!device())
            GTEST_SKIP() << "no Vulkan device to draw on";
        s->gpu_renderer = device();
        s->gpu_on = true;
        s->scaled = s->hires_raster = true;
        s.video.ray_tracing_allowed = 1;
        s->rt_host_shadows = true;
        s->rt_host_reflections = true;
        s->view.set_light_vector(-0.38f, -0.9f, 0.21f);  // the light comes from above, to the right
        s->view.clip_x0 = s->view.clip_y0 = 0;
        s->view.clip_x1 = width - 1;
        s->view.clip_y1 = height - 1;
    }

    // Two traced triangles of a quad in view space (a lamp when `lamp` is
    // not 0); returns their id.
    int32_t traced(const std::array<v3, 4>& c, uint32_t colour, float lamp = 0.0f)
    {
        const int32_t id = int32_t(s->triangle_list.size() / 2);
        corvin_raytrace::triangle t;
        t.id = id;
        t.colour = colour;
        t.lamp = lamp;
        t.no_shadow = lamp != 0.0f;
        t.p0 = c[0], t.p1 = c[1], t.p2 = c[2];
        s->triangle_list.push_back(t);
        t.p1 = c[2], t.p2 = c[3];
        s->triangle_list.push_back(t);
        return id;
    }
    // A traced quad, drawn too, projected about the picture's centre.
    corvin::quad_t& add(const std::array<v3, 4>& c, uint32_t colour, float depth)
    {
        s->check_capacity(4, 1);
        corvin::quad_t q;
        q.receiver = traced(c, colour);
        for (std::size_t k = 0; k < 4; ++k) {
            corvin::point_t* p = s->point_cursor++;
            *p = corvin::point_t{};
            p->x = c[k][0], p->y = c[k][1], p->z = c[k][2];
            p->screen_xf = 49.0f + 60.0f * c[k][0] / c[k][2];
            p->screen_yf = 37.0f - 60.0f * c[k][1] / c[k][2];
            p->screen_x = int32_t(p->screen_xf);
            p->screen_y = int32_t(p->screen_yf);
            q.corners[k] = p;
        }
        q.colour = colour;
        q.depth = depth;
        *s->quad_cursor = q;
        return *s->quad_cursor++;
    }

    // One frame of two batches: the floor (reflecting as asked) with a roof
    // over it and a wall behind, then a lamp over the floor; the same
    // scene's second batch is a wall that reflects weakly.
    void scene(uint32_t floor_reflect)
    {
        add({{{-3, -1, 2}, {3, -1, 2}, {3, -1, 12}, {-3, -1, 12}}}, floor_colour, 20).reflect = floor_reflect;
        add({{{-1, 0.5f, 5}, {1, 0.5f, 5}, {1, 0.5f, 7}, {-1, 0.5f, 7}}}, roof_colour, 6);
        add({{{-6, -1.5f, 10}, {6, -1.5f, 10}, {6, 1.5f, 10}, {-6, 1.5f, 10}}}, wall_colour, 30);
        // A lamp over the floor's left, traced but not drawn.
        traced({{{-2.2f, -0.4f, 4}, {-2.2f, -0.4f, 4.4f}, {-1.8f, -0.4f, 4.4f}, {-1.8f, -0.4f, 4}}}, 0xFFFFFF, 0.9f);
        s->flush_batch(picture, {0, width - 1, 0, height - 1});
        // A second batch: a weakly reflecting panel on the right that sees
        // a box in front of it.
        add({{{1.5f, -1, 3}, {2.5f, -1, 3}, {2.5f, 0.5f, 3.6f}, {1.5f, 0.5f, 3.6f}}}, 0x304070, 5).reflect = 4;
        traced({{{1.7f, -0.6f, 2.6f}, {2.2f, -0.6f, 2.6f}, {2.2f, -0.6f, 3.0f}, {1.7f, -0.6f, 3.0f}}}, 0xE0E020);
        s->flush_batch(picture, {0, width - 1, 0, height - 1});
    }

    // The frame through the board's GPU path; `cpu` gets the CPU's drawing
    // of the same batches.
    void draw_frame(uint32_t floor_reflect, bitmap_rgb32& cpu)
    {
        picture = bitmap_rgb32(width, height, E);
        s->gpu3d_checks = 0;
        s->begin_3d_frame(picture);
        const bool asked = s->rt_host_shadows.value_or(false) || s->rt_host_reflections.value_or(false);
        ASSERT_EQ(s->rt_gpu, asked) << "the host asked for tracing and the GPU traces";
        ASSERT_TRUE(s->keep_batches);
        scene(floor_reflect);
        cpu = bitmap_rgb32(width, height, E);
        s->draw_gpu_batches_on_cpu(cpu);
        s->draw_3d_gpu(picture);
    }

    // Pixels whose colour none of the plain quads has: what tracing made.
    static int traced_pixels(const bitmap_rgb32& p)
    {
        const std::set<uint32_t> plain = {E, floor_colour, roof_colour, wall_colour, 0x304070};
        int n = 0;
        for (uint32_t v : p.pixels)
            n += plain.count(v) == 0;
        return n;
    }

    scene_board s;
    bitmap_rgb32 picture;
};

TEST_F(rt_on_device, traced_pictures_are_the_cpus_pixel_for_pixel)
{
    struct row {
        bool shadows, half;
        uint32_t reflect;
        bool native = false;  // the CPU makes the spans
    };
    for (const row r : {row{true, false, 0}, row{true, false, 2}, row{false, false, 4}, row{true, true, 2},
                        row{true, true, 0}, row{false, true, 2}, row{true, false, 2, true}, row{true, true, 2, true}}) {
        SCOPED_TRACE(testing::Message() << "shadows " << r.shadows << " half " << r.half << " reflect " << r.reflect
                                        << " native " << r.native);
        s->hires_raster = !r.native;
        s->rt_host_shadows = r.shadows;
        s->rt_half_shadows = s->rt_half_reflections = r.half;
        bitmap_rgb32 cpu;
        draw_frame(r.reflect, cpu);
        EXPECT_TRUE(s->gpu_stats.on_gpu);
        EXPECT_EQ(s->gpu_failures, 0u);
        EXPECT_FALSE(s->gpu_receivers.empty());
        EXPECT_TRUE(test_support::same_picture(picture, cpu, "gpu_rt_floor", true));
        EXPECT_GT(traced_pixels(cpu), 40) << "shadow, glow or reflection shows";
    }
}

TEST_F(rt_on_device, an_identical_traced_picture_comes_from_the_last_read_back)
{
    bitmap_rgb32 cpu;
    draw_frame(2, cpu);
    const bitmap_rgb32 first = picture;
    EXPECT_GT(s->gpu_stats.gpu_ms, 0.0);
    draw_frame(2, cpu);
    EXPECT_EQ(s->gpu_stats.gpu_ms, 0.0) << "merged again, not drawn";
    EXPECT_EQ(picture.pixels, first.pixels);

    // An untraced picture in between overwrites the read-back: the traced
    // one is drawn again, not merged from it.
    s->rt_host_shadows = s->rt_host_reflections = false;
    draw_frame(0, cpu);
    s->rt_host_shadows = s->rt_host_reflections = true;
    draw_frame(2, cpu);
    EXPECT_GT(s->gpu_stats.gpu_ms, 0.0);
    EXPECT_EQ(picture.pixels, first.pixels);
}

TEST_F(rt_on_device, beyond_the_upload_limit_the_cpu_draws_and_the_cache_is_dropped)
{
    bitmap_rgb32 cpu;
    draw_frame(2, cpu);
    gpu3d_vulkan::set_upload_limit(*device(), 256);
    testing::internal::CaptureStderr();
    draw_frame(2, cpu);
    const std::string said = testing::internal::GetCapturedStderr();
    gpu3d_vulkan::set_upload_limit(*device(), 0xAAAAAAAAull);
    EXPECT_NE(said.find("gpu3d vulkan: shadow data exceeds upload limit"), std::string::npos) << said;
    EXPECT_NE(said.find("the 3D on the GPU: a picture failed: drawn by the CPU"), std::string::npos) << said;
    EXPECT_FALSE(s->gpu_stats.on_gpu);
    EXPECT_EQ(s->gpu_failures, 1u);
    EXPECT_EQ(picture.pixels, cpu.pixels);

    draw_frame(2, cpu);
    EXPECT_TRUE(s->gpu_stats.on_gpu);
    EXPECT_GT(s->gpu_stats.gpu_ms, 0.0) << "drawn again: the failure dropped the cache";
}

}  // namespace
