#pragma once

// The chip's state and the primitives every instruction uses: bus access,
// instruction fetch, the status register and exception entry. Internal to
// the core.

#include "core/m68k/m68k.h"
#include "core/m68k/timing.h"

#include <cstdint>

namespace m68k::detail {

struct state;
using handler = void (*)(state& c, uint16_t op);

// Thrown inside an instruction that touches a word or long at an odd
// address (or jumps to one); the execute loop turns it into the address
// error exception. The instruction is abandoned where it stands, as on the
// chip.
struct address_fault {
    uint32_t address;
    bool read;
    bool instruction;  // the access was an instruction fetch
};

constexpr uint32_t address_mask = 0x00FFFFFF;  // 24 address lines

struct state {
    uint32_t r[16] = {};  // D0-D7 then A0-A7; r[15] is the active stack pointer
    uint32_t pc = 0;
    uint32_t usp = 0;  // meaningful while in supervisor mode
    uint32_t ssp = 0;  // meaningful while in user mode
    // Condition codes, each 0 or 1.
    uint32_t flag_x = 0, flag_n = 0, flag_z = 0, flag_v = 0, flag_c = 0;
    uint32_t supervisor = 1;
    uint32_t trace = 0;
    uint32_t int_mask = 7;
    uint16_t ir = 0;
    uint32_t instr_pc = 0;  // address of the instruction being executed

    int remaining = 0;  // cycles left in the current execute
    int initial = 0;    // the current execute's budget

    int irq_level = 0;
    bool nmi_pending = false;
    bool stopped = false;
    bool halted = false;
    // Something needs looking at before the next instruction: an interrupt
    // above the mask, trace mode, STOP or halt.
    bool attention = false;
    bool in_group0 = false;  // building an address error frame
    // Set by an instruction that raised an exception instead of running
    // (illegal, line A, line F, privilege violation): such an instruction
    // is not traced.
    bool not_executed = false;

    bus mem;
    const uint8_t* read_page[256] = {};

    instruction_hook hook = nullptr;
    void* hook_user = nullptr;
    const uint8_t* hook_filter = nullptr;
    uint32_t hook_limit = 0;

