// One chip with all six channels sounding: samples generated per second.
// The board needs 55,555 a second; the target is at least 50 times that.

#include "core/ym2612/ym2612.h"

#include <benchmark/benchmark.h>

namespace {

void write(ym2612& chip, int part, uint8_t reg, uint8_t data)
{
    chip.write(uint32_t(part * 2), reg);
    chip.write(uint32_t(part * 2 + 1), data);
}

// A busy song: every channel keyed with a different algorithm, feedback,
// detune, AM and vibrato on, SSG-EG on one channel, all 24 operators audible
// or modulating.
void set_up(ym2612& chip)
{
    write(chip, 0, 0x22, 0x0B);  // LFO on, 6.37 Hz
    for (int ch = 0; ch < 6; ++ch) {
        const int part = ch / 3, c = ch % 3;
        for (int slot = 0; slot < 4; ++slot) {
            const uint8_t r = uint8_t(slot * 4 + c);
            write(chip, part, uint8_t(0x30 + r), uint8_t(((slot + ch) & 7) << 4 | (slot + 1)));
            write(chip, part, uint8_t(0x40 + r), uint8_t(slot == 3 ? 0 : 20 + slot * 4));
            write(chip, part, uint8_t(0x50 + r), uint8_t(0x40 | 28));
            write(chip, part, uint8_t(0x60 + r), uint8_t(0x80 | 6));
            write(chip, part, uint8_t(0x70 + r), 2);
            write(chip, part, uint8_t(0x80 + r), 0x3A);
            write(chip, part, uint8_t(0x90 + r), ch == 4 ? 0x0A : 0);
        }
        write(chip, part, uint8_t(0xB0 + c), uint8_t((ch % 8) << 3 | (ch + 2) % 8));
        write(chip, part, uint8_t(0xB4 + c), uint8_t(0xC0 | 0x20 | (ch % 8)));
        write(chip, part, uint8_t(0xA4 + c), uint8_t((3 + ch % 3) << 3 | 4));
        write(chip, part, uint8_t(0xA0 + c), uint8_t(0x10 * ch + 0x0E));
        write(chip, 0, 0x28, uint8_t(0xF0 | (part * 4 + c)));
    }
}

void BM_six_channels(benchmark::State& state)
{
    ym2612 chip;
    set_up(chip);
    int64_t sink = 0;
    uint32_t n = 0;
    for (auto _ : state) {
        const auto f = chip.generate();
        sink += f.left ^ f.right;
        // Retrigger now and then so the envelopes keep moving.
        if ((++n & 0x3FFF) == 0)
            for (int ch = 0; ch < 6; ++ch)
                write(chip, 0, 0x28, uint8_t(0xF0 | ((ch / 3) * 4 + ch % 3)));
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations());
    state.counters["x_real_time"] = benchmark::Counter(
        double(state.iterations()) / double(ym2612::sample_rate(ym2612::board_clock)), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_six_channels);

}  // namespace
