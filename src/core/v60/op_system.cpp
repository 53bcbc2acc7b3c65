// System and I/O instructions: port transfers with the board's retry, the
// privileged-register moves, task loading, the level change, PSW updates,
// SETF, the access checks, CALL, BSR and CLRTLBA.
//
// All but BSR and CLRTLBA use the format I/II decoding of format12.h.

#include "core/v60/condition.h"
#include "core/v60/format12.h"

namespace {

namespace R = v60_reg;
namespace P = v60_psw;

constexpr uint8_t size_byte = 0;
constexpr uint8_t size_half = 1;
constexpr uint8_t size_word = 2;

constexpr uint32_t vector_page_mask = 0xFFFFF000;

// CHLVL enters the handler of vector 24 + level; the pushed exception word
// carries code 0x1800 + 0x100 x level in its upper half and 8 in the lower.
constexpr uint32_t chlvl_vector_base = 24;
constexpr uint32_t chlvl_code_base = 0x18;
constexpr uint32_t chlvl_word_low = 8;
constexpr uint32_t max_level = 3;
// The level change clears bits 16, 17, 18, 27 and 29, sets bit 31 and keeps
// IS: a level change on the interrupt stack stays on it.
constexpr uint32_t chlvl_keep = 0xD7F8FFFF;
constexpr uint32_t chlvl_set = P::bit31;

// LDTASK reads L0SP-L3SP from the task block only for the stacks that SYCW
// bits 8-11 say the task has.
constexpr int sycw_stack_shift = 8;
// R31 is SP; a task load never takes it from the block.
constexpr int task_regs = 31;

// UPDPSW can reach bits 0-23 (.W) or 0-15 (.H); the level, IS and the top
// bits are out of its reach.
constexpr uint32_t updpsw_w_reach = 0x00FFFFFF;
constexpr uint32_t updpsw_h_reach = 0x0000FFFF;

constexpr uint32_t bsr_length = 3;

using v60_format::length;

// The port of IN is the first operand's effective address (a register
// operand gives its number); a retry leaves PC on the IN so that the next
// step runs it again, operand decoding and all.
template <uint8_t Size>
uint32_t in(v60& c)
{
    c.decode_first_operand(&v60::operand_address, Size);
    const v60_space& io = *c.m_io_space;
    if constexpr (Size == size_byte)
        c.m_writebyte = v60_bus_read8(io, c.m_op1);
    else if constexpr (Size == size_half)
        c.m_writehalf = v60_bus_read16(io, c.m_op1);
    else
        c.m_writeword = v60_bus_read32(io, c.m_op1);
    if (c.m_io_retry) {
        c.m_io_retry = 0;
        return 0;
    }
    c.write_second_operand(Size);
    return length(c);
}

// The port operand is decoded as a word address whatever the transfer size.
template <uint8_t Size>
uint32_t out(v60& c)
{
    c.decode_operands(&v60::read_operand, Size, &v60::operand_address, size_word);
    const v60_space& io = *c.m_io_space;
    if constexpr (Size == size_byte)
        v60_bus_write8(io, c.m_op2, c.m_op1 & 0xFF);
    else if constexpr (Size == size_half)
        v60_bus_write16(io, c.m_op2, c.m_op1 & 0xFFFF);
    else
        v60_bus_write32(io, c.m_op2, c.m_op1);
    return length(c);
}

uint32_t updpsw(v60& c, uint32_t reach)
{
    c.decode_operands(&v60::read_operand, size_word, &v60::read_operand, size_word);
    c.m_op1 &= reach;
    c.m_op2 &= reach;
    const uint32_t psw = c.get_psw();
    c.set_psw((psw & ~c.m_op2) | (c.m_op1 & c.m_op2));
    return length(c);
}

// The access checks read both operands and grant every access.
uint32_t check_access(v60& c)
{
    c.decode_operands(&v60::read_operand, size_byte, &v60::read_operand, size_byte);
    c.m_cy = 0;
    c.m_s = 0;
    c.m_z = 1;
    return length(c);
}

}  // namespace

// ---------------------------------------------------------------------------
// I/O space

uint32_t v60::op_in_b()
{
    return in<size_byte>(*this);
}

uint32_t v60::op_in_h()
{
    return in<size_half>(*this);
}

uint32_t v60::op_in_w()
{
    return in<size_word>(*this);
}

uint32_t v60::op_out_b()
{
    return out<size_byte>(*this);
}

uint32_t v60::op_out_h()
{
    return out<size_half>(*this);
}

