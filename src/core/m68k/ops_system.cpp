// The status register, traps and the system control instructions: ANDI /
// ORI / EORI to CCR and SR, MOVE to and from SR, MOVE to CCR, MOVE USP,
// TRAP, TRAPV, CHK, RTE, RTR, STOP, RESET, NOP, LINK, UNLK and TAS.
// Everything that changes the supervisor part of SR, and RESET, STOP, RTE
// and MOVE USP, is privileged: in user mode they raise the privilege
// violation before reading any operand.

#include "core/m68k/decode.h"
#include "core/m68k/ea.h"

namespace m68k::detail {
namespace {

enum class logic { and_, or_, eor };

template <logic L>
uint32_t combine(uint32_t a, uint32_t b)
{
    return L == logic::and_ ? a & b : L == logic::or_ ? a | b : a ^ b;
}

template <logic L>
void to_ccr(state& c, uint16_t)
{
    const uint32_t imm = fetch16(c);
    set_ccr(c, combine<L>(get_ccr(c), imm & 0x1F));
    c.remaining -= timing::sr_immediate;
}

template <logic L>
void to_sr(state& c, uint16_t)
{
    if (!c.supervisor)
        return privilege_violation(c);
    const uint32_t imm = fetch16(c);
    set_sr(c, combine<L>(get_sr(c), imm) & sr_bits::implemented);
    c.remaining -= timing::sr_immediate;
}

// MOVE from SR is not privileged on the 68000. On memory it reads the
// operand before writing it.
template <int S, int M>
struct move_from_sr {
    static void run(state& c, uint16_t op)
    {
        operand<M, 2> dst;
        dst.resolve(c, op & 7);
        if constexpr (M != ea_dn)
            (void)dst.read(c);
        dst.write(c, get_sr(c));
        c.remaining -= M == ea_dn ? timing::move_from_sr_dn : timing::move_from_sr_mem;
    }
};

template <int S, int M>
struct move_to_ccr {
    static void run(state& c, uint16_t op)
    {
        operand<M, 2> src;
        src.resolve(c, op & 7);
        set_ccr(c, src.read(c));
        c.remaining -= timing::move_to_sr;
    }
};

template <int S, int M>
struct move_to_sr {
    static void run(state& c, uint16_t op)
    {
        if (!c.supervisor)
            return privilege_violation(c);
        operand<M, 2> src;
        src.resolve(c, op & 7);
        set_sr(c, src.read(c) & sr_bits::implemented);
        c.remaining -= timing::move_to_sr;
    }
};

void trap(state& c, uint16_t op)
{
    take_exception(c, vector::trap_base + (op & 15), c.pc, timing::exception_trap);
}

void trapv(state& c, uint16_t)
{
    if (c.flag_v)
        take_exception(c, vector::trapv, c.pc, timing::exception_trapv);
    else
        c.remaining -= timing::trapv_no_trap;
}

// CHK <ea>,Dn: traps when Dn (a signed word) is below 0 (N set) or above
// the bound (N cleared). Z, V and C are undefined in the manuals; here Z
// follows Dn and V and C are cleared.
template <int S, int M>
struct chk {
    static void run(state& c, uint16_t op)
    {
        operand<M, 2> src;
        src.resolve(c, op & 7);
        const int16_t bound = int16_t(src.read(c));
        const int16_t value = int16_t(c.d((op >> 9) & 7));
        c.flag_z = value == 0;
        c.flag_v = 0;
        c.flag_c = 0;
        if (value < 0) {
            c.flag_n = 1;
            take_exception(c, vector::chk, c.pc, timing::exception_chk);
        } else if (value > bound) {
            c.flag_n = 0;
            take_exception(c, vector::chk, c.pc, timing::exception_chk);
        } else {
            c.remaining -= timing::chk_no_trap;
        }
    }
};

// TAS: test a byte and set its top bit in one indivisible read-modify-write
// bus cycle.
template <int S, int M>
struct tas {
    static void run(state& c, uint16_t op)
    {
        operand<M, 1> dst;
        dst.resolve(c, op & 7);
        const uint32_t v = dst.read(c);
        set_logic_flags<1>(c, v);
        dst.write(c, v | 0x80);
        c.remaining -= M == ea_dn ? timing::tas_dn : timing::tas_mem;
    }
};

void rte(state& c, uint16_t)
{
    if (!c.supervisor)
        return privilege_violation(c);
    const uint32_t sp = c.r[15];
    const uint32_t sr = read<2>(c, sp);
    const uint32_t pc = read<4>(c, sp + 2);
    c.r[15] = sp + 6;
    set_sr(c, sr & sr_bits::implemented);
    jump(c, pc);
    c.remaining -= timing::rte;
}

void rtr(state& c, uint16_t)
{
    const uint32_t sp = c.r[15];
    const uint32_t ccr = read<2>(c, sp);
    const uint32_t pc = read<4>(c, sp + 2);
    c.r[15] = sp + 6;
    set_ccr(c, ccr);
    jump(c, pc);
    c.remaining -= timing::rtr;
}

// STOP #imm: load SR and wait for an interrupt (or a trace) above the new
// mask. The execute loop spends the rest of the budget while stopped.
void stop(state& c, uint16_t)
{
    if (!c.supervisor)
        return privilege_violation(c);
    const uint32_t imm = fetch16(c);
    set_sr(c, imm & sr_bits::implemented);
    c.stopped = true;
    update_attention(c);
    c.remaining -= timing::stop;
}

void reset(state& c, uint16_t)
{
    if (!c.supervisor)
        return privilege_violation(c);
    if (c.mem.reset_devices)
        c.mem.reset_devices(c.mem.user);
    c.remaining -= timing::reset;
}

void nop(state& c, uint16_t)
{
    c.remaining -= timing::nop;
}

// LINK An,#d: SP - 4 -> SP, An -> (SP), SP -> An, SP + d -> SP.
void link(state& c, uint16_t op)
{
    const unsigned reg = op & 7;
    const uint32_t disp = uint32_t(int32_t(int16_t(fetch16(c))));
    c.r[15] -= 4;
    write<4>(c, c.r[15], c.a(reg));
    c.a(reg) = c.r[15];
    c.r[15] += disp;
    c.remaining -= timing::link;
}

// UNLK An: An -> SP, (SP)+ -> An (for A7 the loaded value wins).
void unlk(state& c, uint16_t op)
{
    const unsigned reg = op & 7;
    const uint32_t frame = c.a(reg);
    const uint32_t v = read<4>(c, frame);
    c.r[15] = frame + 4;
    c.a(reg) = v;
    c.remaining -= timing::unlk;
}

void move_to_usp(state& c, uint16_t op)
{
    if (!c.supervisor)
        return privilege_violation(c);
    c.usp = c.a(op & 7);
    c.remaining -= timing::move_usp;
}

void move_from_usp(state& c, uint16_t op)
{
    if (!c.supervisor)
        return privilege_violation(c);
    c.a(op & 7) = c.usp;
    c.remaining -= timing::move_usp;
}

}  // namespace

handler decode_system(uint16_t op)
{
    switch (op) {
    case 0x003C: return to_ccr<logic::or_>;
    case 0x007C: return to_sr<logic::or_>;
    case 0x023C: return to_ccr<logic::and_>;
    case 0x027C: return to_sr<logic::and_>;
    case 0x0A3C: return to_ccr<logic::eor>;
    case 0x0A7C: return to_sr<logic::eor>;
    case 0x4E70: return reset;
    case 0x4E71: return nop;
    case 0x4E72: return stop;
    case 0x4E73: return rte;
    case 0x4E76: return trapv;
    case 0x4E77: return rtr;
    default: break;
    }
    switch (op & 0xFFF8) {
    case 0x4E50: return link;
    case 0x4E58: return unlk;
    case 0x4E60: return move_to_usp;
    case 0x4E68: return move_from_usp;
    default: break;
    }
    if ((op & 0xFFF0) == 0x4E40)
        return trap;
    switch (op & 0xFFC0) {
    case 0x40C0: return pick<move_from_sr, 2>(op, ea_data_alterable);
    case 0x44C0: return pick<move_to_ccr, 2>(op, ea_data);
    case 0x46C0: return pick<move_to_sr, 2>(op, ea_data);
    case 0x4AC0: return op == 0x4AFC ? nullptr : pick<tas, 1>(op, ea_data_alterable);
    default: break;
    }
    if ((op & 0xF1C0) == 0x4180)
        return pick<chk, 2>(op, ea_data);
    return nullptr;
}

}  // namespace m68k::detail
