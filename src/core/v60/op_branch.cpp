// Branches and counted loops.
//
// Conditional branches (main opcodes 0x60-0x7F) carry a PC-relative
// displacement and nothing else: 0x6n an 8-bit one at PC + 1 (length 2),
// 0x7n a 16-bit one at PC + 1 (length 3). The low four bits of the opcode
// pick the condition. The counted loops of groups C6 and C7 (opcode,
// selector byte, disp16 at PC + 2; length 4) decrement a register and
// branch while it is not zero and their condition holds; TB only tests the
// register. Every displacement counts from the opcode's address.
//
// Each condition is its own handler, so nothing decodes the condition at
// run time. The flag bytes count as set when nonzero: a PSW load leaves 8,
// 4, 2 or 1 in them. The signed conditions compare S with OV as truth
// values, and before they do, the chip's flag logic leaves all four bytes
// at 0 or 1, whether or not the branch is taken.

#include "core/v60/v60.h"

namespace {

constexpr uint32_t short_branch_length = 2;
constexpr uint32_t long_branch_length = 3;
constexpr uint32_t loop_length = 4;

// The sixteen conditions, by the names the branches give them.
inline bool cond_v(const v60& c) { return c.m_ov != 0; }
inline bool cond_l(const v60& c) { return c.m_cy != 0; }
inline bool cond_e(const v60& c) { return c.m_z != 0; }
inline bool cond_nh(const v60& c) { return c.m_cy != 0 || c.m_z != 0; }
inline bool cond_n(const v60& c) { return c.m_s != 0; }
// The signed ones expect flags already rewritten to 0 or 1.
inline bool cond_lt(const v60& c) { return c.m_s != c.m_ov; }
inline bool cond_le(const v60& c) { return c.m_s != c.m_ov || c.m_z != 0; }

inline uint32_t branch8(v60& c)
{
    c.PC() += uint32_t(int32_t(int8_t(c.fetch8(c.PC() + 1))));
    return 0;
}

}  // namespace

uint32_t v60::branch16()
{
    PC() += uint32_t(int32_t(int16_t(fetch16(PC() + 1))));
    return 0;
}

uint32_t v60::loop_branch()
{
    PC() += uint32_t(int32_t(int16_t(fetch16(PC() + 2))));
    return 0;
}

// ---------------------------------------------------------------------------
// 8-bit displacement

uint32_t v60::op_bv8() { return cond_v(*this) ? branch8(*this) : short_branch_length; }
uint32_t v60::op_bnv8() { return !cond_v(*this) ? branch8(*this) : short_branch_length; }
uint32_t v60::op_bl8() { return cond_l(*this) ? branch8(*this) : short_branch_length; }
uint32_t v60::op_bnl8() { return !cond_l(*this) ? branch8(*this) : short_branch_length; }
uint32_t v60::op_be8() { return cond_e(*this) ? branch8(*this) : short_branch_length; }
uint32_t v60::op_bne8() { return !cond_e(*this) ? branch8(*this) : short_branch_length; }
uint32_t v60::op_bnh8() { return cond_nh(*this) ? branch8(*this) : short_branch_length; }
uint32_t v60::op_bh8() { return !cond_nh(*this) ? branch8(*this) : short_branch_length; }
uint32_t v60::op_bn8() { return cond_n(*this) ? branch8(*this) : short_branch_length; }
uint32_t v60::op_bp8() { return !cond_n(*this) ? branch8(*this) : short_branch_length; }
uint32_t v60::op_br8() { return branch8(*this); }

uint32_t v60::op_blt8()
{
    normalize_flags();
    return cond_lt(*this) ? branch8(*this) : short_branch_length;
}

uint32_t v60::op_bge8()
{
    normalize_flags();
    return !cond_lt(*this) ? branch8(*this) : short_branch_length;
}

uint32_t v60::op_ble8()
{
    normalize_flags();
    return cond_le(*this) ? branch8(*this) : short_branch_length;
}

uint32_t v60::op_bgt8()
{
    normalize_flags();
    return !cond_le(*this) ? branch8(*this) : short_branch_length;
}

// ---------------------------------------------------------------------------
// 16-bit displacement

