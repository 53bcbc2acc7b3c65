#include "host/courses/backgrounds/backdrop_records.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// Random code-like bytes with many false starts ("KV" and "KVBG" tags whose
// addresses are out of range), the worst case for the cheap checks.
std::vector<uint8_t> program_image()
{
    std::vector<uint8_t> image(16u << 20);
    std::mt19937 rng(11);
    for (auto& b : image)
        b = uint8_t(rng());
    for (std::size_t at = 0; at + 48 <= image.size(); at += 4096)
        std::memcpy(&image[at], "KVBG\x00\x00\x00\x00", 8);
    return image;
}

void backdrop_scan_16mib(benchmark::State& state)
{
    const std::vector<uint8_t> image = program_image();
    for (auto _ : state)
        benchmark::DoNotOptimize(find_backdrop_arts(image.data(), image.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()));
}
BENCHMARK(backdrop_scan_16mib)->Unit(benchmark::kMillisecond);

}  // namespace
