/*
 * Times write_png on one fixed 1156 x 768 picture, writing to the same temporary path on each pass
 * and deleting the file after the last.
 */
#include "host/system/png/png_writer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// A screenshot at scale 2 of the widened picture: 1156 x 768.
static void BM_write_png_screenshot(benchmark::State& state)
{
    const int w = 1156, h = 768;
    std::vector<uint32_t> pixels(size_t(w) * h);
    uint32_t seed = 1;
    for (auto& p : pixels) {
        seed = seed * 1664525u + 1013904223u;
        // The shift drops the generator's low bits, which repeat with short periods; the mask
        // limits each colour channel to 0 to 63.
        p = (seed >> 8) & 0x3F3F3F;  // some noise, like a game picture
    }
    const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/corvin-bench.png";
    for (auto _ : state)
        benchmark::DoNotOptimize(write_png(path.c_str(), pixels.data(), w, h));
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_write_png_screenshot)->Unit(benchmark::kMillisecond);
