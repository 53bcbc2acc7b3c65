// Integer arithmetic and logic: add, subtract, compare, logic, multiply,
// divide, remainder, shifts, rotates and the single-bit instructions.
//
// Nearly all of them share one shape: operand 1 is a value, operand 2 is
// taken by address and changed in place. A register destination changes
// only its low byte or halfword for the .B and .H forms; a memory
// destination is read and then written back at the same address, even when
// the value does not change. The handlers store 0 or 1 in the flag bytes; a
// flag that an instruction does not name keeps its byte.

#include "core/v60/format12.h"
#include "core/v60/operand_access.h"

namespace {

using v60_format::length;

using B = v60_operand::width<0>;
using H = v60_operand::width<1>;
using W = v60_operand::width<2>;

// ---------------------------------------------------------------------------
// read-modify-write destination: operand 2, taken by address

template <class Sz>
inline uint32_t read_dest(v60& c)
{
    return v60_operand::read<Sz::code>(c, c.m_op2, c.m_flag2);
}

template <class Sz>
inline void write_dest(v60& c, uint32_t r)
{
    v60_operand::write<Sz::code>(c, c.m_op2, c.m_flag2, r);
}

// The two flags that nearly every result sets.
template <class Sz>
inline void set_sz(v60& c, uint32_t r)
{
    c.m_s = (r & Sz::top) != 0;
    c.m_z = (r & Sz::mask) == 0;
}

// ---------------------------------------------------------------------------
// add, subtract, compare

// b + a + carry in. CY is the carry out of the top bit; OV is signed
// overflow: both inputs of one sign, the result of the other.
template <class Sz>
inline uint32_t add_flags(v60& c, uint32_t b, uint32_t a, uint32_t carry)
{
    const uint64_t wide = uint64_t(b) + a + carry;
    const uint32_t r = uint32_t(wide) & Sz::mask;
    c.m_cy = (wide >> Sz::bits) != 0;
    c.m_ov = (((a ^ r) & (b ^ r)) & Sz::top) != 0;
    set_sz<Sz>(c, r);
    return r;
}

// b - a - borrow in. CY is the borrow; OV is signed overflow: inputs of
// different signs and a result whose sign differs from b's.
template <class Sz>
inline uint32_t sub_flags(v60& c, uint32_t b, uint32_t a, uint32_t borrow)
{
    const uint32_t r = (b - a - borrow) & Sz::mask;
    c.m_cy = uint64_t(a) + borrow > b;
    c.m_ov = (((b ^ a) & (b ^ r)) & Sz::top) != 0;
    set_sz<Sz>(c, r);
    return r;
}

// ADD and SUB; the ADDC and SUBC forms take CY in as the carry or borrow.
template <class Sz, bool WithCarry>
inline uint32_t add(v60& c)
{
    c.decode_operands(&v60::read_operand, Sz::code, &v60::operand_address, Sz::code);
    write_dest<Sz>(c, add_flags<Sz>(c, read_dest<Sz>(c), c.m_op1, WithCarry && c.m_cy != 0));
    return length(c);
}

template <class Sz, bool WithBorrow>
inline uint32_t sub(v60& c)
{
    c.decode_operands(&v60::read_operand, Sz::code, &v60::operand_address, Sz::code);
    write_dest<Sz>(c, sub_flags<Sz>(c, read_dest<Sz>(c), c.m_op1, WithBorrow && c.m_cy != 0));
    return length(c);
}

// CMP only reads operand 2 and computes operand 2 - operand 1.
template <class Sz>
inline uint32_t cmp(v60& c)
{
    c.decode_operands(&v60::read_operand, Sz::code, &v60::read_operand, Sz::code);
    sub_flags<Sz>(c, c.m_op2, c.m_op1, 0);
    return length(c);
}

// ---------------------------------------------------------------------------
// logic

struct op_and {
    static uint32_t apply(uint32_t b, uint32_t a) { return b & a; }
};
struct op_or {
    static uint32_t apply(uint32_t b, uint32_t a) { return b | a; }
};
struct op_xor {
    static uint32_t apply(uint32_t b, uint32_t a) { return b ^ a; }
};

template <class Sz, class Op>
inline uint32_t logic(v60& c)
{
    c.decode_operands(&v60::read_operand, Sz::code, &v60::operand_address, Sz::code);
    const uint32_t r = Op::apply(read_dest<Sz>(c), c.m_op1) & Sz::mask;
    c.m_ov = 0;
    set_sz<Sz>(c, r);
    write_dest<Sz>(c, r);
    return length(c);
}

// NOT and NEG read operand 1 and write operand 2, which they never read.
template <class Sz>
inline uint32_t write_result(v60& c, uint32_t r)
{
    v60_operand::set_write_value<Sz::code>(c, r);
    c.write_second_operand(Sz::code);
    return length(c);
}

template <class Sz>
inline uint32_t op_not(v60& c)
{
    c.decode_first_operand(&v60::read_operand, Sz::code);
    const uint32_t r = ~c.m_op1 & Sz::mask;
    c.m_ov = 0;
    set_sz<Sz>(c, r);
    return write_result<Sz>(c, r);
}

template <class Sz>
inline uint32_t op_neg(v60& c)
{
    c.decode_first_operand(&v60::read_operand, Sz::code);
    const uint32_t a = c.m_op1 & Sz::mask;
    const uint32_t r = (0u - a) & Sz::mask;
    c.m_cy = a != 0;
    c.m_ov = a == Sz::top;
    c.m_s = (r & Sz::top) != 0;
    c.m_z = a == 0;
    return write_result<Sz>(c, r);
}

// ---------------------------------------------------------------------------
// multiply

// MUL's OV takes the upper half of the double-width product as an unsigned
// number: any negative product sets it, and so does any product of 2^N or
// more, while a positive product from 2^(N-1) to 2^N - 1 leaves it clear.
// That is the chip's rule, not a test of the signed range.
template <class Sz>
inline uint32_t mul(v60& c)
{
    c.decode_operands(&v60::read_operand, Sz::code, &v60::operand_address, Sz::code);
    const int64_t p = int64_t(Sz::sext(c.m_op1)) * Sz::sext(read_dest<Sz>(c));
    const uint32_t r = uint32_t(p) & Sz::mask;
    uint64_t upper;
    if constexpr (Sz::bits == 32)
        upper = uint64_t(p) >> 32;
    else
        upper = (uint64_t(p) >> Sz::bits) & Sz::mask;
    c.m_ov = upper != 0;
    set_sz<Sz>(c, r);
    write_dest<Sz>(c, r);
    return length(c);
}

template <class Sz>
inline uint32_t mulu(v60& c)
{
    c.decode_operands(&v60::read_operand, Sz::code, &v60::operand_address, Sz::code);
    const uint64_t p = uint64_t(c.m_op1 & Sz::mask) * read_dest<Sz>(c);
    const uint32_t r = uint32_t(p) & Sz::mask;
    c.m_ov = (p >> Sz::bits) != 0;
    set_sz<Sz>(c, r);
    write_dest<Sz>(c, r);
    return length(c);
}

// The 64-bit operand of MULX and DIVX is a register pair or two words in
// memory (see v60_operand::pair).

template <bool Signed>
inline uint32_t mulx(v60& c)
{
    c.decode_operands(&v60::read_operand, 2, &v60::operand_address, 3);
    const uint32_t b = v60_operand::read<2>(c, c.m_op2, c.m_flag2);
    uint64_t p;
    if constexpr (Signed)
        p = uint64_t(int64_t(int32_t(c.m_op1)) * int32_t(b));
    else
        p = uint64_t(c.m_op1) * b;
    v60_operand::write_pair(c, c.m_op2, c.m_flag2, {uint32_t(p), uint32_t(p >> 32)});
    c.m_s = (p >> 63) != 0;
    c.m_z = p == 0;
    return length(c);
}

// ---------------------------------------------------------------------------
// divide and remainder
//
// Operand 1 is the divisor, operand 2 the dividend and the destination. A
// zero divisor is no error on this chip: the dividend is written back
// unchanged, OV = 0, S and Z describe it.

enum class div_kind { div, divu, rem, remu };

template <class Sz, div_kind K>
inline uint32_t divide(v60& c)
{
    c.decode_operands(&v60::read_operand, Sz::code, &v60::operand_address, Sz::code);
    const uint32_t a = c.m_op1 & Sz::mask;
    const uint32_t b = read_dest<Sz>(c);
    uint32_t r = b;
    c.m_ov = 0;
    if (a != 0) {
        const int32_t sa = Sz::sext(a), sb = Sz::sext(b);
        if constexpr (K == div_kind::div) {
            // The one quotient that does not fit: the most negative value by
            // -1 leaves the destination as it was and reports OV.
            if (b == Sz::top && sa == -1)
                c.m_ov = 1;
            else
                r = uint32_t(sb / sa) & Sz::mask;
        } else if constexpr (K == div_kind::divu) {
            r = b / a;
        } else if constexpr (K == div_kind::rem) {
            // At 32 bits after sign extension, so -2^(N-1) rem -1 is 0 for
            // every size.
            r = sa == -1 ? 0 : uint32_t(sb % sa) & Sz::mask;
        } else {
            r = b % a;
        }
    }
    set_sz<Sz>(c, r);
    write_dest<Sz>(c, r);
    return length(c);
}

// 64 by 32 bits: quotient to the low word, remainder to the high word. A
// quotient that does not fit is cut to its low 32 bits without a flag.
// With a zero divisor both words are written back as they were, like the
// other divides keep their dividend; DIVX of -2^63 by -1 follows the cut
// rule: quotient 2^63, low word 0, remainder 0. S and Z describe the low
// word as stored; OV and CY are not touched.
template <bool Signed>
inline uint32_t divx(v60& c)
{
    c.decode_operands(&v60::read_operand, 2, &v60::operand_address, 3);
    const auto [lo, hi] = v60_operand::read_pair(c, c.m_op2, c.m_flag2);
    const uint64_t d = uint64_t(hi) << 32 | lo;
    uint32_t q = lo, rem = hi;
    if (c.m_op1 != 0) {
        if constexpr (Signed) {
            const int64_t sd = int64_t(d);
            const int64_t sa = int32_t(c.m_op1);
            if (sa == -1) {
                q = uint32_t(0 - d);
                rem = 0;
            } else {
                q = uint32_t(uint64_t(sd / sa));
                rem = uint32_t(uint64_t(sd % sa));
            }
        } else {
            q = uint32_t(d / c.m_op1);
            rem = uint32_t(d % c.m_op1);
        }
    }
    v60_operand::write_pair(c, c.m_op2, c.m_flag2, {q, rem});
    c.m_s = (q >> 31) != 0;
    c.m_z = q == 0;
    return length(c);
}

// ---------------------------------------------------------------------------
// shifts and rotates
//
// Operand 1 is a signed byte count: positive shifts or rotates left,
// negative right, by n = |count| places.

inline uint32_t bit_of(uint32_t v, int i)
{
    return (v >> i) & 1;
}

template <class Sz>
inline int shift_count(v60& c)
{
    c.decode_operands(&v60::read_operand, 0, &v60::operand_address, Sz::code);
    return int8_t(c.m_op1);
}

template <class Sz>
inline uint32_t shl(v60& c)
{
    const int count = shift_count<Sz>(c);
    const uint32_t v = read_dest<Sz>(c);
    uint32_t r = v;
    c.m_cy = 0;
    c.m_ov = 0;
    if (count > 0) {
        const int n = count;
        r = n >= Sz::bits ? 0 : (v << n) & Sz::mask;
        c.m_cy = n <= Sz::bits ? bit_of(v, Sz::bits - n) : 0;
    } else if (count < 0) {
        const int n = -count;
        r = n >= Sz::bits ? 0 : v >> n;
        c.m_cy = n <= Sz::bits ? bit_of(v, n - 1) : 0;
    }
    set_sz<Sz>(c, r);
    write_dest<Sz>(c, r);
    return length(c);
}

template <class Sz>
inline uint32_t sha(v60& c)
{
    const int count = shift_count<Sz>(c);
    const uint32_t v = read_dest<Sz>(c);
    uint32_t r = v;
    c.m_cy = 0;
    c.m_ov = 0;
    if (count > 0) {
        const int n = count;
        r = n >= Sz::bits ? 0 : (v << n) & Sz::mask;
        c.m_cy = n <= Sz::bits ? bit_of(v, Sz::bits - n) : 0;
        // OV when the bits shifted out (the top n of v, its sign among them)
        // are not all copies of the sign; the new top bit is not examined.
        // Past N places every bit is shifted out, as at N.
        const int k = n < Sz::bits ? n : Sz::bits;
        const uint32_t out_mask = (k == 32 ? 0xFFFFFFFFu : ((1u << k) - 1)) << (Sz::bits - k);
        const uint32_t out = v & out_mask;
        c.m_ov = (v & Sz::top) ? out != out_mask : out != 0;
    } else if (count < 0) {
        const int n = -count;
        const int32_t sv = Sz::sext(v);
        r = uint32_t(sv >> (n >= Sz::bits ? Sz::bits - 1 : n)) & Sz::mask;
        c.m_cy = n <= Sz::bits ? bit_of(v, n - 1) : 0;
    }
    set_sz<Sz>(c, r);
    write_dest<Sz>(c, r);
    return length(c);
}

template <class Sz>
inline uint32_t rotate_left(uint32_t v, int n)
{
    if (n == 0)
        return v;
    return ((v << n) | (v >> (Sz::bits - n))) & Sz::mask;
}

template <class Sz>
inline uint32_t rot(v60& c)
{
    const int count = shift_count<Sz>(c);
    const uint32_t v = read_dest<Sz>(c);
    uint32_t r = v;
    c.m_cy = 0;
    c.m_ov = 0;
    if (count > 0) {
        r = rotate_left<Sz>(v, count % Sz::bits);
        c.m_cy = r & 1;
    } else if (count < 0) {
        r = rotate_left<Sz>(v, (Sz::bits - (-count) % Sz::bits) % Sz::bits);
        c.m_cy = (r & Sz::top) != 0;
    }
    set_sz<Sz>(c, r);
    write_dest<Sz>(c, r);
    return length(c);
}

// ROTC rotates through the N + 1 bits of operand and CY, one place per
// step. A count of -128 rotates 128 places to the right like any other
// negative count.
template <class Sz>
inline uint32_t rotc(v60& c)
{
    const int count = shift_count<Sz>(c);
    c.normalize_flags();
    uint32_t v = read_dest<Sz>(c);
    if (count == 0) {
        c.m_cy = 0;
    } else if (count > 0) {
        for (int i = 0; i < count; ++i) {
            const uint32_t out = (v & Sz::top) != 0;
            v = ((v << 1) | c.m_cy) & Sz::mask;
            c.m_cy = uint8_t(out);
        }
    } else {
        for (int i = 0; i < -count; ++i) {
            const uint32_t out = v & 1;
            v = (v >> 1) | (c.m_cy ? Sz::top : 0);
            c.m_cy = uint8_t(out);
        }
    }
    c.m_ov = 0;
    set_sz<Sz>(c, v);
    write_dest<Sz>(c, v);
    return length(c);
}

// ---------------------------------------------------------------------------
// single-bit instructions: bit (operand 1 AND 31) of a whole word

constexpr uint32_t bit_number_mask = 31;

enum class bit_op { set, clear, invert };

template <bit_op Op>
inline uint32_t bit_modify(v60& c)
{
    c.decode_operands(&v60::read_operand, 2, &v60::operand_address, 2);
    const uint32_t bit = 1u << (c.m_op1 & bit_number_mask);
    const uint32_t old = read_dest<W>(c);
    uint32_t r;
    if constexpr (Op == bit_op::set)
        r = old | bit;
    else if constexpr (Op == bit_op::clear)
        r = old & ~bit;
    else
        r = old ^ bit;
    c.m_cy = (old & bit) != 0;
    c.m_z = (old & bit) == 0;
    write_dest<W>(c, r);
    return length(c);
}

}  // namespace

