// Whole headless frames of a board: 424 scan lines with the CPU slice, the
// timers, the latch, the I/O window and the sound board's slices. The board
// must run a frame far faster than the 57.5 frames a second it shows.

#include "core/board/corvin.h"
#include "core/game_api/registry.h"
#include "v60_encoder.h"
#include "support/smoke_run.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// The racing game's timing: 5,248 / 4.5 CPU cycles a line.
const game::cabinet_inputs bench_inputs{};
game::video_profile bench_video;
const game::profile bench_profile{"cvbench", "Bench", "cvbench", "", "", std::nullopt, std::nullopt, 0, 4.5};
const bool registered = [] {
    game::register_game({&bench_profile, &bench_inputs, &bench_video, nullptr, nullptr, nullptr, nullptr});
    return true;
}();

// A board whose program, from the reset address, counts in R0 forever.
std::unique_ptr<corvin> looping_board()
{
    corvin::regions r;
    r.key = "cvbench";
    r.maincpu.assign(0x1000000, 0xFF);
    v60enc::assembler a(0xFFFFF0);
    const uint32_t loop = a.here();
    a.emit("ADD.W", {v60enc::quick(1), v60enc::R(0)});
    a.branch("BR", loop);
    std::copy(a.code().begin(), a.code().end(), r.maincpu.begin() + a.origin());
    auto board = std::make_unique<corvin>(std::move(r));
    board->create_sound_board();
    board->reset();
    return board;
}

void report(benchmark::State& state)
{
    state.counters["frames_per_second"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_frame_tight_v60_loop(benchmark::State& state)
{
    auto board = looping_board();
    for (auto _ : state) {
        board->run_frame();
        board->audio.clear();
    }
    benchmark::DoNotOptimize(board->cpu.m_regs[0]);
    report(state);
}
BENCHMARK(BM_frame_tight_v60_loop)->Unit(benchmark::kMicrosecond)->Apply(bench_support::once_in_smoke_run);

// The same frames with the CPU slice handed to an empty run hook: what the
// line step itself costs around the CPU.
void BM_frame_without_cpu(benchmark::State& state)
{
    auto board = looping_board();
    board->run_hook = [](int) {};
    for (auto _ : state) {
        board->run_frame();
        board->audio.clear();
    }
    report(state);
}
BENCHMARK(BM_frame_without_cpu)->Unit(benchmark::kMicrosecond)->Apply(bench_support::once_in_smoke_run);

// Building and dropping a board from short region images, as the tests do
// thousands of times: the padding of the images and the board's memories.
void BM_build_board(benchmark::State& state)
{
    for (auto _ : state) {
        corvin::regions r;
        r.key = "cvbench";
        r.maincpu.assign(0x40, 0xFF);
        for (std::vector<uint8_t>* image : {&r.copro_tables, &r.polygons, &r.sndcpu, &r.pcm1, &r.pcm2})
            image->assign(16, 0);
        auto board = std::make_unique<corvin>(std::move(r));
        benchmark::DoNotOptimize(board.get());
    }
}
BENCHMARK(BM_build_board)->Unit(benchmark::kMillisecond)->Apply(bench_support::once_in_smoke_run);

}  // namespace
