#pragma once

// Hand encoders for MB86233 instruction words, field by field, for building
// test programs. Field positions are the chip's; nothing here is shared with
// the interpreter's decoder.

#include <cstdint>

namespace dsp {

// Register numbers.
enum reg : uint32_t {
    B0 = 0x00, B1 = 0x01, X0 = 0x02, X1 = 0x03, I0 = 0x05, I1 = 0x06, R08 = 0x08, VSM = 0x0A,
    C0 = 0x0C, C1 = 0x0D, R0F = 0x0F,
    A = 0x10, A_EXP = 0x11, A_MANT = 0x12, B = 0x13, B_EXP = 0x14, B_MANT = 0x15,
    D = 0x19, D_EXP = 0x1A, D_MANT = 0x1B, P = 0x1C, P_EXP = 0x1D, P_MANT = 0x1E,
    SHIFT = 0x1F, EXT0 = 0x20, R34 = 0x34, MASK = 0x3C,
};

// ALU operations.
enum alu : uint32_t {
    NOP = 0, AND = 1, OR = 2, XOR = 3, NOT = 4, FCMP = 5, FADD = 6, FSUB = 7, FMUL = 8,
    FADD_PD_MUL = 9, FSUB_DP_MUL = 10, FABS = 11, FADD_PD = 12, MOVP_MUL = 13, ITOF = 14, FTOI = 15,
    FDIV = 16, FNEG = 17, FADD_AB = 19, FSUB_BA = 20, SHR = 22, SHL = 23, SAR = 24, SHL2 = 25,
    IADD = 26, ISUB = 27,
};

// Branch conditions.
enum cond : uint32_t {
    ZERO = 0x00, NOT_NEG = 0x01, ZERO_OR_NEG = 0x02, IN0 = 0x0A, IN1 = 0x0B, IN2 = 0x0C,
    C0_RUNNING = 0x10, C1_RUNNING = 0x11, IN3 = 0x12, ALWAYS = 0x16,
};

// Address fields (9 bits).
constexpr uint32_t direct(uint32_t offset) { return offset & 0x7F; }
constexpr uint32_t based(uint32_t offset) { return 0x080 | (offset & 0x7F); }
constexpr uint32_t based_inc(uint32_t offset) { return 0x100 | (offset & 0x7F); }
// 0x180 forms; kind 0 b+x, 1 x, 2 (x & vsm_mask) + b, 3 x & vsm_mask; step -16..15
constexpr uint32_t stepped(uint32_t kind, int step) { return 0x180 | (kind << 5) | (uint32_t(step) & 0x1F); }

// Type 0: ALU op with a load of A and B.
constexpr uint32_t lab(uint32_t op, uint32_t sub, uint32_t r2, uint32_t r1)
{
    return (0u << 26) | (op << 21) | (sub << 18) | ((r2 & 0x1FF) << 9) | (r1 & 0x1FF);
}
// Type 7: ALU op with one move.
constexpr uint32_t ldmov(uint32_t op, uint32_t sub, uint32_t r2, uint32_t r1)
{
    return (7u << 26) | (op << 21) | (sub << 18) | ((r2 & 0x1FF) << 9) | (r1 & 0x1FF);
}
// Type 7, sub-op 7 register moves: kind in r2 bits 6-8, register in r2 bits 0-5.
constexpr uint32_t regmove(uint32_t op, uint32_t kind, uint32_t reg, uint32_t r1) { return ldmov(op, 7, (kind << 6) | reg, r1); }
constexpr uint32_t store_reg(uint32_t reg, uint32_t addr, uint32_t op = NOP) { return regmove(op, 0, reg, addr); }
constexpr uint32_t out_reg(uint32_t reg, uint32_t port, uint32_t op = NOP) { return regmove(op, 1, reg, port); }
constexpr uint32_t load_reg(uint32_t reg, uint32_t addr, uint32_t op = NOP) { return regmove(op, 3, reg, addr); }
constexpr uint32_t copy_reg(uint32_t dst, uint32_t src, uint32_t op = NOP) { return regmove(op, 6, dst, src); }
// An ALU operation alone: reg34 = reg34, which touches nothing else.
constexpr uint32_t alu_only(uint32_t op) { return copy_reg(R34, R34, op); }

constexpr uint32_t set_mode(uint32_t mode) { return (13u << 26) | (5u << 17) | (mode & 0xFFFF); }
constexpr uint32_t rounding(uint32_t index) { return set_mode(index << 1); }

// Type 14: selector 0 P (low 24 bits), 1 A, 2 B, 3 D.
constexpr uint32_t imm(uint32_t sel, uint32_t value) { return (14u << 26) | (sel << 24) | (value & 0xFFFFFF); }

// Type 15.
constexpr uint32_t ctl(uint32_t op, uint32_t sub, uint32_t low = 0) { return (15u << 26) | (op << 20) | (sub << 17) | (low & 0x1FFFF); }
constexpr uint32_t rep(uint32_t count) { return ctl(NOP, 2, count & 0xFF); }
constexpr uint32_t rep_from(uint32_t reg) { return ctl(NOP, 2, 0x8000 | reg); }

// Types 16-31: register = sign-extended 24-bit value.
constexpr uint32_t ldi(uint32_t reg, uint32_t value) { return 0x40000000u | ((reg & 0x3F) << 24) | (value & 0xFFFFFF); }

// Types 47 and 63.
constexpr uint32_t branch(uint32_t c, uint32_t kind, uint32_t low, bool invert = false)
{
    return (47u << 26) | (invert ? 0x40000000u : 0) | ((c & 0x1F) << 20) | ((kind & 7) << 17) | (low & 0x1FFFF);
}
constexpr uint32_t jmp(uint32_t target, uint32_t c = ALWAYS, bool invert = false) { return branch(c, 0, target, invert); }
constexpr uint32_t call(uint32_t target) { return branch(ALWAYS, 2, target); }
constexpr uint32_t ret() { return branch(ALWAYS, 5, 0); }
constexpr uint32_t jmp_reg(uint32_t reg, uint32_t c = ALWAYS) { return branch(c, 1, 0x4000 | reg); }
constexpr uint32_t jmp_mem(uint32_t r, uint32_t c = ALWAYS) { return branch(c, 1, r); }
constexpr uint32_t call_mem(uint32_t r) { return branch(ALWAYS, 3, r); }
constexpr uint32_t cond_load(uint32_t reg, uint32_t r, uint32_t c = ALWAYS, bool invert = false)
{
    return branch(c, 6, (reg << 9) | r, invert);
}

}  // namespace dsp
