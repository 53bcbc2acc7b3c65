// MOVEM (several registers to or from memory) and MOVEP (a register to or
// from every other byte, for 8-bit peripherals on one half of the bus).

#include "core/m68k/decode.h"
#include "core/m68k/ea.h"

namespace m68k::detail {
namespace {

// The register mask word comes before the operand's extension words. In
// memory the registers lie in the order D0-D7, A0-A7 from low addresses up;
// for -(An) the mask is reversed (bit 0 = A7) and the registers are stored
// from A7 down. Words loaded into registers are sign-extended to 32 bits,
// address and data registers alike. With (An)+ the final address is written
// back last, so a loaded An is replaced by it; with -(An) a stored An is its
// value before the instruction.
template <bool to_regs>
struct movem {
    template <int S, int M>
    struct f {
        static void run(state& c, uint16_t op)
        {
            const uint16_t mask = fetch16(c);
            const unsigned reg = op & 7;
            int moved = 0;
            if constexpr (to_regs) {
                uint32_t addr = M == ea_postinc ? c.a(reg) : ea_address<M, S>(c, reg);
                for (unsigned i = 0; i < 16; ++i) {
                    if (mask & (1u << i)) {
                        c.r[i] = uint32_t(sign_extend<S>(read<S, ea_is_pc_relative<M>>(c, addr)));
                        addr += S;
                        ++moved;
                    }
                }
                // The chip reads one more word past the last register (its
                // time is in the base figure); a device there sees the read.
                (void)read<2, ea_is_pc_relative<M>>(c, addr);
                if constexpr (M == ea_postinc)
                    c.a(reg) = addr;
                c.remaining -= timing::movem_to_regs_by_mode[M];
            } else if constexpr (M == ea_predec) {
                uint32_t addr = c.a(reg);
                for (unsigned i = 0; i < 16; ++i) {
                    if (mask & (1u << i)) {
                        addr -= S;
                        write<S>(c, addr, c.r[15 - i]);
                        ++moved;
                    }
                }
                c.a(reg) = addr;
                c.remaining -= timing::movem_to_mem_by_mode[M];
            } else {
                uint32_t addr = ea_address<M, S>(c, reg);
                for (unsigned i = 0; i < 16; ++i) {
                    if (mask & (1u << i)) {
                        write<S>(c, addr, c.r[i]);
                        addr += S;
                        ++moved;
                    }
                }
                c.remaining -= timing::movem_to_mem_by_mode[M];
            }
            c.remaining -= moved * (S == 4 ? timing::movem_per_long : timing::movem_per_word);
        }
    };
};

// MOVEP: the high byte goes to the lowest address, then every second byte.
template <bool to_memory, int S>
void movep(state& c, uint16_t op)
{
    uint32_t addr = c.a(op & 7) + uint32_t(int32_t(int16_t(fetch16(c))));
    uint32_t& dn = c.d((op >> 9) & 7);
    if constexpr (to_memory) {
        for (int shift = S * 8 - 8; shift >= 0; shift -= 8, addr += 2)
            write<1>(c, addr, dn >> shift);
    } else {
        uint32_t v = 0;
        for (int i = 0; i < S; ++i, addr += 2)
            v = v << 8 | read<1>(c, addr);
        set_low<S>(dn, v);
    }
    c.remaining -= S == 4 ? timing::movep_l : timing::movep_w;
}

}  // namespace

handler decode_movem(uint16_t op)
{
    if ((op & 0xF138) == 0x0108) {
        switch ((op >> 6) & 3) {
        case 0: return movep<false, 2>;
        case 1: return movep<false, 4>;
        case 2: return movep<true, 2>;
        default: return movep<true, 4>;
        }
    }
    if ((op & 0xFB80) == 0x4880) {
        if (((op >> 3) & 7) == 0)
            return nullptr;  // EXT
        const bool is_long = op & 0x40;
        if (op & 0x0400) {
            const uint32_t allowed = ea_control | ea_bit(ea_postinc);
            return is_long ? pick<movem<true>::template f, 4>(op, allowed) : pick<movem<true>::template f, 2>(op, allowed);
        }
        const uint32_t allowed = ea_control_alterable | ea_bit(ea_predec);
        return is_long ? pick<movem<false>::template f, 4>(op, allowed) : pick<movem<false>::template f, 2>(op, allowed);
    }
    return nullptr;
}

}  // namespace m68k::detail
