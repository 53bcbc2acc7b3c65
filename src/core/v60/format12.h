#pragma once

// Format I and II operand decoding, shared by the two-operand instructions.
//
// After the opcode comes a format byte F:
//   F bit 7 = 1  format II: two general addressing fields, m bits in F bits 6
//                and 5; the first field at PC + 2, the second right after it.
//   F bit 7 = 0  format I: one operand is the register in F bits 4-0, the
//                other a general field at PC + 2 with its m bit in F bit 6;
//                F bit 5 (d) says whether the register is operand 2 (1) or
//                operand 1 (0).
// The instruction is 2 + m_length1 + m_length2 bytes long. Operand 1 is
// always decoded first, so its autoincrement or autodecrement happens before
// operand 2 is looked at.
//
// The decoders are inline so that a handler passing constant entries calls
// the addressing entries directly.

#include "core/v60/v60.h"

namespace v60_format {
inline constexpr uint8_t format2 = 0x80;
inline constexpr uint8_t m1 = 0x40;
inline constexpr uint8_t m2_or_d = 0x20;  // format II: m of field 2; format I: register is operand 2
inline constexpr uint8_t reg_mask = 0x1F;

// The instruction's length: opcode, format byte and the two fields (a
// register named by the format byte has length 0).
inline uint32_t length(const v60& c)
{
    return 2 + c.m_length1 + c.m_length2;
}
}  // namespace v60_format

namespace v60_format_detail {
// A register named by the format byte, decoded the way `decoder` would
// decode a register field: its value cut to the size under the value
// decoder, its number with the register flag under the address decoder.
inline void format_register(v60& c, v60::am_entry decoder, uint8_t size, uint32_t n, uint32_t& op,
                            uint8_t& flag)
{
    if (decoder == &v60::read_operand) {
        const uint32_t r = c.m_regs[n];
        op = size == 0 ? (r & 0xFF) : size == 1 ? (r & 0xFFFF) : r;
        flag = 0;
    } else {
        op = n;
        flag = 1;
    }
}
}  // namespace v60_format_detail

inline void v60::decode_operands(am_entry first, uint8_t size1, am_entry second, uint8_t size2)
{
    using namespace v60_format;
    const uint8_t f = fetch8(PC() + 1);
    if (f & format2) {
        m_opsize = size1;
        m_fieldm = f & m1;
        m_fieldaddr = PC() + 2;
        m_length1 = (this->*first)();
        m_op1 = m_amresult;
        m_flag1 = m_amflag;

        m_opsize = size2;
        m_fieldm = f & m2_or_d;
        m_fieldaddr = PC() + 2 + m_length1;
        m_length2 = (this->*second)();
        m_op2 = m_amresult;
        m_flag2 = m_amflag;
    } else if (f & m2_or_d) {
        v60_format_detail::format_register(*this, second, size2, f & reg_mask, m_op2, m_flag2);
        m_length2 = 0;

        m_opsize = size1;
        m_fieldm = f & m1;
        m_fieldaddr = PC() + 2;
        m_length1 = (this->*first)();
        m_op1 = m_amresult;
        m_flag1 = m_amflag;
    } else {
        v60_format_detail::format_register(*this, first, size1, f & reg_mask, m_op1, m_flag1);
        m_length1 = 0;

        m_opsize = size2;
        m_fieldm = f & m1;
        m_fieldaddr = PC() + 2;
        m_length2 = (this->*second)();
        m_op2 = m_amresult;
        m_flag2 = m_amflag;
    }
}

inline void v60::decode_first_operand(am_entry first, uint8_t size1)
{
    using namespace v60_format;
    m_formatbyte = fetch8(PC() + 1);
    if (m_formatbyte & (format2 | m2_or_d)) {
        m_opsize = size1;
        m_fieldm = m_formatbyte & m1;
        m_fieldaddr = PC() + 2;
        m_length1 = (this->*first)();
        m_op1 = m_amresult;
        m_flag1 = m_amflag;
    } else {
        v60_format_detail::format_register(*this, first, size1, m_formatbyte & reg_mask, m_op1, m_flag1);
        m_length1 = 0;
    }
}

inline void v60::write_second_operand(uint8_t size2)
{
    using namespace v60_format;
    m_opsize = size2;
    if (m_formatbyte & format2) {
        m_fieldm = m_formatbyte & m2_or_d;
        m_fieldaddr = PC() + 2 + m_length1;
        m_length2 = write_operand();
    } else if (m_formatbyte & m2_or_d) {
        uint32_t& r = m_regs[m_formatbyte & reg_mask];
        switch (size2) {
        case 0: r = (r & 0xFFFFFF00) | m_writebyte; break;
        case 1: r = (r & 0xFFFF0000) | m_writehalf; break;
        case 2: r = m_writeword; break;
        default: break;
        }
        m_length2 = 0;
    } else {
        m_fieldm = m_formatbyte & m1;
        m_fieldaddr = PC() + 2;
        m_length2 = write_operand();
    }
}