uint32_t v60::op_bv16() { return cond_v(*this) ? branch16() : long_branch_length; }
uint32_t v60::op_bnv16() { return !cond_v(*this) ? branch16() : long_branch_length; }
uint32_t v60::op_bl16() { return cond_l(*this) ? branch16() : long_branch_length; }
uint32_t v60::op_bnl16() { return !cond_l(*this) ? branch16() : long_branch_length; }
uint32_t v60::op_be16() { return cond_e(*this) ? branch16() : long_branch_length; }
uint32_t v60::op_bne16() { return !cond_e(*this) ? branch16() : long_branch_length; }
uint32_t v60::op_bnh16() { return cond_nh(*this) ? branch16() : long_branch_length; }
uint32_t v60::op_bh16() { return !cond_nh(*this) ? branch16() : long_branch_length; }
uint32_t v60::op_bn16() { return cond_n(*this) ? branch16() : long_branch_length; }
uint32_t v60::op_bp16() { return !cond_n(*this) ? branch16() : long_branch_length; }
uint32_t v60::op_br16() { return branch16(); }

uint32_t v60::op_blt16()
{
    normalize_flags();
    return cond_lt(*this) ? branch16() : long_branch_length;
}

uint32_t v60::op_bge16()
{
    normalize_flags();
    return !cond_lt(*this) ? branch16() : long_branch_length;
}

uint32_t v60::op_ble16()
{
    normalize_flags();
    return cond_le(*this) ? branch16() : long_branch_length;
}

uint32_t v60::op_bgt16()
{
    normalize_flags();
    return !cond_le(*this) ? branch16() : long_branch_length;
}

// ---------------------------------------------------------------------------
// Counted loops. The register is decremented first; a register that reaches
// 0 ends the loop whatever the condition says. The signed entries rewrite
// the flag bytes even when the loop ends.

namespace {

template <bool Signed>
inline uint32_t count_down(v60& c, uint32_t reg, bool (*cond)(const v60&), bool want)
{
    uint32_t& r = c.m_regs[reg];
    r -= 1;
    if constexpr (Signed)
        c.normalize_flags();
    if (r == 0)
        return loop_length;
    return cond(c) == want ? c.loop_branch() : loop_length;
}

inline bool always(const v60&) { return true; }

}  // namespace

uint32_t v60::op_dbv(uint32_t reg) { return count_down<false>(*this, reg, cond_v, true); }
uint32_t v60::op_dbl(uint32_t reg) { return count_down<false>(*this, reg, cond_l, true); }
uint32_t v60::op_dbe(uint32_t reg) { return count_down<false>(*this, reg, cond_e, true); }
uint32_t v60::op_dbnh(uint32_t reg) { return count_down<false>(*this, reg, cond_nh, true); }
uint32_t v60::op_dbn(uint32_t reg) { return count_down<false>(*this, reg, cond_n, true); }
uint32_t v60::op_dbr(uint32_t reg) { return count_down<false>(*this, reg, always, true); }
uint32_t v60::op_dblt(uint32_t reg) { return count_down<true>(*this, reg, cond_lt, true); }
uint32_t v60::op_dble(uint32_t reg) { return count_down<true>(*this, reg, cond_le, true); }

uint32_t v60::op_dbnv(uint32_t reg) { return count_down<false>(*this, reg, cond_v, false); }
uint32_t v60::op_dbnl(uint32_t reg) { return count_down<false>(*this, reg, cond_l, false); }
uint32_t v60::op_dbne(uint32_t reg) { return count_down<false>(*this, reg, cond_e, false); }
uint32_t v60::op_dbh(uint32_t reg) { return count_down<false>(*this, reg, cond_nh, false); }
uint32_t v60::op_dbp(uint32_t reg) { return count_down<false>(*this, reg, cond_n, false); }
uint32_t v60::op_dbge(uint32_t reg) { return count_down<true>(*this, reg, cond_lt, false); }
uint32_t v60::op_dbgt(uint32_t reg) { return count_down<true>(*this, reg, cond_le, false); }

// TB leaves the register alone and branches when it is zero.
uint32_t v60::op_tb(uint32_t reg)
{
    return m_regs[reg] == 0 ? loop_branch() : loop_length;
}