uint32_t v60::op_add_b() { return add<B, false>(*this); }
uint32_t v60::op_add_h() { return add<H, false>(*this); }
uint32_t v60::op_add_w() { return add<W, false>(*this); }
uint32_t v60::op_addc_b() { return add<B, true>(*this); }
uint32_t v60::op_addc_h() { return add<H, true>(*this); }
uint32_t v60::op_addc_w() { return add<W, true>(*this); }
uint32_t v60::op_sub_b() { return sub<B, false>(*this); }
uint32_t v60::op_sub_h() { return sub<H, false>(*this); }
uint32_t v60::op_sub_w() { return sub<W, false>(*this); }
uint32_t v60::op_subc_b() { return sub<B, true>(*this); }
uint32_t v60::op_subc_h() { return sub<H, true>(*this); }
uint32_t v60::op_subc_w() { return sub<W, true>(*this); }
uint32_t v60::op_cmp_b() { return cmp<B>(*this); }
uint32_t v60::op_cmp_h() { return cmp<H>(*this); }
uint32_t v60::op_cmp_w() { return cmp<W>(*this); }

uint32_t v60::op_and_b() { return logic<B, op_and>(*this); }
uint32_t v60::op_and_h() { return logic<H, op_and>(*this); }
uint32_t v60::op_and_w() { return logic<W, op_and>(*this); }
uint32_t v60::op_or_b() { return logic<B, op_or>(*this); }
uint32_t v60::op_or_h() { return logic<H, op_or>(*this); }
uint32_t v60::op_or_w() { return logic<W, op_or>(*this); }
uint32_t v60::op_xor_b() { return logic<B, op_xor>(*this); }
uint32_t v60::op_xor_h() { return logic<H, op_xor>(*this); }
uint32_t v60::op_xor_w() { return logic<W, op_xor>(*this); }
uint32_t v60::op_not_b() { return op_not<B>(*this); }
uint32_t v60::op_not_h() { return op_not<H>(*this); }
uint32_t v60::op_not_w() { return op_not<W>(*this); }
uint32_t v60::op_neg_b() { return op_neg<B>(*this); }
uint32_t v60::op_neg_h() { return op_neg<H>(*this); }
uint32_t v60::op_neg_w() { return op_neg<W>(*this); }

