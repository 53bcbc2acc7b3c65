// Nebrix's side fill of tile layer 3 without its cache (every picture of a
// scrolling trench is a miss): one 384-row layer filled on both sides, at
// 448 side columns (a 32:9 picture) and at 64, by the fill the game uses and
// by the fill as first written. Each run first checks that the two give the
// same pixels. Run with CV_THREADS=1 for the figure of one thread.

#include "game/nebrix/hooks/side_fill.h"
#include "side_fill_reference.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace {

constexpr int rows = 384;

template <class Fill>
void fill_layers(benchmark::State& bs, Fill fill)
{
    const int side = int(bs.range(0));
    const int width = 2 * side + 496;
    std::vector<std::vector<uint32_t>> layers;
    for (int scroll = 0; scroll < 8; ++scroll)
        layers.push_back(nbx_test::trench_layer(side, 13 * scroll));
    for (std::vector<uint32_t> check : layers) {
        std::vector<uint32_t> reference = check;
        const uint32_t a = fill(check.data(), width, rows, side);
        const uint32_t b = nbx_test::reference_side_fill(reference.data(), width, rows, side);
        if (a != b || check != reference) {
            bs.SkipWithError("the fill's pixels differ from the reference's");
            return;
        }
    }
    std::vector<uint32_t> work;
    std::size_t next = 0;
    for (auto _ : bs) {
        bs.PauseTiming();
        work = layers[next++ % layers.size()];
        bs.ResumeTiming();
        benchmark::DoNotOptimize(fill(work.data(), width, rows, side));
    }
    bs.SetItemsProcessed(int64_t(bs.iterations()));
    bs.SetLabel("layers of 384 rows");
}

void side_fill(benchmark::State& bs) { fill_layers(bs, game::nbx::fill_side_bits); }
void side_fill_as_first_written(benchmark::State& bs) { fill_layers(bs, nbx_test::reference_side_fill); }

// The fill spreads its columns over its own workers (none with
// CV_THREADS=1): wall-clock time.
BENCHMARK(side_fill)->Arg(448)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(side_fill_as_first_written)->Arg(448)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace
