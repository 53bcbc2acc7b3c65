#pragma once

// Address units of the MB86233. Included only by the core's own sources: the
// units are on every data access, so their bodies stay inline.
//
// A 9-bit address field r drives one unit (base b, index x, increment i):
//   r & 0x180 = 0x000  direct          r & 0x7F
//               0x080  based           b + x + (r & 0x7F)
//               0x100  based, x += i   b + x + (r & 0x7F)
//               0x180  by r & 0x60:    b + x | x | (x & vsm_mask) + b | x & vsm_mask,
//                                      and x += sign-extended r bits 0-4
// All arithmetic is 16-bit. The index update is applied separately, only once
// every read of the instruction has been served, so a stalled instruction
// leaves its units untouched.

#include "core/mb86233/mb86233.h"

namespace mb86233_addr {
constexpr uint32_t mode_bits = 0x180;
constexpr uint32_t mode_direct = 0x000;
constexpr uint32_t mode_based = 0x080;
constexpr uint32_t mode_based_inc = 0x100;
constexpr uint32_t mode_step = 0x180;
constexpr uint32_t offset_bits = 0x7F;
constexpr uint32_t step_kind_bits = 0x60;
constexpr uint32_t post_modify_bit = 0x100;
constexpr uint32_t own_step_bit = 0x080;

// r bits 0-4 as a signed step of -16..15.
inline uint16_t step_of(uint32_t r) { return uint16_t(int16_t((r & 0x1F) ^ 0x10) - 0x10); }
}  // namespace mb86233_addr

inline uint16_t mb86233::unit_address(int unit, uint32_t r) const
{
    using namespace mb86233_addr;
    const uint16_t base = unit ? b1 : b0;
    const uint16_t index = unit ? x1 : x0;
    switch (r & mode_bits) {
    case mode_direct:
        return uint16_t(r & offset_bits);
    case mode_based:
    case mode_based_inc:
        return uint16_t(base + index + (r & offset_bits));
    default:
        switch (r & step_kind_bits) {
        case 0x00: return uint16_t(base + index);
        case 0x20: return index;
        case 0x40: return uint16_t((index & vsm_mask) + base);
        default: return uint16_t(index & vsm_mask);
        }
    }
}

inline void mb86233::unit_post_modify(int unit, uint32_t r)
{
    using namespace mb86233_addr;
    if (!(r & post_modify_bit))
        return;
    uint16_t& index = unit ? x1 : x0;
    const uint16_t step = (r & own_step_bit) ? step_of(r) : (unit ? i1 : i0);
    index = uint16_t(index + step);
}
