#pragma once

// Format VII operands, shared by the character-string, bit-string and
// bit-field, and decimal instructions.
//
// After the opcode comes the sub-operation byte S (m_subop): bits 4-0 the
// entry, bit 6 the first field's m bit, bit 5 the second's. The fields and
// the length bytes follow in the order of the instruction's layout (VII-a,
// VII-b or VII-c). A length byte with bit 7 set names a register whose whole
// value is the length; otherwise it is the length itself (0-127).

#include "core/v60/v60.h"

namespace v60_format7 {

inline constexpr uint8_t first_m = 0x40;
inline constexpr uint8_t second_m = 0x20;
inline constexpr uint8_t length_in_register = 0x80;
inline constexpr uint8_t length_register_mask = 0x1F;

// The length byte at `at`.
inline uint32_t length_operand(v60& c, uint32_t at)
{
    const uint8_t b = c.fetch8(at);
    return (b & length_in_register) ? c.m_regs[b & length_register_mask] : b;
}

// Sets the addressing decoder on the field at `at`, whose m bit is `m_bit`
// of S, for an operand of size code `size`.
inline void point_field(v60& c, uint32_t at, uint8_t m_bit, uint8_t size)
{
    c.m_fieldaddr = at;
    c.m_fieldm = c.m_subop & m_bit;
    c.m_opsize = size;
}

}  // namespace v60_format7
