#pragma once

// The arctangent lookup of the geometry table ROM, one function for the DSP's
// ports 36-39 and the high-level library's table register, so that the same
// four operands give the same angle on both paths.

#include <array>
#include <cstdint>
#include <span>

// Each arctangent word holds an angle (low half) and its complement to a
// quarter turn (high half), so a well-formed pair sums to 0x4000 and passes
// the repair unchanged. A pair whose sum shows bit 0, 4 or 8 (0x4001, 0x4011,
// 0x4111 and the like) has one unit too many at that place in one half; the
// low half gives it back when its nibble there reads 0xE, the high half
// otherwise. The DSP program reads the table through this repair, and so
// does the high-level library.
uint32_t gxu_atan_repair(uint32_t word);

// Operands: [0], [1], [2] give the signs (bit 31) that place the angle in its
// octant; [3] is the table position (0x4000 = a ratio of one). Result: a
// 16-bit angle, 0x10000 a full turn.
uint32_t gxu_arctangent(std::span<const uint8_t> tables, const std::array<uint32_t, 4>& operands);
