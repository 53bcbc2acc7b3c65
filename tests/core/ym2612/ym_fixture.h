#pragma once

// Shared helpers for the YM2612 tests: a host that keeps the timer protocol
// (counting input clocks the way the sound board does, but exactly), register
// writes by part, voice set-ups, and measurements on the output samples.

#include "core/ym2612/ym2612.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace ym_test {

constexpr double pi = 3.14159265358979323846;
constexpr double sample_rate = double(ym2612::board_clock) / double(ym2612::clocks_per_sample);
// One envelope step is 0.09375 dB; 64 steps halve the level.
constexpr double db_per_step = 0.09375;
// Full level of one operator, from the exponent table's top entry.
constexpr double full_level = 8168.0;

// Keeps the chip's timer requests and counts them down in input clocks; a
// timer expires when its clocks have fully elapsed.
class timer_host : public ym2612_interface {
public:
    struct call {
        int tnum;
        int32_t clocks;
    };
    std::vector<call> calls;
    int64_t remaining[2] = {-1, -1};
    bool irq = false;
    int irq_changes = 0;
    ym2612* chip = nullptr;

    void ym_set_timer(int tnum, int32_t clocks) override
    {
        calls.push_back({tnum, clocks});
        remaining[tnum] = clocks;
    }
    void ym_update_irq(bool asserted) override
    {
        irq = asserted;
        ++irq_changes;
    }

    // Lets `clocks` input clocks pass, firing timers as they run out.
    void elapse(int64_t clocks)
    {
        for (int t = 0; t < 2; ++t) {
            if (remaining[t] < 0)
                continue;
            remaining[t] -= clocks;
            if (remaining[t] <= 0) {
                remaining[t] = -1;
                chip->timer_expired(t);
            }
        }
    }
};

// A chip with a host and helpers to write registers by part.
struct chip_fixture : ::testing::Test {
    timer_host host;
    ym2612 chip{&host};

    chip_fixture() { host.chip = &chip; }

    void write(int part, uint8_t reg, uint8_t data)
    {
        chip.write(uint32_t(part * 2), reg);
        chip.write(uint32_t(part * 2 + 1), data);
    }

    // Channel ch is 0-5; op is 1-4 in the algorithm diagrams' numbering.
    static uint8_t op_offset(int op)
    {
        static const uint8_t offsets[4] = {0, 8, 4, 12};  // register order 1, 3, 2, 4
        return offsets[op - 1];
    }
    void write_op(int ch, int op, uint8_t base, uint8_t data)
    {
        write(ch / 3, uint8_t(base + op_offset(op) + ch % 3), data);
    }
    void write_ch(int ch, uint8_t base, uint8_t data) { write(ch / 3, uint8_t(base + ch % 3), data); }

    void set_frequency(int ch, uint16_t fnum, uint8_t block)
    {
        write_ch(ch, 0xA4, uint8_t((block << 3) | (fnum >> 8)));
        write_ch(ch, 0xA0, uint8_t(fnum & 0xFF));
    }

    // 0x28 operator bits: bit 4 + op - 1.
    void key(int ch, uint8_t op_mask)
    {
        const uint8_t sel = uint8_t((ch / 3) * 4 + ch % 3);
        write(0, 0x28, uint8_t((op_mask << 4) | sel));
    }
    void key_on(int ch) { key(ch, 0x0F); }
    void key_off(int ch) { key(ch, 0x00); }

    // An operator that holds full level once keyed: instant attack, no decay.
    void set_op(int ch, int op, uint8_t tl, uint8_t mul, uint8_t dt = 0)
    {
        write_op(ch, op, 0x30, uint8_t((dt << 4) | mul));
        write_op(ch, op, 0x40, tl);
        write_op(ch, op, 0x50, 0x1F);  // KS 0, AR 31
        write_op(ch, op, 0x60, 0x00);  // DR 0
        write_op(ch, op, 0x70, 0x00);  // SR 0
        write_op(ch, op, 0x80, 0x0F);  // SL 0, RR 15
        write_op(ch, op, 0x90, 0x00);
    }

