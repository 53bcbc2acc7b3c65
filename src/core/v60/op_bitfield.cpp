// Bit-string (group 5B) and bit-field (group 5D) instructions.
//
// A bit operand is a byte address B and a signed bit offset O: the bit is
// bit (O & 7) of the byte at B + (O >> 3), the shift taken on O's 32-bit
// pattern, so a negative offset reaches below B once the address is cut to
// 24 bits.
//
// Layouts after the sub-operation byte S (bits 4-0 the entry, bit 6 the
// first field's m bit, bit 5 the second's), both 3 + the field lengths long:
//   VII-b  field 1, length, field 2   (bit strings, EXTBF)
//   VII-c  field 1, field 2, length   (INSBF)
// A length byte with bit 7 set names a register whose whole value is the
// length; otherwise it is the length (0-127), counted in bits.

#include "core/v60/format7.h"

namespace {

constexpr int R27 = 27;
constexpr int R28 = 28;

constexpr uint8_t size_word = 2;
constexpr uint8_t size_bit_string = 10;
constexpr uint8_t size_bit_field = 11;

using v60_format7::first_m;
using v60_format7::length_operand;
using v60_format7::point_field;
using v60_format7::second_m;

constexpr uint32_t word_bits = 32;

uint32_t byte_offset(uint32_t bit_offset)
{
    return bit_offset >> 3;
}

uint32_t bit_in_byte(uint32_t bit_offset)
{
    return bit_offset & 7;
}

// Low n bits. A field is kept within one word, so lengths above 32 get the
// whole word, as 32 does.
uint32_t field_mask(uint32_t n)
{
    return n >= word_bits ? 0xFFFFFFFF : (uint32_t(1) << n) - 1;
}

// First half of format VII-b for the bit strings: the bit address, then the
// length.
void decode_bit_string(v60& c)
{
    point_field(c, c.PC() + 2, first_m, size_bit_string);
    c.m_length1 = c.bit_operand_address();
    c.m_op1 = c.m_amresult;
    c.m_bitoffset1 = uint32_t(c.m_bitoffset);
    c.m_strlen1 = length_operand(c, c.PC() + 2 + c.m_length1);
}

// Second field of format VII-b, one past the length byte.
uint32_t second_field_vii_b(v60& c)
{
    return c.PC() + 3 + c.m_length1;
}

uint32_t length_vii(const v60& c)
{
    return 3 + c.m_length1 + c.m_length2;
}

// SCH0BSU / SCH1BSU: the number of bits passed over before the first bit of
// the wanted value goes to the second operand; Z tells that none was found.
// R28 follows the byte being looked at.
uint32_t search_bit(v60& c, uint32_t wanted)
{
    decode_bit_string(c);
    uint32_t address = c.m_op1 + byte_offset(c.m_bitoffset1);
    uint32_t bit = bit_in_byte(c.m_bitoffset1);
    const uint32_t n = c.m_strlen1;
    uint32_t data = c.read8(address);
    uint32_t i = 0;
    for (; i < n; ++i) {
        c.m_regs[R28] = address;
        if (((data >> bit) & 1) == wanted)
            break;
        if (++bit == 8) {
            bit = 0;
            data = c.read8(++address);
        }
    }
    c.m_z = i == n;

    point_field(c, second_field_vii_b(c), second_m, size_word);
    c.m_writeword = i;
    c.m_length2 = c.write_operand();
    return length_vii(c);
}

// Both bit addresses of MOVBSU / MOVBSD: m_op1/m_bitoffset1 the source,
// m_op2/m_bitoffset2 the destination.
void decode_bit_move(v60& c)
{
    decode_bit_string(c);
    point_field(c, second_field_vii_b(c), second_m, size_bit_string);
    c.m_length2 = c.bit_operand_address();
    c.m_op2 = c.m_amresult;
    c.m_bitoffset2 = uint32_t(c.m_bitoffset);
}

// Moves the byte address forward by the offset's whole bytes and keeps the
// bit within the byte.
void normalise(uint32_t& address, uint32_t& bit_offset)
{
    address += byte_offset(bit_offset);
    bit_offset = bit_in_byte(bit_offset);
}

uint32_t copy_bit(uint32_t src, uint32_t src_bit, uint32_t dst, uint32_t dst_bit)
{
    return (dst & ~(1u << dst_bit)) | (((src >> src_bit) & 1) << dst_bit);
}

// EXTBF: the word holding the field and the field's position in it come
// from the bit-operand reader; the length from the byte after the field.
uint32_t extract(v60& c, uint32_t& length)
{
    point_field(c, c.PC() + 2, first_m, size_bit_field);
    c.m_length1 = c.read_bit_operand();
    c.m_op1 = c.m_amresult;
    length = c.m_strlen1 = length_operand(c, c.PC() + 2 + c.m_length1);
    return (c.m_amresult >> (uint32_t(c.m_bitoffset) & 31)) & field_mask(length);
}

uint32_t write_extracted(v60& c, uint32_t value)
{
    point_field(c, second_field_vii_b(c), second_m, size_word);
    c.m_writeword = value;
    c.m_length2 = c.write_operand();
    return length_vii(c);
}

// INSBF: the value, the bit address, then the length. The field goes into
// the word at the operand's byte; field bits above that word's bit 31 are
// dropped.
uint32_t insert(v60& c, bool from_top)
{
    point_field(c, c.PC() + 2, first_m, size_word);
    c.m_length1 = c.read_operand();
    c.m_op1 = c.m_amresult;
    point_field(c, c.PC() + 2 + c.m_length1, second_m, size_bit_field);
    c.m_length2 = c.bit_operand_address();
    c.m_op2 = c.m_amresult;
    c.m_bitoffset2 = uint32_t(c.m_bitoffset);
    const uint32_t n = c.m_strlen1 = length_operand(c, c.PC() + 2 + c.m_length1 + c.m_length2);

    uint32_t value = c.m_op1;
    // INSBFL takes the field from the value's top bits.
    if (from_top && n > 0 && n < word_bits)
        value >>= word_bits - n;
    const uint32_t mask = field_mask(n);
    const uint32_t address = c.m_op2 + byte_offset(c.m_bitoffset2);
    const uint32_t position = bit_in_byte(c.m_bitoffset2);
    const uint32_t word = c.read32(address);
    c.write32(address, (word & ~(mask << position)) | ((value & mask) << position));
    return length_vii(c);
}

}  // namespace

