// 600 frames of the synthetic board program, headless at scale 1, as a host
// runs them: each frame stepped with its scripted input, then drawn. The
// board shows 57.52 frames a second; the target is at least 20 times that on
// one core, so the worker pool gets no threads of its own (CV_THREADS=1)
// unless CV_THREADS says otherwise.
//
// Counters: frames a second by the wall clock (fps) and by the process's CPU
// time (fps_cpu, steadier on a busy machine), the multiple of real time of
// each, and each part's share of the wall-clock time:
//   cpu    the V60's slices, less the geometry library's dispatcher;
//   gxu    the geometry library (with the geometry program on the MB86233 its
//          runs happen inside the CPU's port accesses and count as cpu);
//   3d     the display-list walk of each picture;
//   tiles  the rest of each picture: tile layers and composition;
//   sound  the rest of each frame step: the sound board's slices with the
//          board's own line work (timers, latch, I/O window, list prescan).

#include "synthetic_board.h"
#include "support/smoke_run.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

namespace {

using clock_type = std::chrono::steady_clock;

// Before the worker pool is first used.
const bool one_core = [] { return setenv("CV_THREADS", "1", 0) == 0; }();

constexpr int frames_per_run = 600;
constexpr double real_time_fps = 1000000.0 / (corvin::lines_per_frame * corvin::sound_slice_us);  // 57.52

uint64_t ns_since(clock_type::time_point start)
{
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(clock_type::now() - start).count());
}

void BM_synthetic_board(benchmark::State& state)
{
    const synth::geometry g = state.range(0) ? synth::geometry::program : synth::geometry::library;
    uint64_t total = 0, step = 0, cpu = 0, gxu = 0, walk = 0, picture = 0, frames = 0;
    std::clock_t process_time = 0;
    synth::geometry_clock = &gxu;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<corvin> board = synth::make_board(g);
        corvin& b = *board;
        b.run_hook = [&b, &cpu](int cycles) {
            const clock_type::time_point start = clock_type::now();
            b.cpu.run(cycles);
            cpu += ns_since(start);
        };
        state.ResumeTiming();

        const clock_type::time_point run_start = clock_type::now();
        const std::clock_t process_start = std::clock();
        for (int f = 0; f < frames_per_run; ++f) {
            clock_type::time_point start = clock_type::now();
            synth::run_frame(b);
            step += ns_since(start);
            b.audio.clear();
            start = clock_type::now();
            b.update_screen();
            picture += ns_since(start);
            walk += b.last_3d_ns;
        }
        total += ns_since(run_start);
        process_time += std::clock() - process_start;
        frames += frames_per_run;
    }
    synth::geometry_clock = nullptr;

    const double seconds = double(total) * 1e-9;
    const double fps = double(frames) / seconds;
    auto share = [total](uint64_t part) { return 100.0 * double(part) / double(total); };
    const double fps_cpu = double(frames) / (double(process_time) / CLOCKS_PER_SEC);
    state.counters["fps"] = fps;
    state.counters["x_real_time"] = fps / real_time_fps;
    state.counters["fps_cpu"] = fps_cpu;
    state.counters["x_real_time_cpu"] = fps_cpu / real_time_fps;
    state.counters["cpu_%"] = share(cpu - gxu);
    state.counters["gxu_%"] = share(gxu);
    state.counters["3d_%"] = share(walk);
    state.counters["tiles_%"] = share(picture - walk);
    state.counters["sound_%"] = share(step - cpu);
}
BENCHMARK(BM_synthetic_board)
    ->ArgName("geometry_program")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Apply(bench_support::once_in_smoke_run);

}  // namespace
