// Program flow: Bcc BRA BSR DBcc Scc JMP JSR RTS, and LEA PEA, which share
// the control addressing modes with JMP and JSR.

#include "core/m68k/decode.h"
#include "core/m68k/ea.h"

namespace m68k::detail {
namespace {

// Each opcode word is turned into a handler by decode_branch, or into nullptr if it is none of
// these instructions. Condition, displacement form and addressing mode are template arguments, so
// the choice among them is made once at decode time. A handler later runs with the same word,
// takes its register number or short displacement from it, changes the flow through jump, and
// charges its time to c.remaining. Handlers expect c.pc to stand just past the opcode word, and
// any extension words must be fetched before c.pc can serve as a return address.
constexpr unsigned cc_bsr = 1;  // the "false" condition slot of Bcc is BSR

// Displacements count from the address after the opcode word; a zero byte
// displacement means a word displacement follows.
template <unsigned cc, bool word>
void bcc(state& c, uint16_t op)
{
    // Taken before fetch16 moves the pc, so both forms count from the same place. With the opcode
    // at 0x1000 the base is 0x1002: 0x60FE (displacement -2) branches to itself, and a
    // displacement word of 0x0010 leads to 0x1012.
    const uint32_t base = c.pc;
    const uint32_t disp = word ? uint32_t(int32_t(int16_t(fetch16(c)))) : uint32_t(int32_t(int8_t(op)));
    if constexpr (cc == cc_bsr) {
        // By now the pc is past any displacement word, so for an opcode at 0x1000 this pushes
        // 0x1002 in the byte form and 0x1004 in the word form.
        push32(c, c.pc);
        jump(c, base + disp);
        c.remaining -= timing::bsr;
    } else if (condition(c, cc)) {
        jump(c, base + disp);
        c.remaining -= timing::branch_taken;
    } else {
        c.remaining -= word ? timing::bcc_word_not_taken : timing::bcc_byte_not_taken;
    }
}

template <unsigned cc>
void dbcc(state& c, uint16_t op)
{
    const uint32_t base = c.pc;
    const uint32_t disp = uint32_t(int32_t(int16_t(fetch16(c))));
    // A true condition ends the loop with the counter untouched; the fetch above has already moved
    // the pc past the displacement.
    if (condition(c, cc)) {
        c.remaining -= timing::dbcc_cc_true;
        return;
    }
    uint32_t& dn = c.d(op & 7);
    // Only the low word counts, and the loop ends on the wrap from 0 to 0xFFFF, not on reaching 0.
    // A start value of 2 thus branches twice, leaving 1 and then 0, and falls through on the third
    // pass.
    const uint32_t count = (dn - 1) & 0xFFFF;
    set_low<2>(dn, count);
    if (count != 0xFFFF) {
        jump(c, base + disp);
        c.remaining -= timing::dbcc_branch;
    } else {
        c.remaining -= timing::dbcc_expired;
    }
}

// Scc reads a memory operand before writing it, as the chip does.
template <unsigned cc>
struct scc {
    template <int S, int M>
    struct f {
        static void run(state& c, uint16_t op)
        {
            operand<M, 1> dst;
            dst.resolve(c, op & 7);
            const bool t = condition(c, cc);
            if constexpr (M != ea_dn)
                (void)dst.read(c);
            dst.write(c, t ? 0xFF : 0x00);
            if constexpr (M == ea_dn)
                c.remaining -= t ? timing::scc_dn_true : timing::scc_dn_false;
            else
                c.remaining -= timing::scc_mem;
        }
    };
};

template <int S, int M>
struct jmp {
    static void run(state& c, uint16_t op)
    {
        const uint32_t target = ea_address<M, 4>(c, op & 7);
        jump(c, target);
        c.remaining -= timing::jmp_by_mode[M];
    }
};

template <int S, int M>
struct jsr {
    static void run(state& c, uint16_t op)
    {
        // The target must be worked out first: this consumes the extension words, which makes c.pc
        // the return address, and an address based on A7 has to use the stack pointer from before
        // the push.
        const uint32_t target = ea_address<M, 4>(c, op & 7);
        push32(c, c.pc);
        jump(c, target);
        c.remaining -= timing::jsr_by_mode[M];
    }
};

template <int S, int M>
struct lea {
    static void run(state& c, uint16_t op)
    {
        c.a((op >> 9) & 7) = ea_address<M, 4>(c, op & 7);
        c.remaining -= timing::lea_by_mode[M];
    }
};

template <int S, int M>
struct pea {
    static void run(state& c, uint16_t op)
    {
        // Computed before the push, so PEA (A7) stores the old stack pointer.
        const uint32_t a = ea_address<M, 4>(c, op & 7);
        push32(c, a);
        c.remaining -= timing::pea_by_mode[M];
    }
};

void rts(state& c, uint16_t)
{
    jump(c, pop32(c));
    c.remaining -= timing::rts;
}

template <unsigned... cc>
constexpr std::array<handler, 16> bcc_table(bool word)
{
    return word ? std::array<handler, 16>{{&bcc<cc, true>...}} : std::array<handler, 16>{{&bcc<cc, false>...}};
}

template <std::size_t... cc>
constexpr std::array<handler, 16> dbcc_table(std::index_sequence<cc...>)
{
    return {{&dbcc<unsigned(cc)>...}};
}

template <std::size_t... cc>
handler scc_pick(uint16_t op, std::index_sequence<cc...>)
{
    // The condition is a run-time value here but scc needs it as a template argument, so the fold
    // below compares it with all 16 indices and calls pick for the one that matches.
    handler h = nullptr;
    const unsigned want = (op >> 8) & 15;
    ((want == cc ? (void)(h = pick<scc<unsigned(cc)>::template f, 1>(op, ea_data_alterable)) : (void)0), ...);
    return h;
}

}  // namespace

handler decode_branch(uint16_t op)
{
    const unsigned line = op >> 12;
    if (line == 0x6) {
        static constexpr auto byte_form = bcc_table<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15>(false);
        static constexpr auto word_form = bcc_table<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15>(true);
        // 0x6600 takes the word form, 0x66FE the byte form with -2.
        return (op & 0xFF) == 0 ? word_form[(op >> 8) & 15] : byte_form[(op >> 8) & 15];
    }
    if (line == 0x5 && ((op >> 6) & 3) == 3) {
        // Scc cannot write an address register, so mode 1 encodes DBcc.
        if (((op >> 3) & 7) == 1) {
            static constexpr auto table = dbcc_table(std::make_index_sequence<16>{});
            return table[(op >> 8) & 15];
        }
        return scc_pick(op, std::make_index_sequence<16>{});
    }
    if (op == 0x4E75)
        return rts;
    switch (op & 0xFFC0) {
    case 0x4E80: return pick<jsr, 4>(op, ea_control);
    case 0x4EC0: return pick<jmp, 4>(op, ea_control);
    case 0x4840: return ((op >> 3) & 7) == 0 ? nullptr : pick<pea, 4>(op, ea_control);  // mode 0 is SWAP
    default: break;
    }
    // The mask drops bits 9-11, the destination register: 0x43FA gives 0x41C0 and loads A1.
    if ((op & 0xF1C0) == 0x41C0)
        return pick<lea, 4>(op, ea_control);
    return nullptr;
}

}  // namespace m68k::detail
