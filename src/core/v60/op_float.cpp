// Single-precision floating point (group 5C) and the word/single
// conversions (group 5F).
//
// Values are IEEE binary32 patterns in registers and memory. Arithmetic runs
// in host single precision under the host's default round-to-nearest-even
// mode (nothing that runs on the emulation thread leaves another mode set),
// and no floating-point exception is raised or recorded: the PSW's exception
// bits are left alone. The component is built with -frounding-math so that
// nothing here is folded at compile time under another assumption.
//
// Layout after the opcode: the sub-operation byte (bits 4-0 the entry, bit 6
// the first field's m bit, bit 5 the second's), then the two addressing
// fields. The length is 2 + both field lengths.

#include "core/v60/operand_access.h"
#include "core/v60/v60.h"

#include <bit>
#include <cmath>

namespace {

namespace R = v60_reg;

constexpr uint8_t size_half = 1;
constexpr uint8_t size_word = 2;
constexpr uint8_t first_m = 0x40;
constexpr uint8_t second_m = 0x20;
constexpr uint32_t sign_bit = 0x80000000;

// CVT.SW's rounding comes from TKCW bits 0-2.
constexpr uint32_t tkcw_round_mask = 7;
enum : uint32_t { round_nearest_away = 0, round_down = 1, round_up = 2 };

// SCLF.S counts up to 31 either way scale by an exact power of two.
constexpr int sclf_exact_limit = 31;

float as_float(uint32_t bits)
{
    return std::bit_cast<float>(bits);
}

uint32_t as_bits(float f)
{
    return std::bit_cast<uint32_t>(f);
}

// First operand: a value of the given size at PC + 2.
void read_first(v60& c, uint8_t size)
{
    c.m_fieldaddr = c.PC() + 2;
    c.m_fieldm = c.m_formatbyte & first_m;
    c.m_opsize = size;
    c.m_length1 = c.read_operand();
    c.m_op1 = c.m_amresult;
}

// Second operand, a word right after the first field.
void point_second(v60& c)
{
    c.m_fieldaddr = c.PC() + 2 + c.m_length1;
    c.m_fieldm = c.m_formatbyte & second_m;
    c.m_opsize = size_word;
}

void read_second(v60& c)
{
    point_second(c);
    c.m_length2 = c.read_operand();
    c.m_op2 = c.m_amresult;
}

void write_second(v60& c, uint32_t value)
{
    point_second(c);
    c.m_writeword = value;
    c.m_length2 = c.write_operand();
}

// Read-modify-write destination: a whole register, or a word in memory.
void locate_second(v60& c)
{
    point_second(c);
    c.m_length2 = c.operand_address();
    c.m_op2 = c.m_amresult;
    c.m_flag2 = c.m_amflag;
}

uint32_t load_second(v60& c)
{
    return v60_operand::read<size_word>(c, c.m_op2, c.m_flag2);
}

void store_second(v60& c, uint32_t value)
{
    v60_operand::write<size_word>(c, c.m_op2, c.m_flag2, value);
}

uint32_t length(const v60& c)
{
    return 2 + c.m_length1 + c.m_length2;
}

// Flags of the arithmetic forms: taken from the pattern, so a negative zero
// has S set and Z clear.
void pattern_flags(v60& c, uint32_t r)
{
    c.m_ov = 0;
    c.m_cy = 0;
    c.m_s = (r & sign_bit) != 0;
    c.m_z = r == 0;
}

template <class Op>
uint32_t arithmetic(v60& c, Op op)
{
    read_first(c, size_word);
    locate_second(c);
    const float a = as_float(c.m_op1);
    const float b = as_float(load_second(c));
    const uint32_t r = as_bits(op(b, a));
    store_second(c, r);
    pattern_flags(c, r);
    return length(c);
}

// x scaled by 2 to the count. Within +-31 the power of two is an exact
// single-precision value and one rounding follows; beyond that the scale is
// the true power of two (ldexp rounds the exact product once as well), so
// large counts overflow to infinity or underflow towards zero as scaling
// should rather than wrapping.
float scale(float x, int count)
{
    if (count >= 0 && count <= sclf_exact_limit)
        return x * float(uint32_t(1) << count);
    if (count < 0 && count >= -sclf_exact_limit)
        return x / float(uint32_t(1) << -count);
    return std::ldexp(x, count);
}

// Rounds to an integral value by the mode TKCW selects. Each function is
// exact and leaves the host's rounding mode alone; mode 0 rounds halfway
// cases away from zero, which no host rounding mode does.
float round_integral(float x, uint32_t mode)
{
    switch (mode & tkcw_round_mask) {
    case round_nearest_away: return std::round(x);
    case round_down: return std::floor(x);
    case round_up: return std::ceil(x);
    default: return std::trunc(x);
    }
}

// The integral value truncated through 64 bits, low word kept. Outside the
// signed 64-bit range, and for a NaN, the result is 0 (the conversion in C++
// would be undefined there).
uint32_t to_word(float integral)
{
    constexpr float two_63 = 9223372036854775808.0f;
    if (!(integral >= -two_63 && integral < two_63))
        return 0;
    return uint32_t(uint64_t(int64_t(integral)));
}

}  // namespace

