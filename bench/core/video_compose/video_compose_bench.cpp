// Screen composition of a busy picture, in pictures a second: a new
// emulated frame each picture (every layer rendered again, sides filled,
// copied at the internal scale) and the same frame composed again (copies
// and mixing only), at scale 1, 2 and 4, 4:3 and 16:9 with wide frames.
// The board's row passes run on a pool of the given number of workers
// besides the caller (0, or one per core up to 4), not on the shared pool,
// so "CV_THREADS" plays no part in these figures.
// Also the seam search of one curtain band, the work a new pattern costs
// once before its result is cached.

#include "core/board/corvin.h"
#include "core/game_api/registry.h"
#include "core/workers/row_pool.h"
#include "support/busy_board.h"
#include "test_gpu3d.h"
#include "support/smoke_run.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

namespace {

constexpr std::string_view bench_game = "cvbench_compose";

game::video_profile video;
const game::cabinet_inputs inputs{};
const game::profile profile{bench_game, "Compose bench", "cvbench", "", "none", std::nullopt, std::nullopt, 0, 8.0};

const bool registered = [] {
    video.wide_allowed = 1;
    game::register_game({&profile, &inputs, &video, nullptr, nullptr, nullptr, nullptr});
    return true;
}();

// The busy screen, and a stand-in GPU paints the 3D: a band of translucent
// pixels, so that the resolve has work.
void fill(corvin& b, board_test::test_gpu3d& gpu, std::mt19937& rng)
{
    bench_support::fill_busy_screen(b, rng, false);
    corvin* board = &b;
    gpu.attach(b);
    board_test::write_one_quad_list(b);
    gpu.paint = [board](const board_test::painted_picture& target) {
        const int first = target.height / 3;
        const int last = target.height / 2;
        for (int y = first; y < last; ++y)
            std::fill_n(target.row(y), target.width, 0xFD00003Fu);
        board->mark_translucent_rows(first, last - 1);
    };
}

void compose(benchmark::State& state, bool new_frames)
{
    const int scale = int(state.range(0));
    const bool wide = state.range(1) != 0;
    row_pool pool(int(state.range(2)));
    board_test::test_gpu3d gpu;
    auto board = bench_support::small_board(bench_game);
    board->tiles.pool = &pool;
    std::mt19937 rng(7);
    fill(*board, gpu, rng);
    board->set_scale(scale);
    if (wide) {
        board->set_aspect(16.0f / 9.0f);
        board->wide_decision = true;  // every frame wide
    }
    const rectangle all{0, board->screen.width - 1, 0, board->screen.height - 1};
    board->screen_update(board->screen, all);
    for (auto _ : state) {
        if (new_frames) {
            ++board->frame_count;
            for (int i = 0; i < 16; ++i)
                board->tiles.write_tile_ram(rng() & 0x3FFF, uint16_t(rng()), 0xFFFF);
        }
        board->screen_update(board->screen, all);
        benchmark::DoNotOptimize(board->screen.pixels.data());
    }
    state.counters["pictures/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_compose_new_frame(benchmark::State& state) { compose(state, true); }
void BM_compose_same_frame(benchmark::State& state) { compose(state, false); }

const int many = bench_support::machine_workers();

BENCHMARK(BM_compose_new_frame)
    ->ArgNames({"scale", "wide", "workers"})
    ->Args({1, 0, 0})
    ->Args({1, 0, many})
    ->Args({2, 0, many})
    ->Args({4, 0, 0})
    ->Args({4, 0, many})
    ->Args({1, 1, many})
    ->Args({2, 1, many})
    ->Args({4, 1, 0})
    ->Args({4, 1, many})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Apply(bench_support::once_in_smoke_run);
BENCHMARK(BM_compose_same_frame)
    ->ArgNames({"scale", "wide", "workers"})
    ->Args({2, 0, many})
    ->Args({4, 0, 0})
    ->Args({4, 0, many})
    ->Args({2, 1, many})
    ->Args({4, 1, many})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Apply(bench_support::once_in_smoke_run);

// One side's seam search over a band of `rows` rows of a wide pattern that
// repeats with a drift, as a curtain seen at an angle does.
void BM_stitch_band(benchmark::State& state)
{
    const int period = int(state.range(0));
    const int rows = int(state.range(1));
    std::mt19937 rng(3);
    std::vector<uint8_t> base(static_cast<std::size_t>(period));
    for (uint8_t& v : base)
        v = uint8_t(rng() % 16);
    std::vector<uint8_t> d(std::size_t(period * rows));
    for (int r = 0; r < rows; ++r)
        for (int x = 0; x < period; ++x)
            d[std::size_t(r * period + x)] = uint8_t((base[std::size_t((x + r / 4) % period)] + (rng() % 9 == 0)) & 15);
    for (auto _ : state)
        benchmark::DoNotOptimize(corvin::stitch_band(d, rows, period));
}
BENCHMARK(BM_stitch_band)->ArgNames({"period", "rows"})->Args({104, 16})->Args({104, 128})->Args({240, 128})->Unit(benchmark::kMillisecond);

}  // namespace
