// Shifts and rotates: ASL ASR LSL LSR ROL ROR ROXL ROXR, on a data register
// by 1-8 or by a register count (modulo 64), or on a memory word by one.

#include "core/m68k/decode.h"
#include "core/m68k/ea.h"

namespace m68k::detail {
namespace {

enum class shift_kind { as, ls, rox, ro };

// Shifts v (S bytes) by n (0-63) bits and sets the flags. A count of zero
// clears C (ROXx copies X into C) and leaves X. ASL sets V when the top bit
// changed at any point of the shift; the others clear V.
template <shift_kind K, bool left, int S>
uint32_t shift(state& c, uint32_t v, unsigned n)
{
    constexpr unsigned bits = size_traits<S>::bits;
    constexpr uint32_t mask = size_traits<S>::mask;
    v &= mask;
    uint32_t res = v;
    c.flag_v = 0;
    if (n == 0) {
        c.flag_c = K == shift_kind::rox ? c.flag_x : 0;
        set_nz<S>(c, res);
        return res;
    }
    if constexpr (K == shift_kind::as || K == shift_kind::ls) {
        uint32_t carry;
        if (left) {
            if (n < bits) {
                res = uint32_t(uint64_t(v) << n) & mask;
                carry = (v >> (bits - n)) & 1;
            } else {
                res = 0;
                carry = n == bits ? v & 1 : 0;
            }
            if constexpr (K == shift_kind::as) {
                // The top n+1 bits must all be equal for the sign to survive.
                if (n < bits) {
                    const uint32_t top = uint32_t(uint64_t(mask) << (bits - 1 - n)) & mask;
                    c.flag_v = (v & top) != 0 && (v & top) != top;
                } else {
                    c.flag_v = v != 0;
                }
            }
        } else {
            const bool negative = K == shift_kind::as && sign_bit<S>(v);
            if (n < bits) {
                res = v >> n;
                if (negative)
                    res |= mask & ~(mask >> n);
                carry = (v >> (n - 1)) & 1;
            } else {
                res = negative ? mask : 0;
                carry = K == shift_kind::as ? uint32_t(negative) : (n == bits ? v >> (bits - 1) : 0);
            }
        }
        c.flag_c = c.flag_x = carry;
    } else if constexpr (K == shift_kind::ro) {
        const unsigned r = n % bits;
        if (r)
            res = (left ? (v << r) | (v >> (bits - r)) : (v >> r) | (v << (bits - r))) & mask;
        c.flag_c = left ? res & 1 : sign_bit<S>(res);
    } else {
        // Through X: a rotation of the (bits + 1)-bit value X:v.
        const unsigned r = n % (bits + 1);
        const uint64_t wide = uint64_t(c.flag_x) << bits | v;
        const uint64_t wmask = (uint64_t(1) << (bits + 1)) - 1;
        uint64_t rot = wide;
        if (r) {
            const unsigned rr = left ? r : bits + 1 - r;
            rot = ((wide << rr) | (wide >> (bits + 1 - rr))) & wmask;
        }
        res = uint32_t(rot) & mask;
        c.flag_c = c.flag_x = uint32_t(rot >> bits) & 1;
    }
    set_nz<S>(c, res);
    return res;
}

// Register form: 1110 ccc d ss i tt rrr.
template <shift_kind K, bool left, int S, bool count_in_register>
void shift_register(state& c, uint16_t op)
{
    const unsigned field = (op >> 9) & 7;
    const unsigned n = count_in_register ? c.d(field) & 63 : ((field - 1) & 7) + 1;
    uint32_t& dn = c.d(op & 7);
    set_low<S>(dn, shift<K, left, S>(c, dn, n));
    c.remaining -= (S == 4 ? timing::shift_reg_l : timing::shift_reg_bw) + 2 * int(n);
}

template <shift_kind K, bool left>
struct shift_memory {
    template <int S, int M>
    struct f {
        static void run(state& c, uint16_t op)
        {
            operand<M, 2> dst;
            dst.resolve(c, op & 7);
            const uint32_t v = dst.read(c);
            dst.write(c, shift<K, left, 2>(c, v, 1));
            c.remaining -= timing::shift_mem;
        }
    };
};

template <shift_kind K, bool left, int S>
handler reg_form(bool count_in_register)
{
    return count_in_register ? shift_register<K, left, S, true> : shift_register<K, left, S, false>;
}

template <shift_kind K, bool left>
handler reg_form_sized(unsigned size, bool count_in_register)
{
    switch (size) {
    case 0: return reg_form<K, left, 1>(count_in_register);
    case 1: return reg_form<K, left, 2>(count_in_register);
    default: return reg_form<K, left, 4>(count_in_register);
    }
}

template <shift_kind K>
handler by_direction(uint16_t op)
{
    const bool left = op & 0x0100;
    const unsigned size = (op >> 6) & 3;
    if (size == 3) {
        return left ? pick<shift_memory<K, true>::template f, 2>(op, ea_memory_alterable)
                    : pick<shift_memory<K, false>::template f, 2>(op, ea_memory_alterable);
    }
    const bool count_in_register = op & 0x20;
    return left ? reg_form_sized<K, true>(size, count_in_register) : reg_form_sized<K, false>(size, count_in_register);
}

}  // namespace

handler decode_shift(uint16_t op)
{
    if ((op >> 12) != 0xE)
        return nullptr;
    unsigned kind;
    if (((op >> 6) & 3) == 3) {
        if (op & 0x0800)
            return nullptr;  // the bit-field space of later chips
        kind = (op >> 9) & 3;
    } else {
        kind = (op >> 3) & 3;
    }
    switch (kind) {
    case 0: return by_direction<shift_kind::as>(op);
    case 1: return by_direction<shift_kind::ls>(op);
    case 2: return by_direction<shift_kind::rox>(op);
    default: return by_direction<shift_kind::ro>(op);
    }
}

}  // namespace m68k::detail
