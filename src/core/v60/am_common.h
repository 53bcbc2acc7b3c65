#pragma once

// The V60's addressing fields, shared by the five handler sets (AM1 value,
// BAM1 bit value, AM2 address, BAM2 bit address, AM3 write).
//
// A field is one byte (mode in bits 7-5 together with the m bit that the
// instruction format supplies, register in bits 4-0), sometimes a second
// byte (the indexed modes: bits 7-5 mode, bits 4-0 base register), then
// displacements or addresses. Selection goes through four tables per set:
//   main  [m][bits 7-5 of byte 1]       16 entries
//   group 6 [bits 7-5 of byte 2]         8 entries  (main m=1, 6)
//   group 7 [bits 4-0 of byte 1]        32 entries  (main m=0, 7)
//   group 7a [bits 3-0 of byte 2]       16 entries  (group 6 entry 7, bit 4 of byte 2 set)
//
// Every memory mode has the same shape: a base (a register, PC, or an
// absolute address from the stream), plus a displacement, optionally read
// through as a pointer, then plus a trailing displacement or an index
// register. `shape` describes each mode by those parts; each set turns a
// shape into its own handler at compile time, so a handler holds no
// run-time decision about its mode.

#include "core/v60/v60.h"

namespace v60_am {

enum class base : uint8_t { rn, rb, pc, abs1, abs2 };

struct shape {
    base from;
    uint8_t d1_bits;  // displacement added to the base (0: none)
    uint8_t d1_at;    // its byte offset in the field
    bool indirect;    // the base (plus d1) is the address of a 32-bit pointer
    uint8_t d2_bits;  // trailing displacement: for the bit sets, the bit displacement
    uint8_t d2_at;
    bool indexed;  // plus Rx: scaled by the size in AM sets, raw bit offset in BAM sets
    uint8_t length;
};

// m = 0, selectors 0-6
inline constexpr shape disp8{base::rn, 0, 0, false, 8, 1, false, 2};
inline constexpr shape disp16{base::rn, 0, 0, false, 16, 1, false, 3};
inline constexpr shape disp32{base::rn, 0, 0, false, 32, 1, false, 5};
inline constexpr shape reg_indirect{base::rn, 0, 0, false, 0, 0, false, 1};
inline constexpr shape disp_indirect8{base::rn, 8, 1, true, 0, 0, false, 2};
inline constexpr shape disp_indirect16{base::rn, 16, 1, true, 0, 0, false, 3};
inline constexpr shape disp_indirect32{base::rn, 32, 1, true, 0, 0, false, 5};
// m = 1, selectors 0-2
inline constexpr shape double_disp8{base::rn, 8, 1, true, 8, 2, false, 3};
inline constexpr shape double_disp16{base::rn, 16, 1, true, 16, 3, false, 5};
inline constexpr shape double_disp32{base::rn, 32, 1, true, 32, 5, false, 9};
// group 6: first byte names Rx, second byte Rb
inline constexpr shape disp_indexed8{base::rb, 8, 2, false, 0, 0, true, 3};
inline constexpr shape disp_indexed16{base::rb, 16, 2, false, 0, 0, true, 4};
inline constexpr shape disp_indexed32{base::rb, 32, 2, false, 0, 0, true, 6};
inline constexpr shape reg_indirect_indexed{base::rb, 0, 0, false, 0, 0, true, 2};
inline constexpr shape disp_indirect_indexed8{base::rb, 8, 2, true, 0, 0, true, 3};
inline constexpr shape disp_indirect_indexed16{base::rb, 16, 2, true, 0, 0, true, 4};
inline constexpr shape disp_indirect_indexed32{base::rb, 32, 2, true, 0, 0, true, 6};
// group 7
inline constexpr shape pc_disp8{base::pc, 0, 0, false, 8, 1, false, 2};
inline constexpr shape pc_disp16{base::pc, 0, 0, false, 16, 1, false, 3};
inline constexpr shape pc_disp32{base::pc, 0, 0, false, 32, 1, false, 5};
inline constexpr shape direct{base::abs1, 0, 0, false, 0, 0, false, 5};
inline constexpr shape pc_disp_indirect8{base::pc, 8, 1, true, 0, 0, false, 2};
inline constexpr shape pc_disp_indirect16{base::pc, 16, 1, true, 0, 0, false, 3};
inline constexpr shape pc_disp_indirect32{base::pc, 32, 1, true, 0, 0, false, 5};
inline constexpr shape direct_deferred{base::abs1, 0, 0, true, 0, 0, false, 5};
inline constexpr shape pc_double_disp8{base::pc, 8, 1, true, 8, 2, false, 3};
inline constexpr shape pc_double_disp16{base::pc, 16, 1, true, 16, 3, false, 5};
inline constexpr shape pc_double_disp32{base::pc, 32, 1, true, 32, 5, false, 9};
// group 7a: first byte names Rx, second byte only selects the mode
inline constexpr shape pc_disp_indexed8{base::pc, 8, 2, false, 0, 0, true, 3};
inline constexpr shape pc_disp_indexed16{base::pc, 16, 2, false, 0, 0, true, 4};
inline constexpr shape pc_disp_indexed32{base::pc, 32, 2, false, 0, 0, true, 6};
inline constexpr shape direct_indexed{base::abs2, 0, 0, false, 0, 0, true, 6};
inline constexpr shape pc_disp_indirect_indexed8{base::pc, 8, 2, true, 0, 0, true, 3};
inline constexpr shape pc_disp_indirect_indexed16{base::pc, 16, 2, true, 0, 0, true, 4};
inline constexpr shape pc_disp_indirect_indexed32{base::pc, 32, 2, true, 0, 0, true, 6};
inline constexpr shape direct_deferred_indexed{base::abs2, 0, 0, true, 0, 0, true, 6};

inline constexpr uint8_t reg_mask = 0x1F;
inline constexpr uint8_t quick_mask = 0x0F;
inline constexpr int mode_shift = 5;
inline constexpr uint8_t group7a_flag = 0x10;
inline constexpr uint8_t group7a_mask = 0x0F;

// Bit-operand size codes: 10 from the bit-string instructions (autoincrement
// steps one byte), 11 from the bit-field instructions (steps one word).
inline constexpr uint8_t size_bit_string = 10;
inline constexpr uint8_t size_bit_field = 11;

inline uint32_t& reg_n(v60& c)
{
    return c.m_regs[c.m_fieldbyte & reg_mask];
}
inline uint32_t index_reg(v60& c)
{
    return c.m_regs[c.m_fieldbyte & reg_mask];
}

// Displacement of the field, sign-extended.
template <int Bits>
inline uint32_t sdisp(v60& c, uint32_t at)
{
    if constexpr (Bits == 8)
        return uint32_t(int32_t(int8_t(c.fetch8(c.m_fieldaddr + at))));
    else if constexpr (Bits == 16)
        return uint32_t(int32_t(int16_t(c.fetch16(c.m_fieldaddr + at))));
    else
        return c.fetch32(c.m_fieldaddr + at);
}

// Displacement that counts bits in the BAM1 modes: the 8- and 16-bit forms
// are zero-extended.
template <int Bits>
inline uint32_t udisp(v60& c, uint32_t at)
{
    if constexpr (Bits == 8)
        return c.fetch8(c.m_fieldaddr + at);
    else if constexpr (Bits == 16)
        return c.fetch16(c.m_fieldaddr + at);
    else
        return c.fetch32(c.m_fieldaddr + at);
}

// The base of a mode, after its first displacement and pointer read.
template <shape M>
inline uint32_t base_of(v60& c)
{
    uint32_t b;
    if constexpr (M.from == base::rn)
        b = c.m_regs[c.m_fieldbyte & reg_mask];
    else if constexpr (M.from == base::rb)
        b = c.m_regs[c.m_fieldbyte2 & reg_mask];
    else if constexpr (M.from == base::pc)
        b = c.PC();
    else if constexpr (M.from == base::abs1)
        b = c.fetch32(c.m_fieldaddr + 1);
    else
        b = c.fetch32(c.m_fieldaddr + 2);
    if constexpr (M.d1_bits != 0)
        b += sdisp<M.d1_bits>(c, M.d1_at);
    if constexpr (M.indirect)
        b = c.read32(b);
    return b;
}

// The address of a byte-addressed mode before indexing: base plus the
// trailing displacement.
template <shape M>
inline uint32_t address_of(v60& c)
{
    uint32_t e = base_of<M>(c);
    if constexpr (M.d2_bits != 0)
        e += sdisp<M.d2_bits>(c, M.d2_at);
    return e;
}

// The immediate of AM1 and AM2: 8, 16 or 32 bits after the field byte,
// zero-extended into m_amresult (am_read.cpp).
uint32_t read_immediate(v60& c);

// The memory modes of AM1 and AM3, which move one operand of the size code
// (byte, halfword or word) between the CPU and memory: the indexed modes
// scale the index by the size, autoincrement and autodecrement step by it.
// The two sets differ only in the direction, which `Access` supplies as
// byte, half and word transfers at an address. A size code other than 0-2
// transfers nothing and steps no register.
template <class Access>
inline void transfer(v60& c, uint32_t e, uint32_t index)
{
    switch (c.m_opsize) {
    case 0: Access::byte(c, e + index); break;
    case 1: Access::half(c, e + index * 2); break;
    case 2: Access::word(c, e + index * 4); break;
    default: break;
    }
}

template <class Access>
struct sized_memory_modes {
    template <shape M>
    static uint32_t mem(v60& c)
    {
        const uint32_t e = address_of<M>(c);
        if constexpr (M.indexed)
            transfer<Access>(c, e, index_reg(c));
        else
            transfer<Access>(c, e, 0);
        return M.length;
    }

