// The CPU side of a 4x picture: the supersampling downscale of a board
// picture drawn at 4x (2732 x 1536 at 16:9) by 2 (scale 2 with 2x2
// supersampling) and by 4, and the CRT mask at the 4x picture's size,
// on 1 and 4 threads (the caller alone, and the caller with 3 workers).
// Items are pictures.

#include "core/common/bitmap.h"
#include "core/workers/row_pool.h"
#include "host/media/frame_textures/downscale.h"
#include "host/media/screen_filter/mask.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

constexpr int arcade_w = 683;  // 384 lines at 16:9
constexpr int arcade_h = 384;

void downscale_4x(benchmark::State& state)
{
    const int threads = int(state.range(0));
    const int n = int(state.range(1));  // 2: scale 2 supersampled; 4: scale 1 at 4x
    row_pool pool(threads - 1);
    const int drawn = 4;
    bitmap_rgb32 board(arcade_w * drawn, arcade_h * drawn);
    std::mt19937 rng(1);
    for (uint32_t& p : board.pixels)
        p = rng() & 0xFFFFFF;
    const int ow = board.width / n, oh = board.height / n;
    std::vector<uint32_t> out(std::size_t(ow) * oh);
    for (auto _ : state) {
        frame_textures::downscale_frame(pool, n, ow, oh, board, out.data(), ow);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(downscale_4x)->Args({1, 2})->Args({4, 2})->Args({1, 4})->Args({4, 4})->UseRealTime();

void crt_mask_4x(benchmark::State& state)
{
    row_pool pool(int(state.range(0)) - 1);
    for (auto _ : state) {
        auto mask = screen_filter::build_mask(pool, arcade_w * 4, arcade_h * 4, screen_filter::filter_crt, true);
        benchmark::DoNotOptimize(mask.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(crt_mask_4x)->Arg(1)->Arg(4)->UseRealTime();

}  // namespace
