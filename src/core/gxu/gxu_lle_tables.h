#pragma once

// The sine and arctangent lookups of the DSP's table ports (32-35 and 36-39)
// as the geometry program sees them. The library's table registers
// (gxu_table_rom.cpp) read the same ROM by rules of their own for these two;
// the reciprocal and inverse square root lookups are common to both
// (core/mb86233/gxu_tables.h).

#include <array>
#include <cstdint>
#include <span>

namespace gxu_lle_tables {

// The sine port's result for a 16-bit angle (low 16 bits used): a word of
// the quarter wave, its sign bit flipped in the second half-turn. The
// falling quarters read the quarter backwards from its end as 0x4000 - i, so
// the peak (i = 0) and the step after it (i = 1) both read word 0x3FFF.
uint32_t sine(std::span<const uint8_t> rom, uint32_t angle);

// Each arctangent word holds an angle (low half) and its complement to a
// quarter turn (high half), so a well-formed pair sums to 0x4000 and passes
// unchanged. A pair whose sum shows bit 0, 4 or 8 (0x4001, 0x4011, 0x4111
// and the like) has one unit too many at that place in one half; the low
// half gives it back when its nibble there reads 0xE, the high half
// otherwise. The port reads the table through this adjustment.
uint32_t atan_adjust(uint32_t word);

// The arctangent port's result. Operands: [0], [1], [2] give the signs
// (bit 31) that place the angle in its octant; [3] is the table position t
// (0x4000 = a ratio of one), read as one word per step from 0x4000, and
// saturating at the last word when bit 14 or 15 is set; only t's low 16 bits
// take part. Result: a 16-bit angle, 0x10000 a full turn.
uint32_t arctangent(std::span<const uint8_t> rom, const std::array<uint32_t, 4>& operands);

}  // namespace gxu_lle_tables