    static uint32_t autoinc(v60& c)
    {
        uint32_t& r = reg_n(c);
        switch (c.m_opsize) {
        case 0: Access::byte(c, r); r += 1; break;
        case 1: Access::half(c, r); r += 2; break;
        case 2: Access::word(c, r); r += 4; break;
        default: break;
        }
        return 1;
    }

    static uint32_t autodec(v60& c)
    {
        uint32_t& r = reg_n(c);
        switch (c.m_opsize) {
        case 0: r -= 1; Access::byte(c, r); break;
        case 1: r -= 2; Access::half(c, r); break;
        case 2: r -= 4; Access::word(c, r); break;
        default: break;
        }
        return 1;
    }
};

// How far autoincrement and autodecrement move a bit operand: a byte for the
// bit strings, a word for the bit fields. 0 for any other size code, which
// each set reports as its own fatal error.
inline uint32_t bit_step(const v60& c)
{
    if (c.m_opsize == size_bit_string)
        return 1;
    if (c.m_opsize == size_bit_field)
        return 4;
    return 0;
}

// The fatal reports every set shares; a set hides the ones it treats
// otherwise.
template <class Set>
struct standard_errors {
    static uint32_t error1(v60& c) { v60_fatal("CPU - %s - 1 (PC=%06x)\n", Set::name, c.PC()); }
    static uint32_t error2(v60& c) { v60_fatal("CPU - %s - 2 (PC=%06x)\n", Set::name, c.PC()); }
    static uint32_t error4(v60& c) { v60_fatal("CPU - %s - 4 (PC=%06x)\n", Set::name, c.PC()); }
    static uint32_t error5(v60& c) { v60_fatal("CPU - %s - 5 (PC=%06x)\n", Set::name, c.PC()); }
};

// The four selection tables of one handler set. `Set` supplies
// mem<shape>, reg, autoinc, autodec, imm_quick, imm and the error reports.
template <class Set>
struct tables {
    static uint32_t group6(v60& c)
    {
        c.m_fieldbyte2 = c.fetch8(c.m_fieldaddr + 1);
        return g6[c.m_fieldbyte2 >> mode_shift](c);
    }
    static uint32_t group7(v60& c) { return g7[c.m_fieldbyte & reg_mask](c); }
    static uint32_t group7a(v60& c)
    {
        if (!(c.m_fieldbyte2 & group7a_flag))
            return Set::error4(c);
        return g7a[c.m_fieldbyte2 & group7a_mask](c);
    }