uint32_t v60::op_out_w()
{
    return out<size_word>(*this);
}

// ---------------------------------------------------------------------------
// privileged registers and task state

// The source is a register's contents, or else the operand's address-decoder
// result itself: an immediate's value, a memory operand's effective address.
uint32_t v60::op_ldpr()
{
    decode_operands(&v60::operand_address, size_word, &v60::read_operand, size_word);
    if (m_op2 > uint32_t(R::last_priv))
        v60_fatal("Invalid operand on LDPR PC=%x\n", PC());
    m_regs[R::PRIV + m_op2] = m_flag1 ? m_regs[m_op1] : m_op1;
    return length(*this);
}

uint32_t v60::op_stpr()
{
    decode_first_operand(&v60::read_operand, size_word);
    if (m_op1 > uint32_t(R::last_priv))
        v60_fatal("Invalid operand on STPR PC=%x\n", PC());
    m_writeword = m_regs[R::PRIV + m_op1];
    write_second_operand(size_word);
    return length(*this);
}

// Task control block at A: TKCW, then the level stacks that SYCW names, then
// the registers of the mask in ascending order.
uint32_t v60::op_ldtask()
{
    decode_operands(&v60::operand_address, size_word, &v60::read_operand, size_word);
    const uint32_t mask = m_op1;

    // Leaving the interrupt stack banks SP into ISP and moves to the level's
    // stack; the flags are written back as they were.
    set_psw(get_psw() & ~P::IS);

    m_regs[R::TR] = m_op2;
    m_regs[R::TKCW] = read32(m_op2);
    m_op2 += 4;
    for (int k = 0; k < 4; ++k) {
        if (m_regs[R::SYCW] & (1u << (sycw_stack_shift + k))) {
            m_regs[R::L0SP + k] = read32(m_op2);
            m_op2 += 4;
        }
    }
    load_sp();
    for (int i = 0; i < task_regs; ++i) {
        if (mask & (1u << i)) {
            m_regs[i] = read32(m_op2);
            m_op2 += 4;
        }
    }
    return length(*this);
}

// The level change is an exception through vector 24 + level, taken on the
// stack of the new level (or on the interrupt stack when IS is set).
uint32_t v60::op_chlvl()
{
    decode_operands(&v60::read_operand, size_byte, &v60::read_operand, size_byte);
    const uint32_t level = m_op1;
    if (level > max_level)
        v60_fatal("Illegal data field on opCHLVL, PC=%x\n", PC());
    const uint32_t old_psw = get_psw();
    set_psw((((level << P::level_shift) | (old_psw & ~P::level)) & chlvl_keep) | chlvl_set);
    push32(m_op2);
    push32(((chlvl_code_base + level) << 24) | chlvl_word_low);
    push32(old_psw);
    push32(PC() + length(*this));
    PC() = read32((m_regs[R::SBR] & vector_page_mask) + 4 * (chlvl_vector_base + level));
    return 0;
}

uint32_t v60::op_updpsw_w()
{
    return updpsw(*this, updpsw_w_reach);
}

// The .H form decodes word operands too, so its immediates are four bytes.
uint32_t v60::op_updpsw_h()
{
    return updpsw(*this, updpsw_h_reach);
}

uint32_t v60::op_setf()
{
    decode_first_operand(&v60::read_operand, size_byte);
    normalize_flags();
    m_writebyte = v60_condition(*this, m_op1) ? 1 : 0;
    write_second_operand(size_byte);
    return length(*this);
}

uint32_t v60::op_chkar()
{
    return check_access(*this);
}

uint32_t v60::op_chkaw()
{
    return check_access(*this);
}

uint32_t v60::op_chkae()
{
    return check_access(*this);
}

// ---------------------------------------------------------------------------
// calls

// Both operands are addresses: the target, and the new argument pointer.
// At the callee SP points at the return address and SP + 4 at the caller's
// AP.
uint32_t v60::op_call()
{
    decode_operands(&v60::operand_address, size_byte, &v60::operand_address, size_word);
    push32(m_regs[R::AP]);
    m_regs[R::AP] = m_op2;
    push32(PC() + length(*this));
    PC() = m_op1;
    return 0;
}

uint32_t v60::op_bsr()
{
    push32(PC() + bsr_length);
    PC() += uint32_t(int32_t(int16_t(fetch16(PC() + 1))));
    return 0;
}

// The board has no translation buffer to clear.
uint32_t v60::op_clrtlba()
{
    v60_log("Skipping CLRTLBA opcode! PC=%x\n", PC());
    return 1;
}