    uint32_t& d(unsigned n) { return r[n]; }
    uint32_t& a(unsigned n) { return r[8 + n]; }
};

inline void update_attention(state& c)
{
    c.attention = c.nmi_pending || c.irq_level > int(c.int_mask) || c.trace || c.stopped || c.halted;
}

// --- status register -------------------------------------------------------

inline uint16_t get_ccr(const state& c)
{
    return uint16_t(c.flag_x << 4 | c.flag_n << 3 | c.flag_z << 2 | c.flag_v << 1 | c.flag_c);
}

inline uint16_t get_sr(const state& c)
{
    return uint16_t(c.trace << 15 | c.supervisor << 13 | c.int_mask << 8 | get_ccr(c));
}

inline void set_ccr(state& c, uint32_t v)
{
    c.flag_x = (v >> 4) & 1;
    c.flag_n = (v >> 3) & 1;
    c.flag_z = (v >> 2) & 1;
    c.flag_v = (v >> 1) & 1;
    c.flag_c = v & 1;
}

// Switching between user and supervisor mode swaps which stack pointer A7 is.
inline void set_supervisor(state& c, uint32_t s)
{
    if (s == c.supervisor)
        return;
    if (s) {
        c.usp = c.r[15];
        c.r[15] = c.ssp;
    } else {
        c.ssp = c.r[15];
        c.r[15] = c.usp;
    }
    c.supervisor = s;
}

inline void set_sr(state& c, uint32_t v)
{
    set_ccr(c, v);
    c.trace = (v >> 15) & 1;
    c.int_mask = (v >> 8) & 7;
    set_supervisor(c, (v >> 13) & 1);
    update_attention(c);
}

// --- bus ---------------------------------------------------------------------

[[noreturn]] inline void fault(uint32_t address, bool read, bool instruction)
{
    throw address_fault{address, read, instruction};
}

inline uint16_t load_be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// A data read; `program` marks an operand reached relative to the PC,
// which the chip reads from program space (the address error frame then
// reports the program function code).
template <int S, bool program = false>
inline uint32_t read(state& c, uint32_t a)
{
    if constexpr (S > 1) {
        if (a & 1)
            fault(a, true, program);
    }
    const uint8_t* p = c.read_page[(a >> 16) & 0xFF];
    if (p) {
        const uint32_t off = a & 0xFFFF;
        if constexpr (S == 1)
            return p[off];
        else if constexpr (S == 2)
            return load_be16(p + off);
        else if (off <= 0xFFFC)
            return uint32_t(load_be16(p + off)) << 16 | load_be16(p + off + 2);
        else
            return uint32_t(load_be16(p + off)) << 16 | read<2, program>(c, a + 2);
    }
    a &= address_mask;
    if constexpr (S == 1)
        return c.mem.read8(c.mem.user, a);
    else if constexpr (S == 2)
        return c.mem.read16(c.mem.user, a);
    else
        return c.mem.read32(c.mem.user, a);
}

template <int S>
inline void write(state& c, uint32_t a, uint32_t v)
{
    if constexpr (S > 1) {
        if (a & 1)
            fault(a, false, false);
    }
    a &= address_mask;
    if constexpr (S == 1)
        c.mem.write8(c.mem.user, a, uint8_t(v));
    else if constexpr (S == 2)
        c.mem.write16(c.mem.user, a, uint16_t(v));
    else
        c.mem.write32(c.mem.user, a, v);
}

// The program counter is always even (jumps to odd addresses fault before
// they land), so fetches need no alignment check.
inline uint16_t fetch16(state& c)
{
    const uint32_t a = c.pc;
    c.pc += 2;
    const uint8_t* p = c.read_page[(a >> 16) & 0xFF];
    if (p)
        return load_be16(p + (a & 0xFFFF));
    return c.mem.read16(c.mem.user, a & address_mask);
}

inline uint32_t fetch32(state& c)
{
    const uint32_t hi = fetch16(c);
    return hi << 16 | fetch16(c);
}

inline void jump(state& c, uint32_t target)
{
    if (target & 1)
        fault(target, true, true);
    c.pc = target;
}

inline void push16(state& c, uint32_t v)
{
    c.r[15] -= 2;
    write<2>(c, c.r[15], v);
}
inline void push32(state& c, uint32_t v)
{
    c.r[15] -= 4;
    write<4>(c, c.r[15], v);
}
inline uint32_t pop16(state& c)
{
    const uint32_t v = read<2>(c, c.r[15]);
    c.r[15] += 2;
    return v;
}
inline uint32_t pop32(state& c)
{
    const uint32_t v = read<4>(c, c.r[15]);
    c.r[15] += 4;
    return v;
}

// --- exceptions --------------------------------------------------------------

// Group 1 and 2 exceptions (traps, illegal opcodes, interrupts): enter
// supervisor mode with trace off, push the return PC and the old SR, and
// continue at the vector. `cycles` is the whole exception's time from the
// timing tables.
void take_exception(state& c, int vec, uint32_t return_pc, int cycles);

// Illegal, unimplemented (line A / line F) and privileged opcodes push the
// address of the offending instruction itself. The instruction did not
// run, so trace mode takes no trace exception after it.
void illegal(state& c, uint16_t op);
void line_a(state& c, uint16_t op);
void line_f(state& c, uint16_t op);
inline void privilege_violation(state& c)
{
    c.not_executed = true;
    take_exception(c, vector::privilege_violation, c.instr_pc, timing::exception_privilege);
}

// --- operand sizes -------------------------------------------------------------

template <int S>
struct size_traits;
template <>
struct size_traits<1> {
    static constexpr uint32_t mask = 0xFF;
    static constexpr uint32_t msb = 0x80;
    static constexpr int bits = 8;
};
template <>
struct size_traits<2> {
    static constexpr uint32_t mask = 0xFFFF;
    static constexpr uint32_t msb = 0x8000;
    static constexpr int bits = 16;
};
template <>
struct size_traits<4> {
    static constexpr uint32_t mask = 0xFFFFFFFF;
    static constexpr uint32_t msb = 0x80000000;
    static constexpr int bits = 32;
};

template <int S>
inline uint32_t sign_bit(uint32_t v)
{
    return (v >> (size_traits<S>::bits - 1)) & 1;
}

template <int S>
inline int32_t sign_extend(uint32_t v)
{
    if constexpr (S == 1)
        return int8_t(v);
    else if constexpr (S == 2)
        return int16_t(v);
    else
        return int32_t(v);
}

// Writes the low S bytes of a data register, leaving the rest.
template <int S>
inline void set_low(uint32_t& reg, uint32_t v)
{
    constexpr uint32_t m = size_traits<S>::mask;
    reg = (reg & ~m) | (v & m);
}

template <int S>
inline void set_nz(state& c, uint32_t res)
{
    c.flag_n = sign_bit<S>(res);
    c.flag_z = (res & size_traits<S>::mask) == 0;
}

// N and Z from the result, V and C cleared, X kept: the logical operations,
// moves and tests.
template <int S>
inline void set_logic_flags(state& c, uint32_t res)
{
    set_nz<S>(c, res);
    c.flag_v = 0;
    c.flag_c = 0;
}

// The sixteen conditions of Bcc, DBcc and Scc.
inline bool condition(const state& c, unsigned cc)
{
    switch (cc & 15) {
    case 0: return true;                                      // T
    case 1: return false;                                     // F
    case 2: return !c.flag_c && !c.flag_z;                    // HI
    case 3: return c.flag_c || c.flag_z;                      // LS
    case 4: return !c.flag_c;                                 // CC
    case 5: return c.flag_c;                                  // CS
    case 6: return !c.flag_z;                                 // NE
    case 7: return c.flag_z;                                  // EQ
    case 8: return !c.flag_v;                                 // VC
    case 9: return c.flag_v;                                  // VS
    case 10: return !c.flag_n;                                // PL
    case 11: return c.flag_n;                                 // MI
    case 12: return c.flag_n == c.flag_v;                     // GE
    case 13: return c.flag_n != c.flag_v;                     // LT
    case 14: return !c.flag_z && c.flag_n == c.flag_v;        // GT
    default: return c.flag_z || c.flag_n != c.flag_v;        // LE
    }
}

}  // namespace m68k::detail
