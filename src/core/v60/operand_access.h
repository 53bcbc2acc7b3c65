#pragma once

// Operands that an instruction took through the address decoder and now
// reads or changes.
//
// The address decoder leaves either a memory address or, for a register
// field, the register's number with the register flag raised. A byte or
// halfword operand in a register is the register's low part: reading it
// masks the rest off, writing it keeps the register's other bits. Size codes
// are the decoder's: 0 byte, 1 halfword, 2 word.
//
// Everything here is inline and sized by template argument, so that a
// handler's accesses are decided when it is compiled.

#include "core/v60/v60.h"

namespace v60_operand {

inline constexpr uint32_t reg_mask = 0x1F;

// An operand size by size code.
template <uint8_t S>
struct width {
    static constexpr uint8_t code = S;
    static constexpr int bits = 8 << S;
    static constexpr uint32_t mask = S == 2 ? 0xFFFFFFFFu : (1u << bits) - 1;
    static constexpr uint32_t top = 1u << (bits - 1);

    // Sign extension of an N-bit value to 32 bits.
    static int32_t sext(uint32_t v)
    {
        if constexpr (S == 0)
            return int8_t(v);
        else if constexpr (S == 1)
            return int16_t(v);
        else
            return int32_t(v);
    }
};

// The operand of size S at `where`: register `where` when `is_reg`, else
// memory.
template <uint8_t S>
inline uint32_t read(v60& c, uint32_t where, bool is_reg)
{
    if (is_reg)
        return c.m_regs[where & reg_mask] & width<S>::mask;
    if constexpr (S == 0)
        return c.read8(where);
    else if constexpr (S == 1)
        return c.read16(where);
    else
        return c.read32(where);
}

template <uint8_t S>
inline void write(v60& c, uint32_t where, bool is_reg, uint32_t v)
{
    if (is_reg) {
        uint32_t& r = c.m_regs[where & reg_mask];
        r = (r & ~width<S>::mask) | (v & width<S>::mask);
        return;
    }
    if constexpr (S == 0)
        c.write8(where, uint8_t(v));
    else if constexpr (S == 1)
        c.write16(where, uint16_t(v));
    else
        c.write32(where, v);
}

// Hands a result of size S to the field writers (write_operand,
// write_second_operand), which take it from the write latch of its size.
template <uint8_t S>
inline void set_write_value(v60& c, uint32_t v)
{
    if constexpr (S == 0)
        c.m_writebyte = uint8_t(v);
    else if constexpr (S == 1)
        c.m_writehalf = uint16_t(v);
    else
        c.m_writeword = v;
}

// A 64-bit operand: register n (the low word) and the register after it, or
// two words in memory, the low word at the address. After R31 in the
// register file comes PC, so a pair named R31 has PC as its high word; that
// is kept as the register file lays it out.
struct pair {
    uint32_t lo;
    uint32_t hi;
};

inline pair read_pair(v60& c, uint32_t where, bool is_reg)
{
    if (is_reg) {
        const uint32_t n = where & reg_mask;
        return {c.m_regs[n], c.m_regs[n + 1]};
    }
    const uint32_t lo = c.read32(where);
    return {lo, c.read32(where + 4)};
}

inline void write_pair(v60& c, uint32_t where, bool is_reg, pair v)
{
    if (is_reg) {
        const uint32_t n = where & reg_mask;
        c.m_regs[n] = v.lo;
        c.m_regs[n + 1] = v.hi;
    } else {
        c.write32(where, v.lo);
        c.write32(where + 4, v.hi);
    }
}

}  // namespace v60_operand
