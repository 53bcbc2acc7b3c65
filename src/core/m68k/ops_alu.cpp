// Integer arithmetic and logic: ADD SUB AND OR EOR CMP with their address
// (A), immediate (I), quick (Q), extended (X) and memory (M) forms, and the
// single-operand NEG NEGX NOT CLR TST EXT SWAP EXG.

#include "core/m68k/alu.h"
#include "core/m68k/decode.h"
#include "core/m68k/ea.h"

namespace m68k::detail {
namespace {

// The operation is a template argument throughout, so each handler is compiled for one operation,
// size and addressing mode and `if constexpr` discards the other branches.
enum class alu_op { add, sub, and_, or_, eor, cmp };

// Combines source s with destination d, sets the flags and returns the value for the destination.
// Operands may carry register bits above the operand size, so a caller writing to a register
// merges the result with set_low.
template <alu_op O, int S>
inline uint32_t apply(state& c, uint32_t s, uint32_t d)
{
    if constexpr (O == alu_op::add) {
        return add_with_flags<S>(c, s, d);
    } else if constexpr (O == alu_op::sub) {
        // The source comes first and the destination second: this is d - s, not s - d. NEG relies
        // on the same order.
        return sub_with_flags<S>(c, s, d);
    } else if constexpr (O == alu_op::cmp) {
        // A compare has no result to store. Returning d keeps the signature uniform, and callers
        // that can be built for cmp skip the write themselves.
        compare<S>(c, s, d);
        return d;
    } else {
        const uint32_t res = O == alu_op::and_ ? (s & d) : O == alu_op::or_ ? (s | d) : (s ^ d);
        set_logic_flags<S>(c, res);
        return res;
    }
}

// <ea>,Dn
template <alu_op O>
struct alu_ea_dn {
    template <int S, int M>
    struct f {
        static void run(state& c, uint16_t op)
        {
            operand<M, S> src;
            src.resolve(c, op & 7);
            const uint32_t s = src.read(c);
            uint32_t& dn = c.d((op >> 9) & 7);
            const uint32_t res = apply<O, S>(c, s, dn);
            // set_low replaces only the low S bytes: ADD.B #1 with 0x123456FF in the register
            // leaves 0x12345600. CMP must leave the register alone.
            if constexpr (O != alu_op::cmp)
                set_low<S>(dn, res);
            if constexpr (S != 4)
                c.remaining -= timing::alu_ea_dn_bw;
            else if constexpr (O == alu_op::cmp)
                c.remaining -= timing::cmp_ea_dn_l;
            else if constexpr (M == ea_dn || M == ea_an || M == ea_imm)
                c.remaining -= timing::alu_ea_dn_l_reg_imm;
            else
                c.remaining -= timing::alu_ea_dn_l;
        }
    };
};

// Dn,<ea>: a read-modify-write of memory (or, for EOR, of a data register).
template <alu_op O>
struct alu_dn_ea {
    template <int S, int M>
    struct f {
        static void run(state& c, uint16_t op)
        {
            operand<M, S> dst;
            // The operand is resolved once, then read and written through the same object, so both
            // accesses use one address.
            dst.resolve(c, op & 7);
            const uint32_t d = dst.read(c);
            dst.write(c, apply<O, S>(c, c.d((op >> 9) & 7), d));
            // Only EOR arrives here with a data register; the decoder limits the other operations
            // to memory destinations.
            if constexpr (M == ea_dn)
                c.remaining -= S == 4 ? timing::eor_dn_dn_l : timing::eor_dn_dn_bw;
            else
                c.remaining -= S == 4 ? timing::alu_dn_mem_l : timing::alu_dn_mem_bw;
        }
    };
};

// ADDA, SUBA, CMPA: the source is sign-extended and the whole address
// register takes part; ADDA and SUBA leave the condition codes alone.
template <alu_op O>
struct alu_an {
    template <int S, int M>
    struct f {
        static void run(state& c, uint16_t op)
        {
            operand<M, S> src;
            src.resolve(c, op & 7);
            // A word source is widened before use: ADDA.W with 0x8000 adds 0xFFFF8000, so
            // 0x00010000 becomes 0x00008000.
            const uint32_t s = uint32_t(sign_extend<S>(src.read(c)));
            // The register is used only after the source has been read, so a source that steps the
            // same register counts. ADDA.W (A0)+,A0 with A0 = 0x1000 and the word 0x0010 there
            // gives 0x1002 + 0x0010 = 0x1012.
            uint32_t& an = c.a((op >> 9) & 7);
            // The plain += and -= bypass apply because they must not touch the flags. The compare
            // is long even for CMPA.W, since the source is already widened.
            if constexpr (O == alu_op::add)
                an += s;
            else if constexpr (O == alu_op::sub)
                an -= s;
            else
                compare<4>(c, s, an);
            if constexpr (O == alu_op::cmp)
                c.remaining -= timing::cmpa;
            else if constexpr (S == 2)
                c.remaining -= timing::adda_w;
            else if constexpr (M == ea_dn || M == ea_an || M == ea_imm)
                c.remaining -= timing::alu_ea_dn_l_reg_imm;
            else
                c.remaining -= timing::adda_l;
        }
    };
};

// ORI ANDI SUBI ADDI EORI CMPI #,<ea>: the immediate comes before the
// destination's extension words.
template <alu_op O>
struct alu_imm {
    template <int S, int M>
    struct f {
        static void run(state& c, uint16_t op)
        {
            // A byte immediate still occupies a whole extension word. The mask applies only to the
            // fetch16 branch and drops the unused upper byte: 0x12FF gives 0xFF for a byte
            // operation.
            const uint32_t imm = S == 4 ? fetch32(c) : fetch16(c) & size_traits<S>::mask;
            operand<M, S> dst;
            dst.resolve(c, op & 7);
            const uint32_t d = dst.read(c);
            const uint32_t res = apply<O, S>(c, imm, d);
            // CMPI only reads its destination; a write here would put an extra access on the bus.
            if constexpr (O != alu_op::cmp)
                dst.write(c, res);
            if constexpr (M == ea_dn) {
                if constexpr (S != 4)
                    c.remaining -= timing::imm_dn_bw;
                else if constexpr (O == alu_op::and_ || O == alu_op::cmp)
                    c.remaining -= timing::andi_cmpi_dn_l;
                else
                    c.remaining -= timing::imm_dn_l;
            } else if constexpr (O == alu_op::cmp) {
                // CMPI has its own memory costs because it has no write-back.
                c.remaining -= S == 4 ? timing::cmpi_mem_l : timing::cmpi_mem_bw;
            } else {
                c.remaining -= S == 4 ? timing::imm_mem_l : timing::imm_mem_bw;
            }
        }
    };
};

// ADDQ, SUBQ: data 1-8 in bits 11-9 (0 means 8). On an address register
// the whole register changes and the flags do not.
template <alu_op O>
struct alu_quick {
    template <int S, int M>
    struct f {
        static void run(state& c, uint16_t op)
        {
            // Subtracting 1 before the mask turns field 0 into 7 and then 8, while 1 to 7 come
            // back unchanged. The mask also removes the opcode bits above the field: 0x5040 >> 9
            // is 0x28, minus 1 is 0x27, masked is 7, so the data is 8.
            const uint32_t data = (((op >> 9) - 1) & 7) + 1;
            // Handled apart from apply so that no flags change and the carry crosses the word
            // boundary even in the word form: ADDQ.W #1 on 0x0000FFFF gives 0x00010000.
            if constexpr (M == ea_an) {
                uint32_t& an = c.a(op & 7);
                an = O == alu_op::add ? an + data : an - data;
                c.remaining -= timing::quick_an;
            } else {
                operand<M, S> dst;
                dst.resolve(c, op & 7);
                const uint32_t d = dst.read(c);
                dst.write(c, apply<O, S>(c, data, d));
                if constexpr (M == ea_dn)
                    c.remaining -= S == 4 ? timing::quick_dn_l : timing::quick_dn_bw;
                else
                    c.remaining -= S == 4 ? timing::quick_mem_l : timing::quick_mem_bw;
            }
        }
    };
};

// ADDX, SUBX: Dy,Dx or -(Ay),-(Ax) (the source is fetched first).
template <alu_op O, int S, bool memory>
void alu_extended(state& c, uint16_t op)
{
    const unsigned ry = op & 7, rx = (op >> 9) & 7;
    if constexpr (memory) {
        // Each register is decremented just before its own read, so this also works when rx equals
        // ry: a long -(A0),-(A0) from 0x1008 reads the source at 0x1004, then reads and writes the
        // destination at 0x1000. an_step needs the register number because the 68000 moves A7 by 2
        // for bytes.
        c.a(ry) -= an_step<S>(ry);
        const uint32_t s = read<S>(c, c.a(ry));
        c.a(rx) -= an_step<S>(rx);
        const uint32_t d = read<S>(c, c.a(rx));
        // X from the previous step is the carry or borrow in. Walking down through big-endian
        // memory starts at the least significant part, so repeated instructions handle numbers of
        // any length.
        const uint32_t res = O == alu_op::add ? add_with_flags<S, true>(c, s, d, c.flag_x)
                                              : sub_with_flags<S, true>(c, s, d, c.flag_x);
        write<S>(c, c.a(rx), res);
        c.remaining -= S == 4 ? timing::addx_mem_l : timing::addx_mem_bw;
    } else {
        const uint32_t s = c.d(ry), d = c.d(rx);
        const uint32_t res = O == alu_op::add ? add_with_flags<S, true>(c, s, d, c.flag_x)
                                              : sub_with_flags<S, true>(c, s, d, c.flag_x);
        set_low<S>(c.d(rx), res);
        c.remaining -= S == 4 ? timing::addx_dn_l : timing::addx_dn_bw;
    }
}

// CMPM (Ay)+,(Ax)+
template <int S>
void cmpm(state& c, uint16_t op)
{
    const unsigned ry = op & 7, rx = (op >> 9) & 7;
    // The first increment must precede the second read. With rx equal to ry, a word compare from
    // 0x1000 takes the source at 0x1000 and the destination at 0x1002, and leaves the register at
    // 0x1004.
    const uint32_t s = read<S>(c, c.a(ry));
    c.a(ry) += an_step<S>(ry);
    const uint32_t d = read<S>(c, c.a(rx));
    c.a(rx) += an_step<S>(rx);
    compare<S>(c, s, d);
    c.remaining -= S == 4 ? timing::cmpm_l : timing::cmpm_bw;
}

enum class unary_op { negx, clr, neg, not_ };

// NEGX CLR NEG NOT <ea>. CLR reads its operand before writing it, as the
// chip does (which matters for registers with read side effects).
template <unary_op O>
struct unary {
    template <int S, int M>
    struct f {
        static void run(state& c, uint16_t op)
        {
            operand<M, S> dst;
            dst.resolve(c, op & 7);
            const uint32_t d = dst.read(c);
            uint32_t res;
            if constexpr (O == unary_op::neg) {
                // Negation is 0 - d, so the operand is passed as the source and 0 as the
                // destination: byte 0x01 gives 0xFF with a borrow.
                res = sub_with_flags<S>(c, d, 0);
            } else if constexpr (O == unary_op::negx) {
                // Computes 0 - d - X, which carries a negation on from the less significant part.
                res = sub_with_flags<S, true>(c, d, 0, c.flag_x);
            } else if constexpr (O == unary_op::not_) {
                // For bytes and words the complement also sets bits above the operand, so the
                // flags and the write must both go by S.
                res = ~d;
                set_logic_flags<S>(c, res);
            } else {
                res = 0;
                set_logic_flags<S>(c, res);
            }
            dst.write(c, res);
            if constexpr (M == ea_dn)
                c.remaining -= S == 4 ? timing::unary_dn_l : timing::unary_dn_bw;
            else
                c.remaining -= S == 4 ? timing::unary_mem_l : timing::unary_mem_bw;
        }
    };
};

// Sets the flags from the operand and writes nothing back.
template <int S, int M>
struct tst {
    static void run(state& c, uint16_t op)
    {
        operand<M, S> src;
        src.resolve(c, op & 7);
        set_logic_flags<S>(c, src.read(c));
        c.remaining -= timing::tst;
    }
};

// Copies bit 7 through bits 15-8 and keeps the upper word: 0x12345680 becomes 0x1234FF80. The
// flags describe the low word only.
void ext_w(state& c, uint16_t op)
{
    uint32_t& dn = c.d(op & 7);
    set_low<2>(dn, uint32_t(int32_t(int8_t(dn))));
    set_logic_flags<2>(c, dn);
    c.remaining -= timing::ext;
}

// Copies bit 15 through the upper word: 0x12348000 becomes 0xFFFF8000. The source is a word, so
// extending a byte to a long takes EXT.W first.
void ext_l(state& c, uint16_t op)
{
    uint32_t& dn = c.d(op & 7);
    dn = uint32_t(int32_t(int16_t(dn)));
    set_logic_flags<4>(c, dn);
    c.remaining -= timing::ext;
}

// 0x12345678 becomes 0x56781234. The flags cover all 32 bits of the result, so N is the old bit
// 15.
void swap(state& c, uint16_t op)
{
    uint32_t& dn = c.d(op & 7);
    dn = dn >> 16 | dn << 16;
    set_logic_flags<4>(c, dn);
    c.remaining -= timing::swap;
}

// EXG: opmode 01000 Dx,Dy; 01001 Ax,Ay; 10001 Dx,Ay.
void exg(state& c, uint16_t op)
{
    const unsigned rx = (op >> 9) & 7, ry = op & 7;
    uint32_t* x;
    uint32_t* y;
    // The default stands for 10001 alone, because decode_arith_line passes on just the three EXG
    // patterns. For 0xC189 the field is 0x11, rx is 0 and ry is 1: D0 and A1 are exchanged.
    switch ((op >> 3) & 0x1F) {
    case 0x08: x = &c.d(rx), y = &c.d(ry); break;
    case 0x09: x = &c.a(rx), y = &c.a(ry); break;
    default: x = &c.d(rx), y = &c.a(ry); break;
    }
    std::swap(*x, *y);
    c.remaining -= timing::exg;
}

template <alu_op O>
handler ea_dn(uint16_t op, uint32_t allowed)
{
    return pick_sized<alu_ea_dn<O>::template f>(op, allowed);
}
template <alu_op O>
handler dn_ea(uint16_t op, uint32_t allowed)
{
    return pick_sized<alu_dn_ea<O>::template f>(op, allowed);
}
// Opmodes 3 and 7 both have 11 in the usual size bits, so bit 8 gives the size instead (clear for
// word, set for long) and the size is passed to pick explicitly.
template <alu_op O>
handler an(uint16_t op)
{
    return op & 0x0100 ? pick<alu_an<O>::template f, 4>(op, ea_all) : pick<alu_an<O>::template f, 2>(op, ea_all);
}

template <alu_op O>
handler extended(uint16_t op)
{
    const bool memory = op & 8;
    switch ((op >> 6) & 3) {
    case 0: return memory ? alu_extended<O, 1, true> : alu_extended<O, 1, false>;
    case 1: return memory ? alu_extended<O, 2, true> : alu_extended<O, 2, false>;
    case 2: return memory ? alu_extended<O, 4, true> : alu_extended<O, 4, false>;
    // decode_arith_line does not reach this case: it sends opmode 7 to an() first.
    default: return nullptr;
    }
}

// Lines 8 (OR), 9 (SUB), B (CMP, EOR), C (AND), D (ADD); the multiply,
// divide, BCD and EXG encodings that share these lines are left to their
// own decoders.
handler decode_arith_line(uint16_t op)
{
    const unsigned line = op >> 12;
    const unsigned opmode = (op >> 6) & 7;
    // Opmodes 4 to 6 are the byte, word and long forms with Dn as the source; 7 is the long
    // address register form, or a multiply or divide.
    const bool to_ea = opmode >= 4 && opmode != 7;
    const bool rx_form = (op & 0x0130) == 0x0100;  // bit 8 set, bits 5-4 clear: -X / BCD / CMPM forms
    switch (line) {
    case 0x8:
        if (opmode == 3 || opmode == 7 || rx_form)
            return nullptr;
        // OR and AND cannot take an address register as source, hence ea_data here where ADD, SUB
        // and CMP use ea_all.
        return to_ea ? dn_ea<alu_op::or_>(op, ea_memory_alterable) : ea_dn<alu_op::or_>(op, ea_data);
    case 0xC:
        // EXG also matches rx_form, so it has to be recognised before that test rejects the
        // opcode.
        if ((op & 0x01F8) == 0x0140 || (op & 0x01F8) == 0x0148 || (op & 0x01F8) == 0x0188)
            return exg;
        if (opmode == 3 || opmode == 7 || rx_form)
            return nullptr;
        return to_ea ? dn_ea<alu_op::and_>(op, ea_memory_alterable) : ea_dn<alu_op::and_>(op, ea_data);
    case 0x9:
    case 0xD: {
        const bool add = line == 0xD;
        // This test must come before rx_form: ADDA.L D0,A0 (0xD1C0) has bit 8 set and bits 5-4
        // clear too, and would otherwise be taken for ADDX.
        if (opmode == 3 || opmode == 7)
            return add ? an<alu_op::add>(op) : an<alu_op::sub>(op);
        if (rx_form)
            return add ? extended<alu_op::add>(op) : extended<alu_op::sub>(op);
        if (to_ea)
            return add ? dn_ea<alu_op::add>(op, ea_memory_alterable) : dn_ea<alu_op::sub>(op, ea_memory_alterable);
        return add ? ea_dn<alu_op::add>(op, ea_all) : ea_dn<alu_op::sub>(op, ea_all);
    }
    case 0xB:
        if (opmode == 3 || opmode == 7)
            return an<alu_op::cmp>(op);
        if (to_ea) {
            // EOR cannot write an address register, so mode 1 is free for CMPM. Mode 0 remains EOR
            // Dn,Dn, which is why rx_form is not used on this line.
            if (((op >> 3) & 7) == 1) {  // CMPM
                switch (opmode) {
                case 4: return cmpm<1>;
                case 5: return cmpm<2>;
                default: return cmpm<4>;
                }
            }
            return dn_ea<alu_op::eor>(op, ea_data_alterable);
        }
        return ea_dn<alu_op::cmp>(op, ea_all);
    default:
        return nullptr;
    }
}

}  // namespace

// Maps an opcode to its handler; nullptr means the opcode is not one of the instructions decoded
// here.
handler decode_alu(uint16_t op)
{
    const unsigned line = op >> 12;
    if (line == 0x0) {
        if (op & 0x0100)
            return nullptr;  // bit operations, MOVEP
        // Data-alterable modes exclude the immediate mode, whose encoding the 68000 uses for ORI,
        // ANDI and EORI to CCR and SR.
        const uint32_t allowed = ea_data_alterable;
        switch ((op >> 9) & 7) {
        case 0: return pick_sized<alu_imm<alu_op::or_>::template f>(op, allowed);
        case 1: return pick_sized<alu_imm<alu_op::and_>::template f>(op, allowed);
        case 2: return pick_sized<alu_imm<alu_op::sub>::template f>(op, allowed);
        case 3: return pick_sized<alu_imm<alu_op::add>::template f>(op, allowed);
        case 5: return pick_sized<alu_imm<alu_op::eor>::template f>(op, allowed);
        case 6: return pick_sized<alu_imm<alu_op::cmp>::template f>(op, allowed);
        default: return nullptr;
        }
    }
    if (line == 0x4) {
        if (op == 0x4AFC)
            return nullptr;  // ILLEGAL
        // Size 3 in these rows belongs to other instructions, such as MOVE to and from SR, MOVE to
        // CCR and TAS.
        const unsigned size = (op >> 6) & 3;
        switch (op & 0xFF00) {
        case 0x4000: return size < 3 ? pick_sized<unary<unary_op::negx>::template f>(op, ea_data_alterable) : nullptr;
        case 0x4200: return size < 3 ? pick_sized<unary<unary_op::clr>::template f>(op, ea_data_alterable) : nullptr;
        case 0x4400: return size < 3 ? pick_sized<unary<unary_op::neg>::template f>(op, ea_data_alterable) : nullptr;
        case 0x4600: return size < 3 ? pick_sized<unary<unary_op::not_>::template f>(op, ea_data_alterable) : nullptr;
        case 0x4A00: return size < 3 ? pick_sized<tst>(op, ea_data_alterable) : nullptr;
        default: break;
        }
        // The mask leaves only the register number free, so these three tests accept mode 0 alone;
        // other modes on the same bits encode PEA and MOVEM.
        if ((op & 0xFFF8) == 0x4840)
            return swap;
        if ((op & 0xFFF8) == 0x4880)
            return ext_w;
        if ((op & 0xFFF8) == 0x48C0)
            return ext_l;
        return nullptr;
    }
    if (line == 0x5) {
        if (((op >> 6) & 3) == 3)
            return nullptr;  // Scc, DBcc
        // Byte operations on an address register do not exist (pick_sized
        // drops An for bytes).
        return op & 0x0100 ? pick_sized<alu_quick<alu_op::sub>::template f>(op, ea_alterable)
                           : pick_sized<alu_quick<alu_op::add>::template f>(op, ea_alterable);
    }
    return decode_arith_line(op);
}

}  // namespace m68k::detail
