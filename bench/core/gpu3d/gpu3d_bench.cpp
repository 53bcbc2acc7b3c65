// A frame of 5,000 quads at scale 2 (992 x 768), with a few shadows and
// lines, drawn through the GPU 3D on Vulkan (lavapipe where there is no
// hardware device) and through the CPU rasteriser in the same run, from
// the same gathered batches. Reports pictures a second; the GPU figure
// includes gathering, upload, the kernels, read-back and the merge. A
// second pair draws a traced scene both ways: a mirror floor under 200
// roofs that shadow it, with a lamp.

#include "core/board/corvin.h"
#include "core/game_api/registry.h"
#include "core/gpu3d_vulkan/gpu3d_vulkan.h"
#include "core/render3d/raytrace/raytrace.h"
#include "support/busy_board.h"
#include "test_gpu3d.h"
#include "support/smoke_run.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace {

const game::cabinet_inputs bench_inputs{};
game::video_profile bench_video;
const game::profile bench_profile{"cvbenchgpu3d", "Bench GPU 3D", "cvbenchgpu3d", "", "", std::nullopt,
                                  std::nullopt, 0, 8.0};
const bool registered = [] {
    game::register_game({&bench_profile, &bench_inputs, &bench_video, nullptr, nullptr, nullptr, nullptr});
    return true;
}();

constexpr int quads = 5000;

struct scene {
    std::unique_ptr<corvin> board = bench_support::small_board("cvbenchgpu3d");
    bitmap_rgb32 picture;
    corvin::quad_t* first = nullptr;
    corvin::quad_t* end = nullptr;

    scene()
    {
        corvin& b = *board;
        b.set_scale(2);
        picture = bitmap_rgb32(b.screen.width, b.screen.height, 0xFF000000);
        b.view.clip_x0 = b.view.clip_y0 = 0;
        b.view.clip_x1 = picture.width - 1;
        b.view.clip_y1 = picture.height - 1;
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> x(-30.0f, float(picture.width) + 30), y(-30.0f, float(picture.height) + 30);
        std::uniform_real_distribution<float> size(4.0f, 60.0f), d(-6.0f, 6.0f);
        b.begin_3d_frame(picture);
        first = b.quad_cursor;
        for (int i = 0; i < quads; ++i) {
            const float cx = x(rng), cy = y(rng), s = size(rng);
            corvin::quad_t q;
            const float dx[4] = {-1, 1, 1, -1}, dy[4] = {-1, -1, 1, 1};
            for (int k = 0; k < 4; ++k) {
                corvin::point_t* p = b.point_cursor++;
                *p = corvin::point_t{};
                p->z = 1;
                p->screen_xf = cx + dx[k] * s + d(rng);
                p->screen_yf = cy + dy[k] * s + d(rng);
                if (i % 97 == 0 && k % 2 == 1)
                    p->screen_xf = q.corners[k - 1]->screen_xf, p->screen_yf = q.corners[k - 1]->screen_yf;
                p->screen_x = int32_t(p->screen_xf);
                p->screen_y = int32_t(p->screen_yf);
                q.corners[k] = p;
            }
            q.colour = (rng() & 0xFFFFFF) | (i % 50 == 0 ? 0x1000000u : 0);
            q.depth = float(rng() % 1000);
            *b.quad_cursor++ = q;
        }
        end = b.quad_cursor;
    }
    // The scene gathered as one batch, ready for the frame's end.
    void gather()
    {
        corvin& b = *board;
        b.begin_3d_frame(picture);
        b.quad_cursor = end;
        b.quad_batch_start = first;
        b.flush_batch(picture, {0, picture.width - 1, 0, picture.height - 1});
    }
};