    static uint32_t entry(v60& c)
    {
        c.m_fieldm = c.m_fieldm ? 1 : 0;
        c.m_fieldbyte = c.fetch8(c.m_fieldaddr);
        return main[(c.m_fieldm << 3) | (c.m_fieldbyte >> mode_shift)](c);
    }

    static constexpr v60::handler main[16] = {
        // m = 0
        &Set::template mem<disp8>,
        &Set::template mem<disp16>,
        &Set::template mem<disp32>,
        &Set::template mem<reg_indirect>,
        &Set::template mem<disp_indirect8>,
        &Set::template mem<disp_indirect16>,
        &Set::template mem<disp_indirect32>,
        &group7,
        // m = 1
        &Set::template mem<double_disp8>,
        &Set::template mem<double_disp16>,
        &Set::template mem<double_disp32>,
        &Set::reg,
        &Set::autoinc,
        &Set::autodec,
        &group6,
        &Set::error1,
    };

    static constexpr v60::handler g6[8] = {
        &Set::template mem<disp_indexed8>,
        &Set::template mem<disp_indexed16>,
        &Set::template mem<disp_indexed32>,
        &Set::template mem<reg_indirect_indexed>,
        &Set::template mem<disp_indirect_indexed8>,
        &Set::template mem<disp_indirect_indexed16>,
        &Set::template mem<disp_indirect_indexed32>,
        &group7a,
    };