uint32_t v60::op_mul_b() { return mul<B>(*this); }
uint32_t v60::op_mul_h() { return mul<H>(*this); }
uint32_t v60::op_mul_w() { return mul<W>(*this); }
uint32_t v60::op_mulu_b() { return mulu<B>(*this); }
uint32_t v60::op_mulu_h() { return mulu<H>(*this); }
uint32_t v60::op_mulu_w() { return mulu<W>(*this); }
uint32_t v60::op_mulx() { return mulx<true>(*this); }
uint32_t v60::op_mulux() { return mulx<false>(*this); }

uint32_t v60::op_div_b() { return divide<B, div_kind::div>(*this); }
uint32_t v60::op_div_h() { return divide<H, div_kind::div>(*this); }
uint32_t v60::op_div_w() { return divide<W, div_kind::div>(*this); }
uint32_t v60::op_divu_b() { return divide<B, div_kind::divu>(*this); }
uint32_t v60::op_divu_h() { return divide<H, div_kind::divu>(*this); }
uint32_t v60::op_divu_w() { return divide<W, div_kind::divu>(*this); }
uint32_t v60::op_rem_b() { return divide<B, div_kind::rem>(*this); }
uint32_t v60::op_rem_h() { return divide<H, div_kind::rem>(*this); }
uint32_t v60::op_rem_w() { return divide<W, div_kind::rem>(*this); }
uint32_t v60::op_remu_b() { return divide<B, div_kind::remu>(*this); }
uint32_t v60::op_remu_h() { return divide<H, div_kind::remu>(*this); }
uint32_t v60::op_remu_w() { return divide<W, div_kind::remu>(*this); }
uint32_t v60::op_divx() { return divx<true>(*this); }
uint32_t v60::op_divux() { return divx<false>(*this); }

