// Instructions without operand (BRK, BRKV, RSR, TRAPFL, DISPOSE, NOP) and
// the single-operand (format III) instructions.
//
// A format III instruction is the opcode and one addressing field at PC + 1.
// Each comes as an opcode pair whose bit 0 is the field's m bit; the
// dispatcher has put it in m_fieldm already. The instruction is the field's
// length + 1 bytes long, unless it loads PC itself.
//
// Every stack access is a 32-bit word: a push lowers SP by 4 and writes at
// the new SP, a pop reads at SP and raises it by 4.

#include "core/v60/condition.h"
#include "core/v60/operand_access.h"
#include "core/v60/v60.h"

namespace {

enum size_code : uint8_t { byte = 0, half = 1, word = 2 };

constexpr uint32_t opcode_length = 1;

// The vector table is the 4 KB page SBR points into.
constexpr uint32_t vector_page_mask = 0xFFFFF000;
constexpr uint32_t brkv_vector = 21;
constexpr uint32_t trap_vector_base = 48;

// Exception entry (BRKV, TRAP) clears PSW bits 16, 17, 18, 24, 25 (the
// execution level, so a level change banks SP), 27 and 29 and sets bit 31.
// Unlike interrupt entry it leaves IS as it was.
constexpr uint32_t exception_keep = 0xD4F8FFFF;
constexpr uint32_t exception_set = 0x80000000;

// The exception code word: the code in the upper half, 4 in the lower.
constexpr uint32_t brkv_code_word = 0x15010004;
constexpr uint32_t trap_code_word(uint32_t n)
{
    return (0x30 + n) << 24 | 4;
}

// TRAPFL matches the PSW's floating-point exception flags (bits 8-12)
// against their trap enables in TKCW (bits 4-8).
constexpr int trapfl_shift = 4;
constexpr uint32_t trapfl_enables = 0x1F0;

// POPM and PUSHM: bit 31 of the register list stands for the PSW, of which
// POPM restores only the low half (the flags and the bits beside them), so
// it never switches the stack.
constexpr uint32_t list_psw = 0x80000000;
constexpr int list_last_reg = 30;  // SP is never transferred
constexpr uint32_t psw_upper_half = 0xFFFF0000;

// STTASK: SYCW bits 8-11 say which of L0SP-L3SP belong to the task context.
constexpr int sycw_stack_shift = 8;

uint32_t vector_address(v60& c, uint32_t vector)
{
    return (c.m_regs[v60_reg::SBR] & vector_page_mask) + vector * 4;
}

// Composes the PSW, enters level 0 (banking SP when the level changes) and
// returns the PSW as it was.
uint32_t enter_exception(v60& c)
{
    const uint32_t old = c.get_psw();
    c.set_psw((old & exception_keep) | exception_set);
    return old;
}

// The format III operand at PC + 1.
inline uint32_t field(v60& c, v60::am_entry entry, uint8_t size)
{
    c.m_fieldaddr = c.PC() + 1;
    c.m_opsize = size;
    c.m_length1 = (c.*entry)();
    return c.m_amresult;
}

inline uint32_t field_length(const v60& c)
{
    return c.m_length1 + opcode_length;
}

// ---------------------------------------------------------------------------
// INC, DEC, TASI: read-modify-write of the addressed operand

using v60_operand::width;

template <uint8_t S>
inline uint32_t read_addressed(v60& c)
{
    return v60_operand::read<S>(c, c.m_amresult, c.m_amflag);
}

template <uint8_t S>
inline void write_addressed(v60& c, uint32_t v)
{
    v60_operand::write<S>(c, c.m_amresult, c.m_amflag, v);
}

template <uint8_t S>
inline uint32_t increment(v60& c)
{
    using Wd = width<S>;
    field(c, &v60::operand_address, S);
    const uint32_t old = read_addressed<S>(c);
    const uint32_t r = (old + 1) & Wd::mask;
    c.m_cy = c.m_z = old == Wd::mask;
    c.m_ov = old == Wd::top - 1;
    c.m_s = (r & Wd::top) != 0;
    write_addressed<S>(c, r);
    return field_length(c);
}

template <uint8_t S>
inline uint32_t decrement(v60& c)
{
    using Wd = width<S>;
    field(c, &v60::operand_address, S);
    const uint32_t old = read_addressed<S>(c);
    const uint32_t r = (old - 1) & Wd::mask;
    c.m_z = old == 1;
    c.m_cy = old == 0;
    c.m_ov = old == Wd::top;
    c.m_s = (r & Wd::top) != 0;
    write_addressed<S>(c, r);
    return field_length(c);
}

template <uint8_t S>
inline uint32_t test(v60& c)
{
    const uint32_t v = field(c, &v60::read_operand, S);
    c.m_z = (v & width<S>::mask) == 0;
    c.m_s = (v & width<S>::top) != 0;
    c.m_ov = 0;
    c.m_cy = 0;
    return field_length(c);
}

}  // namespace

