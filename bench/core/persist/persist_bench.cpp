// The board snapshot as the racing host uses it for quick restarts and
// checkpoints: one save or one restore of a whole board (about 20 MB of
// memories, most of it polygon RAM). Either must stay well inside a frame
// (17.4 ms) so that a restart does not stutter.

#include "core/game_api/registry.h"
#include "core/persist/snapshot.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

const game::cabinet_inputs bench_inputs{};
game::video_profile bench_video;
const game::profile bench_profile{"cvsnapbench", "Bench", "cvsnapbench", "", "", std::nullopt, std::nullopt, 0, 4.5};
const bool registered = [] {
    game::register_game({&bench_profile, &bench_inputs, &bench_video, nullptr, nullptr, nullptr, nullptr});
    return true;
}();

std::unique_ptr<corvin> bench_board()
{
    corvin::regions r;
    r.key = "cvsnapbench";
    r.maincpu.assign(0x100000, 0xFF);
    auto board = std::make_unique<corvin>(std::move(r));
    board->create_sound_board();
    board->reset();
    return board;
}

void BM_save_state(benchmark::State& state)
{
    auto board = bench_board();
    corvin::state saved;
    for (auto _ : state) {
        benchmark::DoNotOptimize(board->save_state(saved));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_save_state)->Unit(benchmark::kMillisecond);

void BM_load_state(benchmark::State& state)
{
    auto board = bench_board();
    corvin::state saved;
    board->save_state(saved);
    for (auto _ : state) {
        benchmark::DoNotOptimize(board->load_state(saved));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_load_state)->Unit(benchmark::kMillisecond);

}  // namespace
