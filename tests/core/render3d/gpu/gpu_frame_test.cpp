// The GPU frame without a GPU: gathering of quads into records, and a fake
// `gpu3d` that fails, draws the CPU's picture or draws a different one,
// driving the comparison schedule, the thresholds, the CPU fallback and the
// counters.

#include "core/render3d/raytrace/raytrace.h"
#include "../scene_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace render3d_test;
using quad = corvin::quad_t;

constexpr uint32_t E = 0xFF000000;

// Stands in for the GPU and records what reached it. `fail` returns false and leaves the pixels
// alone, `copy` hands back `picture`, and `paint` fills in one fixed colour so that a comparison
// finds a wrong picture.
struct fake_gpu3d : gpu3d {
    enum behaviour { fail, copy, paint };
    behaviour how = copy;
    bitmap_rgb32 picture;  // what `copy` hands back
    int draws = 0, target_draws = 0;
    uint64_t last_polygons = 0;

    const char* name() const override { return "fake"; }
    bool draw(const polygon*, uint64_t n, const span*, uint64_t, uint64_t, uint32_t* pixels, std::size_t bytes,
              int w, int h, int, int, double*) override
    {
        // Counted before the failure test, so refused draws show in `draws` and `last_polygons` as
        // well.
        ++draws;
        last_polygons = n;
        // The buffer must hold four bytes a pixel: a 40 by 20 picture needs 3200.
        if (how == fail || bytes < std::size_t(w) * std::size_t(h) * 4)
            return false;
        // With `copy`, `picture` must already hold at least w * h pixels; gather() sees to that.
        for (std::size_t i = 0; i < std::size_t(w) * std::size_t(h); ++i)
            pixels[i] = how == copy ? picture.pixels[i] : 0x00123456;
        return true;
    }
    bool make_targets(int, int, int) override { return true; }
    // Succeeds whatever `how` says and writes no pixels, so tests of the target path can check
    // only counters and indices.
    bool draw_to_target(const polygon*, uint64_t, const span*, uint64_t, uint64_t, int, int, int, int, int) override
    {
        ++target_draws;
        return true;
    }
};

class gpu_frame : public ::testing::Test {
protected:
    static constexpr int W = 40, H = 20;

    gpu_frame()
    {
        s->scaled = s->hires_raster = true;
        s->gpu_renderer = &fake;
        s->gpu_on = true;
    }
    // The environment belongs to the whole process, so a value set by one test would otherwise
    // reach the tests after it.
    ~gpu_frame() override { unsetenv("CV_GPU3D_TEST_DIFF"); }

    quad& add(std::array<std::array<float, 2>, 4> c, uint32_t colour, uint32_t object = 0)
    {
        return add_screen_quad(*s, c, colour, 0, object);
    }
    void rect(float x0, float y0, float x1, float y1, uint32_t colour, uint32_t object = 0)
    {
        add({{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}}, colour, object);
    }
    // Starts a frame and gathers `n` one-pixel quads and a shadow over them
    // as one batch; `cpu` gets the CPU's picture of the frame.
    void gather(int n, bitmap_rgb32& p, bitmap_rgb32& cpu)
    {
        // The picture is replaced on each call, so one test can gather several frames in turn. The
        // clip limits below are inclusive, hence W - 1 and H - 1.
        p = bitmap_rgb32(W, H, E);
        s->view.clip_x0 = s->view.clip_y0 = 0;
        s->view.clip_x1 = W - 1;
        s->view.clip_y1 = H - 1;
        s->begin_3d_frame(p);
        // Quads fill the picture row by row: number 45 lands at x = 5, y = 1. Each has its own
        // colour, so a quad that is lost or misplaced changes the picture.
        for (int i = 0; i < n; ++i)
            rect(float(i % W), float(i / W), float(i % W + 1), float(i / W + 1), 0x00102030u + uint32_t(i));
        // The shadow is one more polygon, so a frame holds n + 1. It covers 24 pixels in the top
        // left corner.
        rect(0, 0, 8, 3, 0x01606060);
        s->flush_batch(p, {0, W - 1, 0, H - 1});
        // Copying p first gives the CPU the same background. This has to follow flush_batch, which
        // gathers the batch, and precede draw_3d_gpu, after which the gathered quads are gone.
        cpu = p;
        s->draw_gpu_batches_on_cpu(cpu);
        fake.picture = cpu;
    }

