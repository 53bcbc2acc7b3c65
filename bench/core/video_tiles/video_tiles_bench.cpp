// Tile layers of one composed picture, in pictures a second, at internal
// scale 1 (all eight layers drawn straight into the screen) and at scale 4
// (the seven cached layers rendered at native resolution by the layer cache,
// plus layer 4 into its own picture), each with a pool of 0, 1 and one per
// core (at most 4) worker threads besides the caller. Every picture is a new emulated frame with a
// few tile writes and new scroll values, so every layer renders again; the
// scaled copy of the layer pictures into the screen is not part of it.

#include "core/board/corvin.h"
#include "core/game_api/registry.h"
#include "core/workers/row_pool.h"
#include "support/busy_board.h"
#include "support/smoke_run.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

constexpr std::string_view bench_game = "cvbench_tiles";

game::video_profile video;
const game::cabinet_inputs inputs{};
const game::profile profile{bench_game, "Tile bench", "cvbench", "", "none", std::nullopt, std::nullopt, 0, 8.0};

const bool registered = [] {
    game::register_game({&profile, &inputs, &video, nullptr, nullptr, nullptr, nullptr});
    return true;
}();

// What a game does between pictures: some tile writes and new scroll values.
void next_frame(corvin& b, std::mt19937& rng)
{
    ++b.frame_count;
    for (int i = 0; i < 64; ++i)
        b.tiles.write_tile_ram(rng() % 0x4000, uint16_t(rng()), 0xFFFF);
    for (uint32_t map = 0; map < 4; ++map) {
        b.tiles.write_tile_ram(0x5000 + map, uint16_t((rng() & 0x1FF) | (map == 1 ? 0x8000 : 0)), 0xFFFF);
        b.tiles.write_tile_ram(0x5004 + map, uint16_t(rng() & 0x1FF), 0xFFFF);
    }
    b.tiles.update_tiles(b.palette_rgb.data());
}

void tile_layers(benchmark::State& state)
{
    const int scale = int(state.range(0));
    const int workers = int(state.range(1));
    const bool widescreen = state.range(2) != 0;
    row_pool pool(workers);
    auto board = bench_support::small_board(bench_game);
    board->tiles.pool = &pool;
    board->set_scale(scale);
    if (widescreen)
        board->set_aspect(16.0f / 9.0f);
    std::mt19937 rng(1);
    // Map 1 is line-scrolled.
    bench_support::fill_busy_screen(*board, rng, true);

    const rectangle whole{0, board->screen.width - 1, 0, board->screen.height - 1};
    constexpr int order[] = {6, 4, 2, 0, 7, 5, 3, 1};
    for (auto _ : state) {
        next_frame(*board, rng);
        if (scale == 1 && !widescreen) {
            for (int layer : order)
                board->tiles.draw_layer(board->screen, whole, layer, layer == 6 || layer == 4 ? tile_renderer::opaque : 0);
        } else {
            board->prepare_layers();
            board->tiles.x_offset = board->side_columns;
            board->tiles.draw_layer(board->wide_work, rectangle{0, board->wide_work.width - 1, 0, 383}, 4,
                                    tile_renderer::opaque);
            board->tiles.x_offset = 0;
        }
        benchmark::DoNotOptimize(board->screen.pixels.data());
        benchmark::DoNotOptimize(board->layer_records[1].picture.pixels.data());
    }
    state.counters["pictures/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

const int many = bench_support::machine_workers();

BENCHMARK(tile_layers)
    ->ArgNames({"scale", "workers", "wide"})
    ->Args({1, 0, 0})
    ->Args({1, 1, 0})
    ->Args({1, many, 0})
    ->Args({4, 0, 0})
    ->Args({4, 1, 0})
    ->Args({4, many, 0})
    ->Args({4, many, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Apply(bench_support::once_in_smoke_run);

}  // namespace
