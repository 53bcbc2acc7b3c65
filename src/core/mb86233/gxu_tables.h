#pragma once

// The geometry processor's table ROM (the copro_tables region, read as
// little-endian 32-bit words) and the index rules of its lookups. The
// low-level glue's DSP ports and the high-level library's table registers
// both read it, and both must read the same word for the same operand, so
// the rules live here once.
//
// Layout, 65,536 words (256 KB):
//   0x0000-0x3FFF  sine, one quarter wave
//   0x4000-0x7FFF  arctangent, one word per ratio step holding the angle and
//                  its mirrored partner (two 16-bit results)
//   0x8000-0xBFFF  reciprocal mantissas, word pairs
//   0xC000-0xFFFF  inverse square root mantissas, a half per exponent parity
//
// A region may be shorter than that; every read goes through word(), which
// answers 0 past the end.

#include <cstdint>
#include <span>

namespace gxu_tables {

constexpr uint32_t sine_first = 0x0000;
constexpr uint32_t atan_first = 0x4000;
constexpr uint32_t atan_last = 0x7FFF;
constexpr uint32_t recip_first = 0x8000;
constexpr uint32_t isqrt_first = 0xC000;
constexpr uint32_t table_words = 0x10000;

constexpr uint32_t quarter_turn = 0x4000;  // 16-bit angles: 0x10000 is a full turn
constexpr uint32_t sign_bit = 0x80000000;

struct sine_entry {
    uint32_t index;  // table word
    bool negate;     // second half-turn: flip the word's sign bit
};

// The quarter wave has exactly one word per angle step of a quadrant, so
// every quadrant maps its 16,384 angles one-to-one onto the 16,384 words:
// rising quadrants read the quarter forwards, falling ones backwards through
// the one's complement of the offset (angle 0x4000 reads word 0x3FFF, 0x4001
// word 0x3FFE). This is the exact mirror of a quarter sampled at the middle
// of each step, and it needs no word beyond the quarter for the peak.
constexpr sine_entry sine_index(uint32_t angle)
{
    const uint32_t offset = angle & (quarter_turn - 1);
    const bool falling = angle & quarter_turn;
    return {sine_first + (falling ? offset ^ (quarter_turn - 1) : offset), (angle & 0x8000) != 0};
}

// Arctangent position t (the ratio of the smaller to the larger magnitude,
// 0x4000 = 1): one word per step, 0x4000 + t; a ratio of 1 or more saturates
// at the last word. Only t's low 16 bits take part.
constexpr uint32_t atan_index(uint32_t t)
{
    return (t & 0xC000) ? atan_last : atan_first + (t & 0x3FFF);
}

// Reciprocal of x: the top thirteen mantissa bits pick a word pair, k which
// word of the pair.
constexpr uint32_t recip_index(uint32_t x, uint32_t k)
{
    return ((x >> 9) & 0x3FFE) | (k & 1) | recip_first;
}

// Inverse square root of y: the exponent's lowest bit and the top twelve
// mantissa bits pick a word pair (odd exponents 0xC000-0xDFFF, even ones
// 0xE000-0xFFFF), k which word of the pair.
constexpr uint32_t isqrt_index(uint32_t y, uint32_t k)
{
    return (((y >> 10) & 0x3FFE) | (k & 1)) ^ 0xE000;
}

// Word `index` of the ROM, bounded: bytes past the end of a short region read
// as 0, and so do indexes past it.
uint32_t word(std::span<const uint8_t> rom, uint32_t index);

// Sine of a 16-bit angle (low 16 bits of `angle` used): the quarter-wave word
// with its sign bit flipped in the second half-turn.
uint32_t sine(std::span<const uint8_t> rom, uint32_t angle);

// Reciprocal of the float x: the table mantissa with the exponent rebased by
// x's exponent, negated for a negative x.
uint32_t reciprocal(std::span<const uint8_t> rom, uint32_t x, uint32_t k);

// Inverse square root of the float y: the table mantissa with the exponent
// rebased by half of y's exponent; k even clears the sign, k odd keeps the
// table's.
uint32_t inverse_sqrt(std::span<const uint8_t> rom, uint32_t y, uint32_t k);

}  // namespace gxu_tables