// ---------------------------------------------------------------------------
// no operand

uint32_t v60::op_brk()
{
    v60_log("Skipping BRK opcode! PC=%x", PC());
    return opcode_length;
}

// BRKV leaves a four-word frame: from the new SP up, the address of the
// next instruction, the old PSW, the code word, and the BRKV's own address.
uint32_t v60::op_brkv()
{
    const uint32_t old = enter_exception(*this);
    push32(PC());
    push32(brkv_code_word);
    push32(old);
    push32(PC() + opcode_length);
    PC() = read32(vector_address(*this, brkv_vector));
    return 0;
}

uint32_t v60::op_rsr()
{
    PC() = pop32();
    return 0;
}

uint32_t v60::op_trapfl()
{
    const uint32_t psw = get_psw();
    if ((psw >> trapfl_shift) & m_regs[v60_reg::TKCW] & trapfl_enables)
        v60_fatal("Hit TRAPFL! PC=%x\n", PC());
    return opcode_length;
}

uint32_t v60::op_dispose()
{
    SP() = m_regs[v60_reg::FP];
    m_regs[v60_reg::FP] = pop32();
    return opcode_length;
}

uint32_t v60::op_nop()
{
    return opcode_length;
}

// ---------------------------------------------------------------------------
// INC, DEC, TEST, TASI

uint32_t v60::op_dec_b() { return decrement<byte>(*this); }
uint32_t v60::op_dec_h() { return decrement<half>(*this); }
uint32_t v60::op_dec_w() { return decrement<word>(*this); }
uint32_t v60::op_inc_b() { return increment<byte>(*this); }
uint32_t v60::op_inc_h() { return increment<half>(*this); }
uint32_t v60::op_inc_w() { return increment<word>(*this); }
uint32_t v60::op_test_b() { return test<byte>(*this); }
uint32_t v60::op_test_h() { return test<half>(*this); }
uint32_t v60::op_test_w() { return test<word>(*this); }

// Test and set: the flags of the byte subtraction old - 0xFF, then 0xFF is
// stored. A register keeps its upper 24 bits.
uint32_t v60::op_tasi()
{
    field(*this, &v60::operand_address, byte);
    const uint32_t old = read_addressed<byte>(*this);
    m_z = old == 0xFF;
    m_cy = old != 0xFF;
    m_ov = old == 0x7F;
    m_s = ((old + 1) & 0x80) != 0;
    write_addressed<byte>(*this, 0xFF);
    return field_length(*this);
}

// ---------------------------------------------------------------------------
// jumps and calls: the operand must be a memory address

uint32_t v60::op_jmp()
{
    const uint32_t target = field(*this, &v60::operand_address, byte);
    require(m_amflag == 0, "m_amflag == 0");
    PC() = target;
    return 0;
}

uint32_t v60::op_jsr()
{
    const uint32_t target = field(*this, &v60::operand_address, byte);
    require(m_amflag == 0, "m_amflag == 0");
    push32(PC() + field_length(*this));
    PC() = target;
    return 0;
}

// ---------------------------------------------------------------------------
// stack frames

uint32_t v60::op_prepare()
{
    const uint32_t locals = field(*this, &v60::read_operand, word);
    push32(m_regs[v60_reg::FP]);
    m_regs[v60_reg::FP] = SP();
    SP() -= locals;
    return field_length(*this);
}