uint32_t v60::op_shl_b() { return shl<B>(*this); }
uint32_t v60::op_shl_h() { return shl<H>(*this); }
uint32_t v60::op_shl_w() { return shl<W>(*this); }
uint32_t v60::op_sha_b() { return sha<B>(*this); }
uint32_t v60::op_sha_h() { return sha<H>(*this); }
uint32_t v60::op_sha_w() { return sha<W>(*this); }
uint32_t v60::op_rot_b() { return rot<B>(*this); }
uint32_t v60::op_rot_h() { return rot<H>(*this); }
uint32_t v60::op_rot_w() { return rot<W>(*this); }
uint32_t v60::op_rotc_b() { return rotc<B>(*this); }
uint32_t v60::op_rotc_h() { return rotc<H>(*this); }
uint32_t v60::op_rotc_w() { return rotc<W>(*this); }

// TEST1 only reads its word, so both operands go through the value decoder.
uint32_t v60::op_test1()
{
    decode_operands(&v60::read_operand, 2, &v60::read_operand, 2);
    const uint32_t bit = (m_op2 >> (m_op1 & bit_number_mask)) & 1;
    m_cy = uint8_t(bit);
    m_z = bit == 0;
    return length(*this);
}

uint32_t v60::op_set1() { return bit_modify<bit_op::set>(*this); }
uint32_t v60::op_clr1() { return bit_modify<bit_op::clear>(*this); }
uint32_t v60::op_not1() { return bit_modify<bit_op::invert>(*this); }
