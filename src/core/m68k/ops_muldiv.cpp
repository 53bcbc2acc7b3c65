// MULU MULS DIVU DIVS: 16 x 16 -> 32 multiply and 32 / 16 divide. Their
// times depend on the operands; the counts below follow the chip's shift
// and add / subtract algorithms and stay within the published maxima
// (70 for the multiplies, 140 and 158 for the divides).

#include "core/m68k/decode.h"
#include "core/m68k/ea.h"

#include <bit>

namespace m68k::detail {

// Multiply: 38 + 2 per one bit of the source (MULU), or per change between
// neighbouring bits of the source with a zero appended below it (MULS).
int mulu_cycles(uint16_t src)
{
    return timing::mul_base + 2 * std::popcount(unsigned(src));
}

int muls_cycles(uint16_t src)
{
    const uint32_t x = uint32_t(src) << 1;
    return timing::mul_base + 2 * std::popcount((x ^ (x >> 1)) & 0xFFFFu);
}

// Unsigned divide: a quick overflow check, else 15 steps of a restoring
// division where a step without a carry out costs one or two more
// microcycles (of two clocks).
int divu_cycles(uint32_t dividend, uint16_t divisor)
{
    if ((dividend >> 16) >= divisor)
        return timing::divu_overflow;
    const uint32_t hdivisor = uint32_t(divisor) << 16;
    int micro = 38;
    for (int i = 0; i < 15; ++i) {
        const uint32_t before = dividend;
        dividend <<= 1;
        if (before & 0x80000000u) {
            dividend -= hdivisor;
        } else {
            micro += 2;
            if (dividend >= hdivisor) {
                dividend -= hdivisor;
                --micro;
            }
        }
    }
    return micro * 2;
}

// Signed divide: sign handling around an unsigned division on the absolute
// values, one more microcycle for each zero among the top 15 bits of the
// absolute quotient.
int divs_cycles(int32_t dividend, int16_t divisor)
{
    int micro = 6;
    if (dividend < 0)
        ++micro;
    const uint32_t abs_dividend = dividend < 0 ? 0u - uint32_t(dividend) : uint32_t(dividend);
    const uint32_t abs_divisor = divisor < 0 ? 0u - uint32_t(int32_t(divisor)) : uint32_t(divisor);
    if ((abs_dividend >> 16) >= abs_divisor)
        return (micro + 2) * 2;
    uint32_t quotient = abs_dividend / abs_divisor;
    micro += 55;
    if (divisor >= 0)
        micro += dividend >= 0 ? -1 : 1;
    for (int i = 0; i < 15; ++i) {
        if (!(quotient & 0x8000))
            ++micro;
        quotient <<= 1;
    }
    return micro * 2;
}

namespace {

template <bool is_signed>
struct mul {
    template <int S, int M>
    struct f {
        static void run(state& c, uint16_t op)
        {
            operand<M, 2> src;
            src.resolve(c, op & 7);
            const uint16_t s = uint16_t(src.read(c));
            uint32_t& dn = c.d((op >> 9) & 7);
            uint32_t res;
            if constexpr (is_signed) {
                res = uint32_t(int32_t(int16_t(s)) * int32_t(int16_t(dn)));
                c.remaining -= muls_cycles(s);
            } else {
                res = uint32_t(s) * uint32_t(uint16_t(dn));
                c.remaining -= mulu_cycles(s);
            }
            dn = res;
            set_logic_flags<4>(c, res);
        }
    };
};

// On overflow the register stays as it was and V is set. N and Z are left
// undefined by the manuals; the chip sets N and clears Z at the overflow
// check, which is what this does.
inline void divide_overflow(state& c)
{
    c.flag_v = 1;
    c.flag_c = 0;
    c.flag_n = 1;
    c.flag_z = 0;
}

// Division by zero clears C and traps; the return address is the next
// instruction.
inline void divide_by_zero(state& c)
{
    c.flag_c = 0;
    c.flag_v = 0;
    c.flag_n = 0;
    c.flag_z = 0;
    take_exception(c, vector::zero_divide, c.pc, timing::div_zero_trap);
}

template <bool is_signed>
struct div {
    template <int S, int M>
    struct f {
        static void run(state& c, uint16_t op)
        {
            operand<M, 2> src;
            src.resolve(c, op & 7);
            const uint16_t s = uint16_t(src.read(c));
            if (s == 0) {
                divide_by_zero(c);
                return;
            }
            uint32_t& dn = c.d((op >> 9) & 7);
            if constexpr (is_signed) {
                const int32_t dividend = int32_t(dn);
                const int16_t divisor = int16_t(s);
                c.remaining -= divs_cycles(dividend, divisor);
                const int64_t q = int64_t(dividend) / divisor;
                const int64_t r = int64_t(dividend) % divisor;
                if (q < -32768 || q > 32767) {
                    divide_overflow(c);
                    return;
                }
                dn = uint32_t(r) << 16 | (uint32_t(q) & 0xFFFF);
                set_logic_flags<2>(c, uint32_t(q));
            } else {
                c.remaining -= divu_cycles(dn, s);
                const uint32_t q = dn / s;
                const uint32_t r = dn % s;
                if (q > 0xFFFF) {
                    divide_overflow(c);
                    return;
                }
                dn = r << 16 | q;
                set_logic_flags<2>(c, q);
            }
        }
    };
};

}  // namespace

handler decode_muldiv(uint16_t op)
{
    const unsigned line = op >> 12;
    const unsigned opmode = (op >> 6) & 7;
    if (line == 0x8 && opmode == 3)
        return pick<div<false>::template f, 2>(op, ea_data);
    if (line == 0x8 && opmode == 7)
        return pick<div<true>::template f, 2>(op, ea_data);
    if (line == 0xC && opmode == 3)
        return pick<mul<false>::template f, 2>(op, ea_data);
    if (line == 0xC && opmode == 7)
        return pick<mul<true>::template f, 2>(op, ea_data);
    return nullptr;
}

}  // namespace m68k::detail