    scene_board s;
    fake_gpu3d fake;
};

TEST_F(gpu_frame, gathering_makes_gpu_rows_polygons_lines_and_flags)
{
    bitmap_rgb32 p(W, H, E);
    s->view.clip_x0 = s->view.clip_y0 = 0;
    s->view.clip_x1 = W - 1;
    s->view.clip_y1 = H - 1;
    s->begin_3d_frame(p);
    rect(2.2f, 1.5f, 9.0f, 4.5f, 0x00112233);                    // rows 1..3
    add({{{1, 10}, {1, 10}, {6, 10}, {6, 10}}}, 0x01445566);    // two points: an every-other line
    rect(3, 3, 3.2f, 3.2f, 0x00777777);                           // no pixel-centre row: no record
    rect(10, 5, 14, 8, 0x01202020);                               // shadow style, scaled
    s->flush_batch(p, {0, W - 1, 0, H - 1});

    const std::vector<gpu3d::polygon>& g = s->gpu_polygons;
    ASSERT_EQ(g.size(), 3u);
    // Drawing order is the sort's; find each by colour.
    auto find = [&](uint32_t colour) {
        // The sort decides the order, so records are looked up by their low 24 colour bits. A
        // missing colour records a failure and yields an empty polygon, which lets the remaining
        // checks run.
        for (const gpu3d::polygon& x : g)
            if ((x.colour & 0xFFFFFF) == colour)
                return x;
        ADD_FAILURE() << std::hex << colour;
        return gpu3d::polygon{};
    };
    const gpu3d::polygon solid = find(0x112233), line = find(0x445566), shade = find(0x202020);
    EXPECT_EQ(solid.flags, gpu3d::gpu_rows);
    // A row counts when its centre lies from the top edge up to, but not including, the bottom
    // edge. For 1.5 to 4.5 the centres 1.5, 2.5 and 3.5 count and 4.5 does not, giving rows 1 to
    // 3.
    EXPECT_EQ(solid.first_row, 1);
    EXPECT_EQ(solid.rows, 3);
    EXPECT_EQ(line.flags, gpu3d::no_depth | gpu3d::alternate);
    EXPECT_EQ(line.colour, 0x445566u) << "shadow bit cleared";
    EXPECT_EQ(line.x[1], 0.0f);
    EXPECT_EQ(shade.flags, gpu3d::shadow | gpu3d::gpu_rows);
    // Three rows from the solid quad and three from the shadow (5 to 7). The line adds none, since
    // it comes as a ready span.
    EXPECT_EQ(s->gpu_rows_total, 6u);
    // One polygon starts at slot 0 and the other after two slots for each of the first one's three
    // rows, at 6. Both have three rows, so the sum is 6 whichever the sort put first.
    EXPECT_EQ(solid.span_base + shade.span_base, 0 + 2 * solid.rows) << "span slots follow each other";
    // The line's even pixels (x + y even on row 10) merge into one span.
    ASSERT_EQ(s->gpu_spans.size(), 1u);
    EXPECT_EQ(s->gpu_spans[0].row, 10);
    // The line runs from x = 1 to 6; on row 10 the even sums are at x = 2, 4 and 6. Both ends of a
    // span are inclusive, and the `alternate` flag stands for the gaps.
    EXPECT_EQ(s->gpu_spans[0].first, 2);
    EXPECT_EQ(s->gpu_spans[0].last, 6);
    EXPECT_EQ(s->gpu_row_min, 1);
    EXPECT_EQ(s->gpu_row_max, 10);
    // Only the shaded quad sets this range. The line carries the shadow bit in its colour too, but
    // its row 10 is not included.
    EXPECT_EQ(s->gpu_shadow_row_min, 5);
    EXPECT_EQ(s->gpu_shadow_row_max, 7);
    ASSERT_EQ(s->gpu_batches.size(), 1u);
    // The quad without a pixel-centre row still counts here, so the batch has four quads for three
    // polygons.
    EXPECT_EQ(s->gpu_batches[0].quad_count, 4u);
}

