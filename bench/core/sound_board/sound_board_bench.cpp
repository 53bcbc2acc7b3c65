// Sixty seconds of sound from the sound board, in 41-microsecond slices as
// the main board runs it: the test program takes a command now and then and
// keeps all 26 sample voices of both players and an FM channel sounding.
// The counter x_real_time is seconds of sound made per second of run time.

#include "core/sound_board/cvaudio.h"
#include "m68k_program.h"
#include "sound_images.h"
#include "support/smoke_run.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace sound_test;

constexpr double seconds_of_sound = 60.0;
constexpr int slices_per_second = 24390;  // 1 s / 41 us
constexpr int command_every = 2000;       // slices between commands (82 ms)

void sound_board(benchmark::State& state)
{
    std::vector<uint8_t> program = m68k_program("sound_test");
    std::vector<uint8_t> samples1 = sample_rom(16), samples2 = sample_rom(40);
    if (program.empty()) {
        state.SkipWithError("no assembled test program");
        return;
    }
    // Voice codes 0-15 of each player (7 and 15 have no voice), then the FM
    // note, then idle commands that are only answered.
    std::vector<uint8_t> commands;
    for (uint8_t v = 0; v < 16; ++v) {
        commands.push_back(uint8_t(play_pcm1 | v));
        commands.push_back(uint8_t(play_pcm2 | v));
    }
    commands.push_back(play_fm);

    // Two seconds in the suite's short run: past the voices' starts.
    const double seconds = bench_support::smoke_run() ? 2.0 : seconds_of_sound;
    const int slices = int(seconds * slices_per_second);
    std::vector<int16_t> out;
    out.reserve(std::size_t(slices) * 4);
    for (auto _ : state) {
        state.PauseTiming();
        auto b = std::make_unique<cvaudio>(program, samples1, samples2);
        b->set_idle_skip(state.range(0) != 0);
        b->reset();
        out.clear();
        std::size_t next = 0;
        state.ResumeTiming();
        for (int i = 0; i < slices; ++i) {
            if (i % 8 == 0) {  // the main board's latch: one command per 8 lines at most
                if (next < commands.size())
                    b->commands.push_back(commands[next++]);
                else if (i % command_every == 0)
                    b->commands.push_back(uint8_t(i / command_every & 0x0F));
                b->replies.clear();
            }
            b->run(slice_us, out);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["x_real_time"] = benchmark::Counter(seconds * double(state.iterations()),
                                                       benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(sound_board)->ArgName("idle_skip")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);