    static constexpr v60::handler g7[32] = {
        // 0x00-0x0F: immediate quick
        &Set::imm_quick, &Set::imm_quick, &Set::imm_quick, &Set::imm_quick,
        &Set::imm_quick, &Set::imm_quick, &Set::imm_quick, &Set::imm_quick,
        &Set::imm_quick, &Set::imm_quick, &Set::imm_quick, &Set::imm_quick,
        &Set::imm_quick, &Set::imm_quick, &Set::imm_quick, &Set::imm_quick,
        // 0x10
        &Set::template mem<pc_disp8>,
        &Set::template mem<pc_disp16>,
        &Set::template mem<pc_disp32>,
        &Set::template mem<direct>,
        &Set::imm,
        &Set::error2,
        &Set::error2,
        &Set::error2,
        // 0x18
        &Set::template mem<pc_disp_indirect8>,
        &Set::template mem<pc_disp_indirect16>,
        &Set::template mem<pc_disp_indirect32>,
        &Set::template mem<direct_deferred>,
        &Set::template mem<pc_double_disp8>,
        &Set::template mem<pc_double_disp16>,
        &Set::template mem<pc_double_disp32>,
        &Set::error2,
    };

    static constexpr v60::handler g7a[16] = {
        &Set::template mem<pc_disp_indexed8>,
        &Set::template mem<pc_disp_indexed16>,
        &Set::template mem<pc_disp_indexed32>,
        &Set::template mem<direct_indexed>,
        &Set::error5,
        &Set::error5,
        &Set::error5,
        &Set::error5,
        &Set::template mem<pc_disp_indirect_indexed8>,
        &Set::template mem<pc_disp_indirect_indexed16>,
        &Set::template mem<pc_disp_indirect_indexed32>,
        &Set::template mem<direct_deferred_indexed>,
        &Set::error5,
        &Set::error5,
        &Set::error5,
        &Set::error5,
    };
};

}  // namespace v60_am