TEST_F(gpu_frame, the_native_scale_hands_over_the_cpus_spans_and_stipples_shadows)
{
    // Undoes the fixture's scaled setup, so rows come as spans made by the CPU and the record
    // carries no gpu_rows flag.
    s->scaled = s->hires_raster = false;
    bitmap_rgb32 p(W, H, E);
    s->view.clip_x0 = s->view.clip_y0 = 0;
    s->view.clip_x1 = W - 1;
    s->view.clip_y1 = H - 1;
    s->begin_3d_frame(p);
    rect(2, 2, 6, 5, 0x01AABBCC);
    s->flush_batch(p, {0, W - 1, 0, H - 1});
    ASSERT_EQ(s->gpu_polygons.size(), 1u);
    // At this scale a shadow becomes an opaque polygon on every other pixel: `alternate` in place
    // of `shadow`, with the shadow bit taken out of the colour.
    EXPECT_EQ(s->gpu_polygons[0].flags, gpu3d::alternate);
    EXPECT_EQ(s->gpu_polygons[0].colour, 0xAABBCCu);
    EXPECT_EQ(s->gpu_polygons[0].clip_x1, W - 1);
    EXPECT_FALSE(s->gpu_spans.empty());
    for (const gpu3d::span& sp : s->gpu_spans)
        EXPECT_EQ(sp.polygon, 0);
}

TEST_F(gpu_frame, an_empty_clip_keeps_the_batch_and_a_far_vertex_aborts_the_frame)
{
    bitmap_rgb32 p(W, H, E);
    s->begin_3d_frame(p);
    rect(1, 1, 5, 5, 0x00FFFFFF);
    s->view.clip_x0 = 0;
    s->view.clip_x1 = W - 1;
    s->view.clip_y0 = 5;
    // A bottom limit above the top one leaves no rows. The quad is still kept in its batch, but no
    // polygon is made from it.
    s->view.clip_y1 = 4;
    // Ordering and gathering are called directly here, so the test chooses the view and the quad
    // count for each batch.
    s->order_quads();
    s->gather_gpu_batch(s->view, 1);
    EXPECT_EQ(s->gpu_batches.size(), 1u);
    EXPECT_EQ(s->gpu_quads.size(), 1u);
    EXPECT_TRUE(s->gpu_polygons.empty());

    s->view.clip_y0 = 0;
    s->view.clip_y1 = H - 1;
    // The cursor is read before rect() moves it on, so q points at the quad about to be added.
    // Putting it in quad_list[0] makes a gather of one quad take this one.
    quad* q = s->quad_cursor;
    rect(1, 1, 1e7f, 5, 0x00FFFFFF);
    s->quad_list[0] = q;
    s->gather_gpu_batch(s->view, 1);
    // A single vertex too far out gives up the GPU for the whole frame, not just for its own quad.
    EXPECT_TRUE(s->gpu_abort);
    EXPECT_TRUE(s->gpu_polygons.empty());

    s->draw_3d_gpu(p);
    EXPECT_EQ(fake.draws, 0) << "an aborted frame never reaches the GPU";
    EXPECT_EQ(s->gpu_counters.cpu_fallbacks, 1u);
    EXPECT_EQ(s->gpu_counters.compared, 0u);
    // The drawn colour has a zero top byte while the background has 0xFF, so an untouched pixel
    // could not pass.
    EXPECT_EQ(p.pix(2, 2), 0x00FFFFFFu) << "the CPU drew the frame";
}

