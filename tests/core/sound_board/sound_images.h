#pragma once

// The test program's addresses and commands, and sample ROMs for it; shared
// by the sound board tests and its benchmark.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

namespace sound_test {

constexpr double slice_us = 41.0;

// Addresses of the test program's variables (programs/sound_test.s).
constexpr uint32_t ticks = 0xF00000;  // word: timer A overflows seen
constexpr uint32_t irqs = 0xF00002;   // word: command interrupts taken
constexpr uint32_t done = 0xF00004;   // word: commands carried out
constexpr uint32_t last = 0xF00010;   // byte: last command carried out

// Commands of the test program; each is answered with command ^ 0x80.
constexpr uint8_t play_pcm1 = 0x10;
constexpr uint8_t play_pcm2 = 0x20;
constexpr uint8_t play_fm = 0x30;
constexpr uint8_t all_off = 0x40;
constexpr uint8_t mpeg_play = 0x51;  // reaches the MPEG board as 0xD1

// A sample ROM whose sample 0 is a looping 256-sample square wave of
// `period` samples at half scale, attacking at once and held.
inline std::vector<uint8_t> sample_rom(int period, std::size_t size = 0x1000)
{
    std::vector<uint8_t> rom(size, 0);
    const uint8_t header[12] = {0x00, 0x01, 0x00,  // start 0x100, 8-bit
                                0x00, 0x00,        // loop from 0
                                0xFF, 0x00,        // end: 0x10000 - 0xFF00 = 256
                                0x00, 0xF0, 0x00, 0x0F, 0x00};
    std::copy(std::begin(header), std::end(header), rom.begin());
    for (int i = 0; i < 256; ++i)
        rom[0x100 + std::size_t(i)] = (i % period) < period / 2 ? 0x40 : 0xC0;
    return rom;
}

}  // namespace sound_test