// Draws the scene's gathered frame on the GPU once an iteration and reports
// the GPU's own time (upload, kernels and download, without gathering and
// the merge) and pictures a second; false when the GPU failed a picture.
template <typename Scene>
bool draw_on_the_gpu(benchmark::State& state, gpu3d& gpu, Scene& s)
{
    s.board->gpu_renderer = &gpu;
    s.board->gpu_on = true;
    s.board->gpu3d_checks = 0;
    double gpu_ms = 0.0;
    for (auto _ : state) {
        s.gather();
        s.board->draw_3d_gpu(s.picture);
        if (!s.board->gpu_stats.on_gpu) {
            state.SkipWithError("the GPU failed a picture");
            return false;
        }
        gpu_ms += s.board->gpu_stats.gpu_ms;
    }
    state.counters["gpu_ms"] = gpu_ms / double(state.iterations());
    state.counters["pictures_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    return true;
}

void BM_5000_quads_on_the_gpu(benchmark::State& state)
{
    std::unique_ptr<gpu3d> gpu = gpu3d_vulkan::make();
    if (!gpu) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    scene s;
    if (!draw_on_the_gpu(state, *gpu, s))
        return;
    state.counters["polygons"] = double(s.board->gpu_stats.polygons);
}
BENCHMARK(BM_5000_quads_on_the_gpu)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Apply(bench_support::once_in_smoke_run);

void BM_5000_quads_on_the_cpu(benchmark::State& state)
{
    board_test::test_gpu3d idle;  // keeps the batches gathered, as for the GPU
    scene s;
    idle.attach(*s.board);
    for (auto _ : state) {
        s.gather();
        s.board->draw_gpu_batches_on_cpu(s.picture);
        benchmark::DoNotOptimize(s.picture.pixels[0]);
    }
    state.counters["pictures_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_5000_quads_on_the_cpu)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Apply(bench_support::once_in_smoke_run);

// A floor at y = -1 reflecting strongly, 20 x 10 roofs over it and a lamp,
// in view space, projected about the picture's centre.
struct traced_scene {
    std::unique_ptr<corvin> board = bench_support::small_board("cvbenchgpu3d");
    bitmap_rgb32 picture;
    corvin::quad_t* first = nullptr;
    corvin::quad_t* end = nullptr;
    std::vector<corvin_raytrace::triangle> triangles;
    int frame = 0;

    using corners = std::array<std::array<float, 3>, 4>;
    void add(const corners& c, uint32_t colour, float depth, uint32_t reflect, float lamp = 0.0f)
    {
        corvin& b = *board;
        const int32_t id = int32_t(triangles.size() / 2);
        corvin_raytrace::triangle t;
        t.id = id;
        t.colour = colour;
        t.lamp = lamp;
        t.no_shadow = lamp != 0.0f;
        t.p0 = c[0], t.p1 = c[1], t.p2 = c[2];
        triangles.push_back(t);
        t.p1 = c[2], t.p2 = c[3];
        triangles.push_back(t);
        if (lamp != 0.0f)
            return;
        corvin::quad_t q;
        for (std::size_t k = 0; k < 4; ++k) {
            corvin::point_t* p = b.point_cursor++;
            *p = corvin::point_t{};
            p->x = c[k][0], p->y = c[k][1], p->z = c[k][2];
            p->screen_xf = float(picture.width) / 2 + 500.0f * c[k][0] / c[k][2];
            p->screen_yf = float(picture.height) / 2 - 500.0f * c[k][1] / c[k][2];
            p->screen_x = int32_t(p->screen_xf);
            p->screen_y = int32_t(p->screen_yf);
            q.corners[k] = p;
        }
        q.colour = colour;
        q.depth = depth;
        q.receiver = id;
        q.reflect = reflect;
        *b.quad_cursor++ = q;
    }

    explicit traced_scene(bool half)
    {
        corvin& b = *board;
        b.set_scale(2);
        b.rt_host_shadows = b.rt_host_reflections = true;
        b.rt_half_shadows = b.rt_half_reflections = half;
        picture = bitmap_rgb32(b.screen.width, b.screen.height, 0xFF000000);
        b.view.clip_x0 = b.view.clip_y0 = 0;
        b.view.clip_x1 = picture.width - 1;
        b.view.clip_y1 = picture.height - 1;
        b.begin_3d_frame(picture);
        first = b.quad_cursor;
        add({{{-8, -1, 1.5f}, {8, -1, 1.5f}, {8, -1, 20}, {-8, -1, 20}}}, 0x80C040, 100, 2);
        for (int i = 0; i < 20; ++i)
            for (int j = 0; j < 10; ++j) {
                const float x = -6.0f + 0.6f * float(i), z = 3.0f + 1.4f * float(j), y = -0.2f + 0.05f * float(i % 3);
                add({{{x, y, z}, {x + 0.4f, y, z}, {x + 0.4f, y, z + 0.6f}, {x, y, z + 0.6f}}},
                    0x203040 + 0x010203 * uint32_t(i + j), 50 - float(j), 0);
            }
        add({{{-1, -0.5f, 4}, {-1, -0.5f, 4.4f}, {-0.6f, -0.5f, 4.4f}, {-0.6f, -0.5f, 4}}}, 0xFFFFFF, 1, 0, 0.9f);
        end = b.quad_cursor;
    }
    // Gathered as one batch; the light swings a little every frame, so no
    // two pictures are the same.
    void gather()
    {
        corvin& b = *board;
        b.view.set_light_vector(-0.3f - 0.01f * float(frame++ % 8), -0.9f, 0.2f);
        b.begin_3d_frame(picture);
        b.quad_cursor = end;
        b.quad_batch_start = first;
        b.triangle_list = triangles;
        b.flush_batch(picture, {0, picture.width - 1, 0, picture.height - 1});
    }
};

void BM_traced_floor_on_the_gpu(benchmark::State& state)
{
    std::unique_ptr<gpu3d> gpu = gpu3d_vulkan::make();
    if (!gpu || !gpu->prepare_rt()) {
        state.SkipWithError("no Vulkan device that traces");
        return;
    }
    bench_video.ray_tracing_allowed = 1;
    traced_scene s(state.range(0) != 0);
    draw_on_the_gpu(state, *gpu, s);
}
BENCHMARK(BM_traced_floor_on_the_gpu)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Apply(bench_support::once_in_smoke_run);

void BM_traced_floor_on_the_cpu(benchmark::State& state)
{
    bench_video.ray_tracing_allowed = 1;
    board_test::test_gpu3d idle;  // keeps the batches gathered, as for the GPU
    traced_scene s(state.range(0) != 0);
    idle.attach(*s.board);
    for (auto _ : state) {
        s.gather();
        s.board->draw_gpu_batches_on_cpu(s.picture);
        benchmark::DoNotOptimize(s.picture.pixels[0]);
    }
    state.counters["pictures_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_traced_floor_on_the_cpu)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Apply(bench_support::once_in_smoke_run);

}  // namespace