TEST_F(gpu_frame, large_frames_are_compared_on_the_schedule)
{
    // `frame`, `checks` and `period` are put into the board before the draw; `compared` and
    // `checks_after` are what the draw must lead to.
    struct row {
        int polygons;
        uint64_t frame;
        int checks, period;
        bool compared;
        int checks_after;
    };
    // A strict comparison needs checks left, at least 200 polygons and a frame number divisible by
    // 60. A periodic one needs only a frame divisible by a nonzero period: 10 polygons on frame 10
    // with period 5 are compared, on frame 11 they are not.
    const row rows[] = {
        {199, 0, 3, 0, false, 3},   // too small for a start-up comparison
        {200, 60, 3, 0, true, 2},   // strict: counts down
        {200, 61, 3, 0, false, 3},  // not on the 60-frame grid
        {200, 61, 3, 61, true, 3},  // a plain periodic one does not count down
        {10, 10, 0, 5, true, 0},    // after the start-up phase: every 5th
        {10, 11, 0, 5, false, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.polygons << " polygons, frame " << r.frame);
        bitmap_rgb32 p, cpu;
        gather(r.polygons - 1, p, cpu);  // plus the shadow
        s->gpu_frames = r.frame;
        s->gpu3d_checks = r.checks;
        s->gpu_check_period = r.period;
        // One board serves all the rows and its counter keeps growing, so only the difference
        // across this draw is checked.
        const uint64_t before = s->gpu_counters.compared;
        s->draw_3d_gpu(p);
        EXPECT_EQ(s->gpu_counters.compared - before, r.compared ? 1u : 0u);
        EXPECT_EQ(s->gpu3d_checks, r.checks_after);
        EXPECT_EQ(s->gpu_frames, r.frame + 1);
        // The fake copies the CPU's picture, so the result is the same whether or not the frame
        // was compared, and no comparison can fail.
        EXPECT_EQ(p.pixels, cpu.pixels);
        EXPECT_EQ(fake.last_polygons, uint64_t(r.polygons));
    }
    EXPECT_EQ(s->gpu_failures, 0u);
}

TEST_F(gpu_frame, a_failed_picture_is_redrawn_by_the_cpu)
{
    fake.how = fake_gpu3d::fail;
    bitmap_rgb32 p, cpu;
    gather(30, p, cpu);
    s->draw_3d_gpu(p);
    EXPECT_EQ(p.pixels, cpu.pixels);
    EXPECT_EQ(s->gpu_failures, 1u);
    EXPECT_EQ(s->gpu_counters.cpu_fallbacks, 1u);
    // Only frames the GPU drew are counted, so a failure does not advance the comparison schedule.
    EXPECT_EQ(s->gpu_frames, 0u);
    EXPECT_FALSE(s->gpu_stats.on_gpu);
    // The gathered quads are dropped after the fallback as well, so they cannot leak into the next
    // frame.
    EXPECT_TRUE(s->gpu_quads.empty());
}

TEST_F(gpu_frame, a_wrong_picture_on_a_strict_frame_gives_the_cpus_and_ends_the_checks)
{
    fake.how = fake_gpu3d::paint;
    bitmap_rgb32 p, cpu;
    // With the shadow this makes 251 polygons on frame 0, which meets both conditions for a strict
    // comparison.
    gather(250, p, cpu);
    s->gpu3d_checks = 3;
    s->draw_3d_gpu(p);
    EXPECT_EQ(p.pixels, cpu.pixels);
    EXPECT_EQ(s->gpu_counters.check_failures, 1u);
    EXPECT_EQ(s->gpu_failures, 1u);
    // A failed strict comparison drops the count from 3 straight to 0, where a passed one would
    // leave 2.
    EXPECT_EQ(s->gpu3d_checks, 0);
}

TEST_F(gpu_frame, rounding_differences_within_the_limits_keep_the_gpu)
{
    bitmap_rgb32 p, cpu;
    gather(250, p, cpu);
    // Changes the low byte of 50 of the 800 pixels, after gather() has filled both pictures, so
    // `cpu` keeps the exact one.
    for (int i = 0; i < 50; ++i)
        fake.picture.pixels[std::size_t(i)] += 3;  // a channel off by 3
    s->gpu3d_checks = 1;
    s->draw_3d_gpu(p);
    EXPECT_EQ(p.pixels, fake.picture.pixels) << "the GPU's picture stays";
    EXPECT_EQ(s->gpu_check_result.differ, 0) << "the start-up check's result is not a frame's";
    // A frame that differs within the limits is counted here, yet it is not a failure and still
    // uses up one strict check.
    EXPECT_EQ(s->gpu_counters.compared_differ, 1u);
    EXPECT_EQ(s->gpu3d_checks, 0);
    EXPECT_EQ(s->gpu_failures, 0u);
}