// ---------------------------------------------------------------------------
// group 5B: bit strings

uint32_t v60::op_sch0bsu()
{
    return search_bit(*this, 0);
}

uint32_t v60::op_sch1bsu()
{
    return search_bit(*this, 1);
}

// Lowest bit first. Source and destination are each handled a byte at a
// time: a byte is read when the walk enters it and, for the destination,
// written when the walk leaves it.
uint32_t v60::op_movbsu()
{
    decode_bit_move(*this);
    normalise(m_op1, m_bitoffset1);
    normalise(m_op2, m_bitoffset2);
    uint32_t src = read8(m_op1);
    uint32_t dst = read8(m_op2);
    for (uint32_t k = 0; k < m_strlen1; ++k) {
        m_regs[R28] = m_op1;
        m_regs[R27] = m_op2;
        dst = copy_bit(src, m_bitoffset1, dst, m_bitoffset2);
        if (++m_bitoffset1 == 8) {
            m_bitoffset1 = 0;
            src = read8(++m_op1);
        }
        if (++m_bitoffset2 == 8) {
            write8(m_op2, dst);
            m_bitoffset2 = 0;
            dst = read8(++m_op2);
        }
    }
    if (m_bitoffset2 != 0)
        write8(m_op2, dst);
    return length_vii(*this);
}

// Highest bit first: both operands start at their last bit.
uint32_t v60::op_movbsd()
{
    decode_bit_move(*this);
    m_bitoffset1 += m_strlen1 - 1;
    m_bitoffset2 += m_strlen1 - 1;
    normalise(m_op1, m_bitoffset1);
    normalise(m_op2, m_bitoffset2);
    uint32_t src = read8(m_op1);
    uint32_t dst = read8(m_op2);
    for (uint32_t k = 0; k < m_strlen1; ++k) {
        m_regs[R28] = m_op1;
        m_regs[R27] = m_op2;
        dst = copy_bit(src, m_bitoffset1, dst, m_bitoffset2);
        if (m_bitoffset1 == 0) {
            m_bitoffset1 = 8;
            src = read8(--m_op1);
        }
        if (m_bitoffset2 == 0) {
            write8(m_op2, dst);
            m_bitoffset2 = 8;
            dst = read8(--m_op2);
        }
        --m_bitoffset1;
        --m_bitoffset2;
    }
    if (m_bitoffset2 != 7)
        write8(m_op2, dst);
    return length_vii(*this);
}

// ---------------------------------------------------------------------------
// group 5D: bit fields

uint32_t v60::op_extbfz()
{
    uint32_t n;
    const uint32_t field = extract(*this, n);
    return write_extracted(*this, field);
}

uint32_t v60::op_extbfs()
{
    uint32_t n;
    uint32_t field = extract(*this, n);
    if (n > 0 && n < word_bits && (field >> (n - 1)) & 1)
        field |= ~field_mask(n);
    return write_extracted(*this, field);
}

// The field left-justified in the word.
uint32_t v60::op_extbfl()
{
    uint32_t n;
    uint32_t field = extract(*this, n);
    if (n == 0)
        field = 0;
    else if (n < word_bits)
        field <<= word_bits - n;
    return write_extracted(*this, field);
}

uint32_t v60::op_insbfr()
{
    return insert(*this, false);
}

uint32_t v60::op_insbfl()
{
    return insert(*this, true);
}
