// Packed-decimal instructions of group 59: add and subtract a byte of two
// BCD digits with carry, and conversion between packed and zoned digits.
//
// Layout after the sub-operation byte S (bits 4-0 the entry, bit 6 the first
// field's m bit, bit 5 the second's), format VII-c: the source field, the
// destination field, one length byte (bit 7 set: the whole value of the
// register in bits 4-0). The length is 3 + both field lengths.
//
// Digits above 9 are not rejected: the arithmetic works with the nibbles as
// they are, and the zoned-to-packed conversion only reports them to the log.

#include "core/v60/format7.h"
#include "core/v60/operand_access.h"

namespace {

constexpr uint8_t size_byte = 0;
constexpr uint8_t size_half = 1;

using v60_format7::first_m;
using v60_format7::length_operand;
using v60_format7::point_field;
using v60_format7::second_m;

constexpr uint32_t zone_mask = 0xF0;
constexpr uint32_t digit_mask = 0x0F;

// Source value, destination address (or register), then the length byte.
void decode_vii_c(v60& c, uint8_t size1, uint8_t size2)
{
    point_field(c, c.PC() + 2, first_m, size1);
    c.m_length1 = c.read_operand();
    c.m_op1 = c.m_amresult;

    point_field(c, c.PC() + 2 + c.m_length1, second_m, size2);
    c.m_length2 = c.operand_address();
    c.m_op2 = c.m_amresult;
    c.m_flag2 = c.m_amflag;

    c.m_strlen1 = length_operand(c, c.PC() + 2 + c.m_length1 + c.m_length2);
}

uint32_t length(const v60& c)
{
    return 3 + c.m_length1 + c.m_length2;
}

// A register destination changes only in its low byte or half.
uint32_t load_byte(v60& c)
{
    return v60_operand::read<size_byte>(c, c.m_op2, c.m_flag2);
}

void store_byte(v60& c, uint32_t v)
{
    v60_operand::write<size_byte>(c, c.m_op2, c.m_flag2, v);
}

void store_half(v60& c, uint32_t v)
{
    v60_operand::write<size_half>(c, c.m_op2, c.m_flag2, v);
}

// Two digits' value: the tens in the upper nibble, the units in the lower.
int packed_value(uint32_t b)
{
    return int(10 * ((b >> 4) & digit_mask) + (b & digit_mask));
}

enum class decimal_op { add, sub, subr };

// Z is only ever cleared, so a chain of byte operations over a long number
// leaves it set only when every byte came out zero.
template <decimal_op Op>
uint32_t decimal(v60& c, const char* log_format)
{
    decode_vii_c(c, size_byte, size_byte);
    if (c.m_strlen1 != 0)
        v60_log(log_format, c.m_op1, c.m_strlen1);
    const int s = packed_value(c.m_op1);
    const int d = packed_value(load_byte(c));
    const int carry = c.m_cy ? 1 : 0;

    int r;
    if constexpr (Op == decimal_op::add) {
        // The sum is held in a byte before the decimal carry is taken out.
        r = uint8_t(s + d + carry);
        c.m_cy = r > 99;
        if (r > 99)
            r -= 100;
    } else {
        r = Op == decimal_op::sub ? d - (s + carry) : (s - carry) - d;
        c.m_cy = r < 0;
        if (r < 0)
            r += 100;
    }
    if (r != 0 || c.m_cy)
        c.m_z = 0;
    store_byte(c, uint32_t(16 * (r / 10) + r % 10));
    return length(c);
}

}  // namespace

uint32_t v60::op_adddc()
{
    return decimal<decimal_op::add>(*this, "ADDDC %x (pat: %x)\n");
}

uint32_t v60::op_subdc()
{
    return decimal<decimal_op::sub>(*this, "SUBDC %x (pat: %x)\n");
}

uint32_t v60::op_subrdc()
{
    return decimal<decimal_op::subr>(*this, "SUBRDC %x (pat: %x)\n");
}

// Packed byte to zoned halfword: the tens digit goes to the low byte, the
// units digit to the high byte, each under the zone from the length byte.
uint32_t v60::op_cvtd_pz()
{
    decode_vii_c(*this, size_byte, size_half);
    const uint32_t p = m_op1;
    const uint32_t zone = m_strlen1;
    const uint32_t h = (((p >> 4) & digit_mask) | ((p & digit_mask) << 8) | zone | (zone << 8)) & 0xFFFF;
    if (p != 0)
        m_z = 0;
    store_half(*this, h);
    return length(*this);
}

// Zoned halfword to packed byte. A zone other than the expected one and a
// digit above 9 are only logged; the conversion goes ahead.
uint32_t v60::op_cvtd_zp()
{
    decode_vii_c(*this, size_half, size_byte);
    const uint32_t h = m_op1;
    const uint32_t zone = m_strlen1 & zone_mask;
    if ((h & zone_mask) != zone || ((h >> 8) & zone_mask) != zone)
        v60_log("CVTD.ZP Decimal exception #1!\n");
    if ((h & digit_mask) > 9 || ((h >> 8) & digit_mask) > 9)
        v60_log("CVTD.ZP Decimal exception #2!\n");
    const uint32_t p = ((h & digit_mask) << 4) | ((h >> 8) & digit_mask);
    if (p != 0)
        m_z = 0;
    store_byte(*this, p);
    return length(*this);
}