// ---------------------------------------------------------------------------
// group 5C

uint32_t v60::op_cmpf_s()
{
    read_first(*this, size_word);
    read_second(*this);
    const float d = as_float(m_op2) - as_float(m_op1);
    m_z = d == 0.0f;
    m_s = d < 0.0f;
    m_ov = 0;
    m_cy = 0;
    return length(*this);
}

uint32_t v60::op_movf_s()
{
    read_first(*this, size_word);
    write_second(*this, m_op1);
    return length(*this);
}

// A bit operation, not arithmetic: a NaN keeps its payload and +0 becomes -0.
// The destination is only written.
uint32_t v60::op_negf_s()
{
    read_first(*this, size_word);
    locate_second(*this);
    const float a = as_float(m_op1);
    const uint32_t r = m_op1 ^ sign_bit;
    store_second(*this, r);
    m_ov = 0;
    m_cy = a > 0.0f;
    m_s = (r & sign_bit) != 0;
    m_z = a == 0.0f;
    return length(*this);
}

// Only values that compare below zero lose their sign: -0 and NaNs with the
// sign bit set are stored as they are.
uint32_t v60::op_absf_s()
{
    read_first(*this, size_word);
    locate_second(*this);
    const uint32_t r = as_float(m_op1) < 0.0f ? m_op1 & ~sign_bit : m_op1;
    store_second(*this, r);
    m_ov = 0;
    m_cy = 0;
    m_s = (r & sign_bit) != 0;
    m_z = as_float(r) == 0.0f;
    return length(*this);
}

uint32_t v60::op_sclf_s()
{
    read_first(*this, size_half);
    locate_second(*this);
    const int count = int16_t(uint16_t(m_op1));
    const uint32_t r = as_bits(scale(as_float(load_second(*this)), count));
    store_second(*this, r);
    pattern_flags(*this, r);
    return length(*this);
}

uint32_t v60::op_addf_s()
{
    return arithmetic(*this, [](float b, float a) { return b + a; });
}

uint32_t v60::op_subf_s()
{
    return arithmetic(*this, [](float b, float a) { return b - a; });
}

uint32_t v60::op_mulf_s()
{
    return arithmetic(*this, [](float b, float a) { return b * a; });
}

uint32_t v60::op_divf_s()
{
    return arithmetic(*this, [](float b, float a) { return b / a; });
}

// ---------------------------------------------------------------------------
// group 5F

uint32_t v60::op_cvt_ws()
{
    read_first(*this, size_word);
    const float f = float(int32_t(m_op1));
    const uint32_t r = as_bits(f);
    write_second(*this, r);
    m_ov = 0;
    m_cy = f < 0.0f;
    m_s = (r & sign_bit) != 0;
    m_z = f == 0.0f;
    return length(*this);
}

// OV reports a result whose sign differs from the rounded value's: the value
// did not fit a signed word. CY keeps its value.
uint32_t v60::op_cvt_sw()
{
    read_first(*this, size_word);
    const float rounded = round_integral(as_float(m_op1), m_regs[R::TKCW]);
    const uint32_t r = to_word(rounded);
    const bool negative = (r & sign_bit) != 0;
    m_s = negative;
    m_ov = (negative && rounded >= 0.0f) || (!negative && rounded <= -1.0f);
    m_z = r == 0;
    write_second(*this, r);
    return length(*this);
}
