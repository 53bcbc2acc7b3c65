#pragma once

// Effective addresses: the twelve ways an instruction names its operand,
// their extension words and their timing. Handlers are templates on the
// mode, so the mode's code folds into each handler.

#include "core/m68k/state.h"

#include <array>
#include <cstddef>
#include <utility>

namespace m68k::detail {

enum ea_mode : int {
    ea_dn = 0,        // Dn
    ea_an = 1,        // An
    ea_ind = 2,       // (An)
    ea_postinc = 3,   // (An)+
    ea_predec = 4,    // -(An)
    ea_disp = 5,      // (d16,An)
    ea_index = 6,     // (d8,An,Xn)
    ea_abs_w = 7,     // (xxx).W
    ea_abs_l = 8,     // (xxx).L
    ea_pc_disp = 9,   // (d16,PC)
    ea_pc_index = 10, // (d8,PC,Xn)
    ea_imm = 11,      // #<data>
    ea_mode_count = 12,
};

// Mode from the 6-bit mode/register field (mode in bits 5-3, register in
// bits 2-0), or -1 for the unused mode-7 encodings.
constexpr int ea_mode_of(unsigned mode, unsigned reg)
{
    if (mode < 7)
        return int(mode);
    return reg <= 4 ? int(ea_abs_w + reg) : -1;
}
constexpr int ea_mode_of(uint16_t op) { return ea_mode_of((op >> 3) & 7, op & 7); }

// The addressing categories of the instruction set, as bit sets of modes.
constexpr uint32_t ea_bit(int m) { return 1u << m; }
constexpr uint32_t ea_all = 0xFFF;
constexpr uint32_t ea_data = ea_all & ~ea_bit(ea_an);
constexpr uint32_t ea_memory = ea_data & ~ea_bit(ea_dn);
constexpr uint32_t ea_control = ea_bit(ea_ind) | ea_bit(ea_disp) | ea_bit(ea_index) | ea_bit(ea_abs_w) |
                                ea_bit(ea_abs_l) | ea_bit(ea_pc_disp) | ea_bit(ea_pc_index);
constexpr uint32_t ea_alterable = 0x1FF;
constexpr uint32_t ea_data_alterable = ea_alterable & ~ea_bit(ea_an);
constexpr uint32_t ea_memory_alterable = ea_data_alterable & ~ea_bit(ea_dn);
constexpr uint32_t ea_control_alterable = ea_control & ea_alterable;

constexpr bool ea_allowed(int m, uint32_t set) { return m >= 0 && (set >> m) & 1; }

// Effective-address calculation time (byte/word, long) added to the base
// time of most instructions.
constexpr int ea_time_table[ea_mode_count][2] = {
    {0, 0}, {0, 0}, {4, 8}, {4, 8}, {6, 10}, {8, 12}, {10, 14}, {8, 12}, {12, 16}, {8, 12}, {10, 14}, {4, 8},
};
template <int M, int S>
constexpr int ea_time = ea_time_table[M][S == 4 ? 1 : 0];

// A MOVE destination costs the same as a source except -(An), which costs
// no more than (An).
template <int M, int S>
constexpr int move_dest_time = M == ea_predec ? ea_time_table[ea_ind][S == 4 ? 1 : 0] : ea_time<M, S>;

// The step of (An)+ and -(An): A7 moves by two for bytes so that the stack
// stays even.
template <int S>
constexpr uint32_t an_step(unsigned reg)
{
    return S == 1 && reg == 7 ? 2 : S;
}

// Brief extension word of the indexed modes: D/A and register in bits
// 15-12, bit 11 long index (else the sign-extended low word), bits 7-0 the
// signed displacement.
inline uint32_t indexed(state& c, uint32_t base)
{
    const uint16_t ext = fetch16(c);
    uint32_t x = c.r[ext >> 12];
    if (!(ext & 0x0800))
        x = uint32_t(int32_t(int16_t(x)));
    return base + uint32_t(int32_t(int8_t(ext))) + x;
}

// The address of a memory operand, with the side effects of the increment
// and decrement modes. Charges no time.
template <int M, int S>
inline uint32_t ea_address(state& c, unsigned reg)
{
    if constexpr (M == ea_ind) {
        return c.a(reg);
    } else if constexpr (M == ea_postinc) {
        const uint32_t a = c.a(reg);
        c.a(reg) = a + an_step<S>(reg);
        return a;
    } else if constexpr (M == ea_predec) {
        c.a(reg) -= an_step<S>(reg);
        return c.a(reg);
    } else if constexpr (M == ea_disp) {
        const uint32_t base = c.a(reg);
        return base + uint32_t(int32_t(int16_t(fetch16(c))));
    } else if constexpr (M == ea_index) {
        return indexed(c, c.a(reg));
    } else if constexpr (M == ea_abs_w) {
        return uint32_t(int32_t(int16_t(fetch16(c))));
    } else if constexpr (M == ea_abs_l) {
        return fetch32(c);
    } else if constexpr (M == ea_pc_disp) {
        const uint32_t base = c.pc;
        return base + uint32_t(int32_t(int16_t(fetch16(c))));
    } else if constexpr (M == ea_pc_index) {
        return indexed(c, c.pc);
    } else {
        return 0;  // registers and immediates have no address
    }
}

template <int M>
constexpr bool ea_is_memory = M != ea_dn && M != ea_an && M != ea_imm;
// Operands addressed from the PC are read from program space.
template <int M>
constexpr bool ea_is_pc_relative = M == ea_pc_disp || M == ea_pc_index;

// One operand of size S (1, 2 or 4 bytes) in mode M. resolve() fetches the
// extension words; read() and write() then access it as often as needed.
template <int M, int S>
struct operand {
    unsigned reg = 0;
    uint32_t addr = 0;

