#pragma once

// The geometry processor's table ROM (the copro_tables region, read as
// little-endian 32-bit words): its layout, the bounded word read, and what
// the low-level glue's DSP ports and the high-level library's table registers
// have in common: the reciprocal and inverse square root lookups, and the
// angle the arctangent makes of its table word. The sine and arctangent pick
// their table word by each path's own rules (gxu/gxu_lle_tables.* and
// gxu/gxu_table_rom.cpp).
//
// Layout, 65,536 words (256 KB):
//   0x0000-0x3FFF  sine, one quarter wave
//   0x4000-0x7FFF  arctangent, each word holding an angle and its partner
//                  (two 16-bit results)
//   0x8000-0xBFFF  reciprocal mantissas, word pairs
//   0xC000-0xFFFF  inverse square root mantissas, a half per exponent parity
//
// A region may be shorter than that; every read goes through word(), which
// answers 0 past the end.

#include <array>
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
constexpr uint32_t half_turn = 0x8000;
constexpr uint32_t sign_bit = 0x80000000;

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

// Reciprocal of the float x: the table mantissa with the exponent rebased by
// x's exponent, negated for a negative x.
uint32_t reciprocal(std::span<const uint8_t> rom, uint32_t x, uint32_t k);

// Inverse square root of the float y: the table mantissa with the exponent
// rebased by half of y's exponent; k even clears the sign, k odd keeps the
// table's.
uint32_t inverse_sqrt(std::span<const uint8_t> rom, uint32_t y, uint32_t k);

// The arctangent's angle from its table word e (an angle in the low half,
// its partner in the high half) and the operands [0], [1], [2], whose sign
// bits place it in its octant: an odd number of signs reflects the angle
// across the octant's diagonal, so the partner half answers; then s2 adds a
// quarter turn (and s1 with it a further half), or, without s2, s0 a half.
// Result: a 16-bit angle.
uint32_t atan_angle(uint32_t e, const std::array<uint32_t, 4>& operands);

}  // namespace gxu_tables