TEST_F(gpu_frame, injected_differences_fail_a_strict_comparison)
{
    // The fake returns the CPU's exact picture, so the failure below can come only from the
    // differences this variable injects.
    setenv("CV_GPU3D_TEST_DIFF", "-1", 1);
    bitmap_rgb32 p, cpu;
    gather(250, p, cpu);
    s->gpu3d_checks = 3;
    s->draw_3d_gpu(p);
    EXPECT_EQ(s->gpu_counters.check_failures, 1u);
    EXPECT_EQ(s->gpu3d_checks, 0);
}

TEST_F(gpu_frame, the_target_path_draws_into_the_renderers_texture_and_skips_empty_frames)
{
    // Starts at -1 so that a written target index of 0 can be told from no write at all.
    int32_t shown = -1;
    s->gpu_to_texture = true;
    s->gpu_display_target = &shown;
    bitmap_rgb32 p, cpu;
    gather(20, p, cpu);
    s->draw_3d_gpu(p);
    EXPECT_EQ(fake.target_draws, 1);
    EXPECT_EQ(shown, 0);
    // The frame went to target 0, and the index has moved on for the next one.
    EXPECT_EQ(s->gpu_target_index, 1);
    EXPECT_EQ(s->gpu_counters.target_frames, 1u);

    s->begin_3d_frame(p);  // no polygons
    s->draw_3d_gpu(p);
    EXPECT_EQ(fake.target_draws, 1) << "nothing to draw";
    EXPECT_EQ(fake.draws, 0);
    // The empty frame counts as a GPU frame although neither draw function was called for it.
    EXPECT_EQ(s->gpu_frames, 2u);
}

TEST_F(gpu_frame, the_start_up_check_needs_a_gpu_that_draws)
{
    s->set_scale(1);
    fake.how = fake_gpu3d::fail;
    double cpu_ms = -1, gpu_ms = -1;
    int64_t differ = -1;
    EXPECT_FALSE(s->check_gpu3d(1, &cpu_ms, &gpu_ms, &differ));
    // A failed check leaves the caller's value as it was.
    EXPECT_EQ(differ, -1);
    // The fake notes the polygon count before it fails, so the size of the test scene can be seen
    // even though nothing was drawn.
    EXPECT_GT(fake.last_polygons, 1000u) << "the test scene reached the GPU";
    s->gpu_renderer = nullptr;
    // Without a renderer the check fails at once, and the result pointers may then be null.
    EXPECT_FALSE(s->check_gpu3d(1, nullptr, nullptr, nullptr));
}

}  // namespace

// A GPU 3D that may trace: what the board hands to its traced drawing.
struct tracing_gpu3d : fake_gpu3d {
    // Answers rt_ready(). It starts false so that the test first sees the CPU take over, and then
    // switches tracing on.
    bool traces = false;
    std::vector<int32_t> indices;
    uint64_t receivers = 0, batches = 0, nodes = 0, triangles = 0;
    bool rt_ready() const override { return traces; }
    bool draw_rt(const polygon*, uint64_t n, const span*, uint64_t, uint64_t, uint32_t*, std::size_t, int, int, int,
                 int, const rt_scene* scene, double*) override
    {
        // Holds one entry per polygon. The entries are copied because the scene belongs to the
        // caller and the test looks at them after the draw.
        indices.assign(scene->receiver_index, scene->receiver_index + n);
        receivers = scene->receiver_count;
        batches = scene->batch_count;
        nodes = scene->node_count;
        triangles = scene->triangle_count;
        return true;
    }
};