    // Resolve and charge the mode's effective-address time.
    void resolve(state& c, unsigned r)
    {
        resolve_untimed(c, r);
        c.remaining -= ea_time<M, S>;
    }
    void resolve_untimed(state& c, unsigned r)
    {
        reg = r;
        if constexpr (ea_is_memory<M>)
            addr = ea_address<M, S>(c, r);
    }

    uint32_t read(state& c)
    {
        constexpr uint32_t mask = size_traits<S>::mask;
        if constexpr (M == ea_dn)
            return c.d(reg) & mask;
        else if constexpr (M == ea_an)
            return c.a(reg) & mask;
        else if constexpr (M == ea_imm)
            return S == 4 ? fetch32(c) : fetch16(c) & mask;
        else
            return m68k::detail::read<S, ea_is_pc_relative<M>>(c, addr);
    }

    // A data register keeps its bits above the operand; an address
    // register is always written whole (callers sign-extend first).
    void write(state& c, uint32_t v)
    {
        if constexpr (M == ea_dn)
            set_low<S>(c.d(reg), v);
        else if constexpr (M == ea_an)
            c.a(reg) = v;
        else if constexpr (ea_is_memory<M>)
            m68k::detail::write<S>(c, addr, v);
    }
};

// Handler tables over the twelve modes: F<S, M>::run for every M.
template <template <int, int> class F, int S, std::size_t... M>
constexpr std::array<handler, ea_mode_count> modes_of(std::index_sequence<M...>)
{
    return {{&F<S, int(M)>::run...}};
}
template <template <int, int> class F, int S>
constexpr std::array<handler, ea_mode_count> mode_table()
{
    return modes_of<F, S>(std::make_index_sequence<ea_mode_count>{});
}

// Picks F<S, mode> for an opcode whose mode is allowed, else null.
template <template <int, int> class F, int S>
handler pick(uint16_t op, uint32_t allowed)
{
    static constexpr auto table = mode_table<F, S>();
    const int m = ea_mode_of(op);
    return ea_allowed(m, allowed) ? table[m] : nullptr;
}

// Same, with the size from the usual size field (bits 7-6: 0 byte, 1 word,
// 2 long).
template <template <int, int> class F>
handler pick_sized(uint16_t op, uint32_t allowed)
{
    switch ((op >> 6) & 3) {
    case 0: return pick<F, 1>(op, allowed & ~ea_bit(ea_an));  // no byte access to An
    case 1: return pick<F, 2>(op, allowed);
    case 2: return pick<F, 4>(op, allowed);
    default: return nullptr;
    }
}

}  // namespace m68k::detail