uint32_t v60::op_ret()
{
    const uint32_t arguments = field(*this, &v60::read_operand, word);
    PC() = pop32();
    m_regs[v60_reg::AP] = pop32();
    SP() += arguments;
    return 0;
}

// The operand is read before SP moves, so an SP-based operand sees the old SP.
uint32_t v60::op_push()
{
    push32(field(*this, &v60::read_operand, word));
    return field_length(*this);
}

// The pop comes first, so an SP-based destination sees the raised SP.
uint32_t v60::op_pop()
{
    m_writeword = pop32();
    field(*this, &v60::write_operand, word);
    return field_length(*this);
}

// R0 ends at the lowest address and the PSW at the highest, so PUSHM and
// POPM with the same list undo each other.
uint32_t v60::op_pushm()
{
    const uint32_t list = field(*this, &v60::read_operand, word);
    if (list & list_psw)
        push32(get_psw());
    for (int i = list_last_reg; i >= 0; --i)
        if (list & (1u << i))
            push32(m_regs[i]);
    return field_length(*this);
}

uint32_t v60::op_popm()
{
    const uint32_t list = field(*this, &v60::read_operand, word);
    for (int i = 0; i <= list_last_reg; ++i)
        if (list & (1u << i))
            m_regs[i] = pop32();
    if (list & list_psw) {
        set_psw((get_psw() & psw_upper_half) | read16(SP()));
        SP() += 4;
    }
    return field_length(*this);
}

// RETIU and RETIS drop the frame before the PSW is loaded, so a change of
// level or of IS banks the final SP and loads the new level's.
uint32_t v60::op_retiu()
{
    const uint32_t drop = field(*this, &v60::read_operand, half);
    PC() = pop32();
    const uint32_t psw = read32(SP());
    SP() += 4 + drop;
    set_psw(psw);
    return 0;
}

uint32_t v60::op_retis()
{
    return op_retiu();
}

// ---------------------------------------------------------------------------
// PSW, traps, task context, TLB

uint32_t v60::op_getpsw()
{
    m_writeword = get_psw();
    field(*this, &v60::write_operand, word);
    return field_length(*this);
}

// The operand's bits 7-4 pick the condition, bits 3-0 the vector (48 + n).
// The flag bytes are rewritten to 0 or 1 first, whether or not the trap is
// taken. The frame: from the new SP up, the address of the next
// instruction, the old PSW, the code word.
uint32_t v60::op_trap()
{
    const uint32_t v = field(*this, &v60::read_operand, byte);
    normalize_flags();
    if (!v60_condition(*this, v >> 4))
        return field_length(*this);
    const uint32_t n = v & 0xF;
    const uint32_t old = enter_exception(*this);
    push32(trap_code_word(n));
    push32(old);
    push32(PC() + field_length(*this));
    PC() = read32(vector_address(*this, trap_vector_base + n));
    return 0;
}

// Stores the task context at TR: TKCW, the level stack pointers that SYCW
// selects, then the listed registers, in ascending order. The CPU moves to
// the interrupt stack first (banking the current SP).
uint32_t v60::op_sttask()
{
    const uint32_t list = field(*this, &v60::read_operand, word);
    uint32_t a = m_regs[v60_reg::TR];
    set_psw(get_psw() | v60_psw::IS);
    m_regs[v60_reg::ISP] = SP();
    write32(a, m_regs[v60_reg::TKCW]);
    a += 4;
    for (int level = 0; level < 4; ++level) {
        if (m_regs[v60_reg::SYCW] & (1u << (sycw_stack_shift + level))) {
            write32(a, m_regs[v60_reg::L0SP + level]);
            a += 4;
        }
    }
    for (int i = 0; i <= list_last_reg; ++i) {
        if (list & (1u << i)) {
            write32(a, m_regs[i]);
            a += 4;
        }
    }
    return field_length(*this);
}

// No TLB on this board: the operand is read and dropped.
uint32_t v60::op_clrtlb()
{
    field(*this, &v60::read_operand, word);
    return field_length(*this);
}