std::array<float, 3> c(const corvin::quad_t& q, int k)
{
    return {q.corners[std::size_t(k)]->x, q.corners[std::size_t(k)]->y, q.corners[std::size_t(k)]->z};
}

TEST(gpu_frame_rt, traced_frames_go_to_a_gpu_that_traces_with_a_receiver_per_receiving_polygon)
{
    scene_board s;
    tracing_gpu3d fake;
    s->scaled = s->hires_raster = true;
    s->gpu_renderer = &fake;
    s->gpu_on = true;
    s.video.ray_tracing_allowed = 1;
    s->rt_host_shadows = true;

    testing::internal::CaptureStderr();
    // Both calls find that the GPU cannot trace, and the captured text must hold the message only
    // once.
    const bool usable = s->gpu3d_usable(), again = s->rt_on_gpu();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(usable) << "no tracing: the CPU draws traced frames";
    EXPECT_FALSE(again);
    const std::string line = "ray tracing: fake has no GPU tracing support; using the CPU\n";
    EXPECT_EQ(said, line) << "said once";

    fake.traces = true;
    EXPECT_TRUE(s->gpu3d_usable());
    bitmap_rgb32 p(40, 20, E);
    s->view.clip_x0 = s->view.clip_y0 = 0;
    s->view.clip_x1 = 39;
    s->view.clip_y1 = 19;
    s->begin_3d_frame(p);
    // Tracing was switched on before begin_3d_frame, so the new frame must have chosen the GPU and
    // kept its batches.
    ASSERT_TRUE(s->rt_gpu && s->keep_batches);
    auto quad_at = [&](float x, uint32_t colour) -> quad& {
        quad& q = add_screen_quad(*s, {{{x, 2}, {x + 8, 2}, {x + 8, 12}, {x, 12}}}, colour);
        // Gives the corners positions in space: x is centred on the 40-pixel width and y is turned
        // upwards. A screen_xf of 2 becomes x = -18; a screen_yf of 2 becomes y = 10 and one of 12
        // becomes 0.
        for (corvin::point_t* c : q.corners)
            c->x = c->screen_xf - 20, c->y = 12 - c->screen_yf, c->z = 5;
        // Each quad pushes two triangles, so half the list's size numbers the quads 0, 1 and so
        // on. It has to be read before the pushes below.
        q.receiver = int32_t(s->triangle_list.size() / 2);
        corvin_raytrace::triangle t;
        t.id = q.receiver;
        t.p0 = c(q, 0), t.p1 = c(q, 1), t.p2 = c(q, 2);
        s->triangle_list.push_back(t);
        // The quad is split along the diagonal from corner 0 to corner 2. The second triangle
        // keeps p0 and the id of the first.
        t.p1 = c(q, 2), t.p2 = c(q, 3);
        s->triangle_list.push_back(t);
        return q;
    };
    quad_at(2, 0x102030);
    quad_at(14, 0x1102030);  // a shadow: traced as a caster, never a receiver
    add_screen_quad(*s, {{{30, 3}, {36, 9}, {30, 3}, {36, 9}}}, 0x405060);  // a line
    s->flush_batch(p, {0, 39, 0, 19});
    s->draw_3d_gpu(p);
    EXPECT_TRUE(s->gpu_stats.on_gpu);
    // The shadow was given receiver 1 by quad_at, but its polygon still gets -1, as does the
    // line's. Only the solid quad receives.
    EXPECT_EQ(fake.indices, (std::vector<int32_t>{0, -1, -1}));
    EXPECT_EQ(fake.receivers, 1u);
    EXPECT_EQ(fake.batches, 1u);
    EXPECT_EQ(fake.nodes, 1u) << "four triangles make one leaf";
    // Two from each quad, the shadow's included because it casts; the line pushed none.
    EXPECT_EQ(fake.triangles, 4u);
    ASSERT_EQ(s->gpu_batches.size(), 1u);
    EXPECT_EQ(s->gpu_batches[0].triangles.size(), 4u) << "kept for the CPU to trace the batch again";
}
