// BTST BCHG BCLR BSET, with the bit number in a data register (dynamic) or
// in an extension word (static). On a data register they work on all 32
// bits (number modulo 32); on memory on one byte (number modulo 8). Z takes
// the inverse of the bit's old value.

#include "core/m68k/decode.h"
#include "core/m68k/ea.h"

namespace m68k::detail {
namespace {

enum class bit_op { tst, chg, clr, set };

template <bit_op O>
inline uint32_t apply(uint32_t v, uint32_t bit)
{
    if constexpr (O == bit_op::chg)
        return v ^ bit;
    else if constexpr (O == bit_op::clr)
        return v & ~bit;
    else if constexpr (O == bit_op::set)
        return v | bit;
    else
        return v;
}

// Register form times; the chip takes two cycles more for bits 16-31 of a
// register, which is why the published figures are maxima.
template <bit_op O, bool is_static>
constexpr int register_time()
{
    if constexpr (O == bit_op::tst)
        return is_static ? timing::btst_imm_dn : timing::btst_dyn_dn;
    else if constexpr (O == bit_op::clr)
        return is_static ? timing::bclr_imm_dn : timing::bclr_dyn_dn;
    else
        return is_static ? timing::bchg_bset_imm_dn : timing::bchg_bset_dyn_dn;
}

template <bit_op O, bool is_static>
struct bit {
    template <int S, int M>
    struct f {
        static void run(state& c, uint16_t op)
        {
            const uint32_t number = is_static ? fetch16(c) : c.d((op >> 9) & 7);
            if constexpr (M == ea_dn) {
                const uint32_t n = number & 31;
                const uint32_t mask = 1u << n;
                uint32_t& dn = c.d(op & 7);
                c.flag_z = (dn & mask) == 0;
                dn = apply<O>(dn, mask);
                c.remaining -= register_time<O, is_static>();
                if (O != bit_op::tst && n >= 16)
                    c.remaining -= timing::bit_high_word_extra;
            } else {
                const uint32_t mask = 1u << (number & 7);
                operand<M, 1> dst;
                dst.resolve(c, op & 7);
                const uint32_t v = dst.read(c);
                c.flag_z = (v & mask) == 0;
                if constexpr (O != bit_op::tst) {
                    dst.write(c, apply<O>(v, mask));
                    c.remaining -= is_static ? timing::bit_imm_mem : timing::bit_dyn_mem;
                } else {
                    c.remaining -= is_static ? timing::btst_imm_mem : timing::btst_dyn_mem;
                }
            }
        }
    };
};

template <bool is_static>
handler by_type(uint16_t op)
{
    switch ((op >> 6) & 3) {
    // BTST reads only, so it also takes the PC-relative modes; the dynamic
    // form even an immediate.
    case 0: return pick<bit<bit_op::tst, is_static>::template f, 1>(op, is_static ? ea_data & ~ea_bit(ea_imm) : ea_data);
    case 1: return pick<bit<bit_op::chg, is_static>::template f, 1>(op, ea_data_alterable);
    case 2: return pick<bit<bit_op::clr, is_static>::template f, 1>(op, ea_data_alterable);
    default: return pick<bit<bit_op::set, is_static>::template f, 1>(op, ea_data_alterable);
    }
}

}  // namespace

handler decode_bit(uint16_t op)
{
    if ((op >> 12) != 0)
        return nullptr;
    if (op & 0x0100)
        return ((op >> 3) & 7) == 1 ? nullptr : by_type<false>(op);  // mode 1 is MOVEP
    if ((op & 0x0F00) == 0x0800)
        return by_type<true>(op);
    return nullptr;
}

}  // namespace m68k::detail
