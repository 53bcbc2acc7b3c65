#pragma once

// Binary arithmetic with the 68000's condition codes.

#include "core/m68k/state.h"

namespace m68k::detail {

// d + s + x. X and C take the carry; V the signed overflow. With `extended`
// (ADDX) Z is only ever cleared, so a multi-precision sum keeps Z for the
// whole number.
template <int S, bool extended = false>
inline uint32_t add_with_flags(state& c, uint32_t s, uint32_t d, uint32_t x = 0)
{
    constexpr uint32_t mask = size_traits<S>::mask;
    s &= mask;
    d &= mask;
    const uint64_t wide = uint64_t(d) + s + x;
    const uint32_t res = uint32_t(wide) & mask;
    c.flag_c = c.flag_x = uint32_t(wide >> size_traits<S>::bits) & 1;
    c.flag_v = sign_bit<S>((s ^ res) & (d ^ res));
    c.flag_n = sign_bit<S>(res);
    if constexpr (extended) {
        if (res)
            c.flag_z = 0;
    } else {
        c.flag_z = res == 0;
    }
    return res;
}

// d - s - x, C the borrow. `set_x` is false for the compares, which leave X
// alone.
template <int S, bool extended = false, bool set_x = true>
inline uint32_t sub_with_flags(state& c, uint32_t s, uint32_t d, uint32_t x = 0)
{
    constexpr uint32_t mask = size_traits<S>::mask;
    s &= mask;
    d &= mask;
    const uint64_t wide = uint64_t(d) - s - x;
    const uint32_t res = uint32_t(wide) & mask;
    c.flag_c = uint32_t(wide >> size_traits<S>::bits) & 1;
    if constexpr (set_x)
        c.flag_x = c.flag_c;
    c.flag_v = sign_bit<S>((s ^ d) & (res ^ d));
    c.flag_n = sign_bit<S>(res);
    if constexpr (extended) {
        if (res)
            c.flag_z = 0;
    } else {
        c.flag_z = res == 0;
    }
    return res;
}

template <int S>
inline void compare(state& c, uint32_t s, uint32_t d)
{
    sub_with_flags<S, false, false>(c, s, d);
}

}  // namespace m68k::detail
