// The whole board on the synthetic board program (600 frames, each stepped
// with its scripted input and drawn, headless at scale 1, one worker), once
// with the main CPU on the interpreter and once on native code, side by side
// in each iteration so that both see the same machine load. The target:
// native code at least 1.5 times the interpreter's whole-board speed.
//
// Counters: frames a second of each by the wall clock (fps_interp,
// fps_native) and by the process's CPU time (..._cpu, steadier on a busy
// machine), their ratios, and the CPU slices' share of each run's time.
// BM_native_build times the native build of the synthetic program (target:
// under one second).

#include "synthetic_board.h"

#include "core/recompiler/native_code.h"
#include "core/recompiler/runtime.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>

namespace {

using clock_type = std::chrono::steady_clock;

// Before the worker pool is first used.
const bool one_core = [] { return setenv("CV_THREADS", "1", 0) == 0; }();

constexpr int frames_per_run = 600;

uint64_t ns_since(clock_type::time_point start)
{
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(clock_type::now() - start).count());
}

std::vector<uint8_t> padded_image(const corvin& board)
{
    std::vector<uint8_t> image(std::max<std::size_t>(0x2000000, board.roms.maincpu.size()), 0);
    std::copy(board.roms.maincpu.begin(), board.roms.maincpu.end(), image.begin());
    return image;
}

struct run_time {
    uint64_t wall = 0, cpu_slices = 0;
    std::clock_t process = 0;
};

// Runs the board's frames, timing the whole and its CPU slices; `slice`
// runs one slice of the main CPU.
template <class Slice>
void run_board(corvin& b, run_time& t, Slice slice)
{
    b.run_hook = [&t, slice](int cycles) {
        const clock_type::time_point start = clock_type::now();
        slice(cycles);
        t.cpu_slices += ns_since(start);
    };
    const clock_type::time_point start = clock_type::now();
    const std::clock_t process_start = std::clock();
    for (int f = 0; f < frames_per_run; ++f) {
        synth::run_frame(b);
        b.audio.clear();
        b.update_screen();
    }
    t.wall += ns_since(start);
    t.process += std::clock() - process_start;
}

void BM_whole_board_interpreted_and_native(benchmark::State& state)
{
    run_time interp, native;
    uint64_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<corvin> a = synth::make_board();
        std::unique_ptr<corvin> b = synth::make_board();
        rec::runtime runtime;
        runtime.bind(b->cpu, synth::game_key);
        rec::hints h;
        rec::read_code_map(h, synth::code_map());
        if (!rec::build_native(padded_image(*b), h, nullptr)) {
            state.SkipWithError("the native build failed");
            return;
        }
        b->reset_hook = [&runtime] { runtime.restart(); };
        state.ResumeTiming();

        run_board(*a, interp, [&cpu = a->cpu](int cycles) { cpu.run(cycles); });
        run_board(*b, native, [&runtime](int cycles) { runtime.run(cycles); });
        frames += frames_per_run;
    }
    const double f = double(frames);
    const double fps_interp = f / (double(interp.wall) * 1e-9), fps_native = f / (double(native.wall) * 1e-9);
    const double cpu_interp = f / (double(interp.process) / CLOCKS_PER_SEC);
    const double cpu_native = f / (double(native.process) / CLOCKS_PER_SEC);
    state.counters["fps_interp"] = fps_interp;
    state.counters["fps_native"] = fps_native;
    state.counters["ratio"] = fps_native / fps_interp;
    state.counters["fps_interp_cpu"] = cpu_interp;
    state.counters["fps_native_cpu"] = cpu_native;
    state.counters["ratio_cpu"] = cpu_native / cpu_interp;
    state.counters["v60_%_interp"] = 100.0 * double(interp.cpu_slices) / double(interp.wall);
    state.counters["v60_%_native"] = 100.0 * double(native.cpu_slices) / double(native.wall);
    state.counters["v60_ratio"] = double(interp.cpu_slices) / double(native.cpu_slices);
}
BENCHMARK(BM_whole_board_interpreted_and_native)->Unit(benchmark::kMillisecond);

void BM_native_build(benchmark::State& state)
{
    std::unique_ptr<corvin> b = synth::make_board();
    const std::vector<uint8_t> image = padded_image(*b);
    rec::hints h;
    rec::read_code_map(h, synth::code_map());
    rec::runtime runtime;
    runtime.bind(b->cpu, synth::game_key);
    rec::native_stats stats;
    double ms = 0.0;
    for (auto _ : state) {
        if (!rec::build_native(image, h, &stats)) {
            state.SkipWithError("the native build failed");
            return;
        }
        ms = stats.milliseconds;
    }
    state.counters["build_ms"] = ms;
    state.counters["functions"] = double(stats.functions);
    state.counters["instructions"] = double(stats.instructions);
    state.counters["native_ops"] = double(stats.native_ops);
    state.counters["code_KB"] = double(stats.code_bytes) / 1024.0;
}
BENCHMARK(BM_native_build)->Unit(benchmark::kMillisecond);

}  // namespace
