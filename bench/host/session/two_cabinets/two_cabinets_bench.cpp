// The multi-cabinet session's work per session frame on the synthetic board
// program: every board stepped in lock step over the core's link (one after
// another on one thread, as the session steps them), then every board's
// picture drawn and put at output size as the session uploads it. The same
// run measures one board stepped and drawn alone, the single-cabinet loop's
// work per frame, for comparison.
//
// The second argument 1 draws every board's 3D with a GPU 3D of its own
// on Vulkan (read back, as the session's cabinets draw with the GPU
// renderer); the run is skipped where no Vulkan device exists.
//
// Counters: session frames a second (fps), which is also each cabinet's
// frames a second, and its multiple of the board's 57.52 frames a second
// (x_real_time). The target is 4 cabinets at 57.5 frames a second each on
// 4 cores; the worker pool gets 4 threads unless CV_THREADS says otherwise.

#include "synthetic_board.h"

#include "core/gpu3d_vulkan/gpu3d_vulkan.h"
#include "core/link/linked_pair.h"
#include "core/workers/row_pool.h"
#include "host/media/frame_textures/frame_texture.h"
#include "support/smoke_run.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

const bool four_cores = [] { return setenv("CV_THREADS", "4", 0) == 0; }();

constexpr int frames_per_run = 300;
constexpr double real_time_fps = 57.52416014726185;

void BM_cabinets(benchmark::State& state)
{
    const int cabinets = int(state.range(0));
    const bool on_gpu = state.range(1) != 0;
    const int frames_in_run = bench_support::run_length(frames_per_run, 20);
    uint64_t frames = 0;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::unique_ptr<corvin>> boards;
        std::vector<std::unique_ptr<gpu3d>> gpus;
        std::vector<corvin*> players;
        for (int i = 0; i < cabinets; ++i) {
            boards.push_back(synth::make_board());
            players.push_back(boards.back().get());
            if (!on_gpu)
                continue;
            gpus.push_back(gpu3d_vulkan::make());
            if (!gpus.back()) {
                state.SkipWithError("no Vulkan device to draw on");
                return;
            }
            corvin& b = *boards.back();
            b.gpu_renderer = gpus.back().get();
            b.gpu_on = true;
            b.gpu3d_checks = 0;
        }
        std::unique_ptr<linked_pair> link;
        if (cabinets >= 2)
            link = std::make_unique<linked_pair>(players, nullptr);
        const std::size_t count = std::size_t(cabinets);
        std::vector<frame_textures::frame_texture> pictures(count);
        state.ResumeTiming();

        const clock_type::time_point start = clock_type::now();
        for (int f = 0; f < frames_in_run; ++f) {
            if (link)
                link->run_frame();
            else
                boards[0]->run_frame();
            for (int i = 0; i < cabinets; ++i) {
                corvin& b = *boards[std::size_t(i)];
                b.audio.clear();
                b.update_screen();
                benchmark::DoNotOptimize(pictures[std::size_t(i)].output_picture(row_pool::shared(), b.screen, 1));
            }
        }
        seconds += std::chrono::duration<double>(clock_type::now() - start).count();
        frames += uint64_t(frames_in_run);

        state.PauseTiming();
        link.reset();
        boards.clear();
        gpus.clear();
        state.ResumeTiming();
    }
    const double fps = double(frames) / seconds;
    state.counters["fps"] = fps;
    state.counters["x_real_time"] = fps / real_time_fps;
    state.counters["cabinets"] = cabinets;
    state.counters["gpu"] = on_gpu ? 1 : 0;
}

BENCHMARK(BM_cabinets)
    ->ArgsProduct({{1, 2, 4}, {0, 1}})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
