#pragma once

// The chip's fixed tables: the log-sine and exponent ROMs, the detune table,
// the envelope rate patterns and the LFO constants.

#include <cstdint>

namespace ym2612_tables {

// A total attenuation (envelope units) from which every operator output is
// 0: 13 factors of two shift the exponent's largest level, 8168, away.
constexpr uint32_t silent_attenuation = 13 << 6;
// Entries per sign in roms::level: the largest log-sine value (2137, at
// the wave's zero crossings) plus the silent attenuation x 4 fit below it.
constexpr uint32_t level_span = 0x1600;

struct roms {
    // A quarter sine wave in the log domain: -log2(sin) in 4.8 fixed point
    // over 256 steps. Attenuations in the same units (1/256 of a factor of
    // two, about 0.0235 dB) add to it before the exponent table turns the sum
    // back into a level.
    uint16_t log_sine[256];
    // 2^-x for the fraction x of the attenuation, as an 11-bit mantissa
    // (2042 down to 1024); the whole part of the attenuation shifts it right.
    uint16_t exponent[256];
    // The whole wave by the phase's 10 bits, read off log_sine: the second
    // quarter of each half runs the table backwards, and the second half
    // has level_span added, which points it at the negated levels.
    uint16_t wave[1024];
    // The exponent stage with its shift and sign done: a wave entry plus an
    // attenuation in the same units (total attenuation x 4, see
    // silent_attenuation) gives the operator's 14-bit signed output,
    // (exponent[a & 0xFF] x 4) >> (a >> 8), negated in the second half.
    int16_t level[2 * level_span];
    // Vibrato offsets by PMS, the F-number's bits 4-10 and the step of the
    // rising quarter of the vibrato wave (see pm_offset).
    uint8_t pm[8][128][8];
};

// Built on first use.
const roms& rom();

// Detune in phase-increment units by DT1 (1-3, bit 2 gives the sign) and key
// code (0-31); one unit is clock / 144 / 2^20 Hz (0.053 Hz at 8 MHz).
extern const uint8_t detune[4][32];

// Envelope increments: eight-step patterns by the low two bits of the rate,
// one for rates below 48 (steps of 0 or 1, applied once every 2^shift
// envelope ticks) and one for rates 48-59 (steps of 1 or 2, doubled every
// four rates, applied every tick).
extern const uint8_t eg_pattern[4][8];
extern const uint8_t eg_pattern_fast[4][8];

// The envelope is clocked once every three samples.
constexpr uint8_t samples_per_eg_tick = 3;

// Envelope updates of a rate (0-63) come once every 2^eg_shift(rate) ticks.
inline uint32_t eg_shift(uint32_t rate) { return rate < 48 ? 11 - (rate >> 2) : 0; }

// The step of update n (0-7 within the pattern) at a rate. Rates 0 and 1
// never move the envelope; 60-63 move it 8 every tick.
inline uint32_t eg_increment(uint32_t rate, uint32_t n)
{
    if (rate < 2)
        return 0;
    if (rate < 48)
        return eg_pattern[rate & 3][n];
    if (rate < 60)
        return uint32_t(eg_pattern_fast[rate & 3][n]) << ((rate >> 2) - 12);
    return 8;
}

// The LFO's divider by the 3-bit rate in register 0x22: a step of the LFO
// waveform (128 steps) comes on the sample at which the divider, counting
// one a sample, has reached this value. Yamaha gives 3.98, 5.56, 6.02,
// 6.37, 6.88, 9.63, 48.1 and 72.2 Hz at 8 MHz, which are 109, 78, 72, 68,
// 63, 45, 9 and 6 samples a step. After a step the divider starts again at
// 2, not 0, so every step comes one sample sooner than that (4.02 ... 86.8
// Hz); only the first after the LFO is switched on, counting from 0, takes
// one sample more.
extern const uint8_t lfo_divider[8];
constexpr uint8_t lfo_divider_restart = 2;

// Amplitude modulation by AMS: the LFO's 0-126 attenuation is shifted right by
// this (AMS 0 leaves nothing: 0, 1.4, 5.9 and 11.8 dB at the peak).
extern const uint8_t am_shift[4];

// The LFO's amplitude modulation at LFO step 0-127, in envelope units: a
// triangle whose six bits are all set at step 0 (the largest attenuation),
// falling to 0 at step 63 and rising again through the second half, doubled
// onto the envelope's scale.
inline uint32_t am_attenuation(uint32_t lfo_step)
{
    const uint32_t low = lfo_step & 0x3F;
    return ((lfo_step & 0x40) ? low : 0x3F - low) << 1;
}

// The vibrato's offset, added to twice the F-number, at vibrato position
// 0-31 (LFO step / 4). The 32 positions are the 8 steps of the pm table
// rising (0-7), the same falling (8-15), then both negated (16-31).
inline int32_t pm_offset(const roms& r, uint32_t pms, uint32_t fnum, uint32_t position)
{
    uint32_t stepnum = position & 7;
    if (position & 8)
        stepnum ^= 7;
    const int32_t off = r.pm[pms][(fnum >> 4) & 0x7F][stepnum];
    return (position & 16) ? -off : off;
}

}  // namespace ym2612_tables