    // Algorithm 7 with only operator `op` sounding at total level tl.
    void single_operator(int ch, int op, uint8_t tl = 0, uint8_t mul = 1, uint8_t dt = 0)
    {
        write_ch(ch, 0xB0, 0x07);
        write_ch(ch, 0xB4, 0xC0);
        for (int i = 1; i <= 4; ++i)
            set_op(ch, i, i == op ? tl : 0x7F, i == op ? mul : 1, i == op ? dt : 0);
    }

    // F-number 1024, block 7 and multiple 4 advance the sine exactly a
    // quarter turn a sample, and the first sample after key-on is already
    // one step in, so every even sample sits on a crest: its magnitude is
    // the level of the operator's attenuation alone. (Key code 30.)
    void envelope_probe(int ch, int op = 4)
    {
        single_operator(ch, op, 0, 4);
        set_frequency(ch, 1024, 7);
    }

    std::vector<int16_t> render_channel(int ch, size_t n)
    {
        std::vector<int16_t> out(n);
        for (auto& v : out) {
            chip.generate();
            host.elapse(ym2612::clocks_per_sample);
            v = chip.channel_level(ch);
        }
        return out;
    }

    std::vector<ym2612::frame> render(size_t n)
    {
        std::vector<ym2612::frame> out(n);
        for (auto& v : out) {
            v = chip.generate();
            host.elapse(ym2612::clocks_per_sample);
        }
        return out;
    }

    // Crest magnitudes of an envelope probe: one value per two samples, the
    // larger of the two. The probe's phase moves in quarter turns, so one
    // of any two samples is a crest, also after something (an SSG-EG
    // repeat) restarts the phase.
    std::vector<int> probe_levels(int ch, size_t pairs)
    {
        std::vector<int> out(pairs);
        for (auto& v : out) {
            chip.generate();
            const int first = std::abs(int(chip.channel_level(ch)));
            chip.generate();
            v = std::max(first, std::abs(int(chip.channel_level(ch))));
        }
        return out;
    }
};

// Attenuation in envelope steps that a crest magnitude stands for.
inline double steps_of(int level)
{
    if (level <= 0)
        return 1024.0;
    return -std::log2(double(level) / full_level) * 64.0;
}

// Frequency from rising zero crossings, interpolated between samples.
inline double measured_frequency(const std::vector<int16_t>& x, size_t skip = 0)
{
    double first = -1, last = -1;
    int cycles = -1;
    for (size_t i = skip + 1; i < x.size(); ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            const double t = double(i - 1) + double(-x[i - 1]) / double(x[i] - x[i - 1]);
            if (first < 0)
                first = t;
            last = t;
            ++cycles;
        }
    }
    if (cycles < 1)
        return 0.0;
    return double(cycles) * sample_rate / (last - first);
}

// Amplitude of the component at f Hz, by correlation over n samples.
inline double harmonic_amplitude(const std::vector<int16_t>& x, double f, size_t from, size_t n)
{
    double re = 0, im = 0;
    for (size_t i = 0; i < n; ++i) {
        const double w = 2 * pi * f * double(i) / sample_rate;
        re += double(x[from + i]) * std::cos(w);
        im += double(x[from + i]) * std::sin(w);
    }
    return 2.0 * std::sqrt(re * re + im * im) / double(n);
}

// Least-squares estimate of a sine's angular step per sample over a window,
// from x[n-1] + x[n+1] = 2 cos(w) x[n].
inline double window_omega(const std::vector<int16_t>& x, size_t from, size_t n)
{
    double num = 0, den = 0;
    for (size_t i = from + 1; i + 1 < from + n; ++i) {
        num += double(x[i]) * (double(x[i - 1]) + double(x[i + 1]));
        den += 2.0 * double(x[i]) * double(x[i]);
    }
    return std::acos(num / den);
}

}  // namespace ym_test
