// One second of MultiPCM output with all 28 voices playing looped 12-bit
// samples at different pitches with vibrato and tremolo, read through a
// sample reader like the sound board's.

#include "core/multipcm/multipcm.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

void BM_multipcm_28_voices_one_second(benchmark::State& state)
{
    std::vector<uint8_t> rom(0x100000);
    for (std::size_t i = 0x1000; i < rom.size(); ++i)
        rom[i] = uint8_t(int(100 * std::sin(double(i) * 0.05)));
    // Sample 0: 12-bit from 0x1000, loop 100..4000, vibrato and tremolo.
    const uint8_t header[12] = {0x40, 0x10, 0x00, 0x00, 100, 0xF0, 0x60, 0x3B, 0xF2, 0x01, 0xF5, 0x03};
    for (int i = 0; i < 12; ++i)
        rom[i] = header[i];

    multipcm_device pcm;
    pcm.set_sample_reader([&rom](uint32_t a) { return a < rom.size() ? rom[a] : uint8_t(0); });
    for (int v = 0; v < 28; ++v) {
        const int code = v + v / 7;
        const auto reg = [&](int r, uint8_t value) {
            pcm.write(1, uint8_t(code));
            pcm.write(2, uint8_t(r));
            pcm.write(0, value);
        };
        reg(0, uint8_t((v % 16) << 4));
        reg(1, 0);
        reg(2, uint8_t(v * 36));
        reg(3, uint8_t(((v % 4) << 4) | (v % 16)));
        reg(5, uint8_t(v << 1 | 1));
        reg(4, 0x80);
    }
    const int count = int(pcm.output_rate());
    std::vector<int16_t> left(count), right(count);
    for (auto _ : state) {
        pcm.generate(left.data(), right.data(), count);
        benchmark::DoNotOptimize(left.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["x_realtime"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_multipcm_28_voices_one_second)->Unit(benchmark::kMillisecond);

}  // namespace
