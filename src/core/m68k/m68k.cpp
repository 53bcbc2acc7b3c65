// The chip as a whole: the execute loop, reset, interrupts, exception entry
// and the register and context interface.

#include "core/m68k/m68k.h"

#include "core/m68k/decode.h"
#include "core/m68k/state.h"

#include <cstring>

namespace m68k {
namespace detail {

void take_exception(state& c, int vec, uint32_t return_pc, int cycles)
{
    const uint16_t old_sr = get_sr(c);
    set_supervisor(c, 1);
    c.trace = 0;
    update_attention(c);
    push32(c, return_pc);
    push16(c, old_sr);
    c.remaining -= cycles;
    jump(c, read<4>(c, uint32_t(vec) * 4));
}

void illegal(state& c, uint16_t)
{
    c.not_executed = true;
    take_exception(c, vector::illegal_instruction, c.instr_pc, timing::exception_illegal);
}

void line_a(state& c, uint16_t)
{
    c.not_executed = true;
    take_exception(c, vector::line_a, c.instr_pc, timing::exception_line);
}

void line_f(state& c, uint16_t)
{
    c.not_executed = true;
    take_exception(c, vector::line_f, c.instr_pc, timing::exception_line);
}

namespace {

// Interrupts are taken between instructions: the mask rises to the level
// being served and the autovector of that level gives the handler.
void take_interrupt(state& c, int level)
{
    const uint16_t old_sr = get_sr(c);
    set_supervisor(c, 1);
    c.trace = 0;
    c.int_mask = uint32_t(level);
    c.stopped = false;
    update_attention(c);
    push32(c, c.pc);
    push16(c, old_sr);
    c.remaining -= timing::exception_interrupt;
    jump(c, read<4>(c, uint32_t(vector::autovector_base + level) * 4));
}

// Function codes on the chip's FC pins, reported in the address error
// frame.
constexpr uint16_t fc_user_data = 1;
constexpr uint16_t fc_user_program = 2;
constexpr uint16_t fc_supervisor_data = 5;
constexpr uint16_t fc_supervisor_program = 6;
constexpr uint16_t frame_read = 0x10;          // R/W: the access was a read
constexpr uint16_t frame_not_instruction = 0x08;  // I/N: not during an instruction's own execution

// The group 0 frame: status word, access address, opcode, SR and PC. An
// address error while building it (an odd supervisor stack) or at its
// handler's first fetch is a double fault: the chip halts until reset.
// The PC saved is the instruction's address plus the words fetched before
// the fault.
void take_address_error(state& c, const address_fault& f)
{
    if (c.in_group0) {
        c.halted = true;
        c.in_group0 = false;
        update_attention(c);
        return;
    }
    c.in_group0 = true;
    uint16_t status = f.read ? frame_read : 0;
    if (c.supervisor)
        status |= f.instruction ? fc_supervisor_program : fc_supervisor_data;
    else
        status |= f.instruction ? fc_user_program : fc_user_data;
    const uint16_t old_sr = get_sr(c);
    set_supervisor(c, 1);
    c.trace = 0;
    c.stopped = false;
    update_attention(c);
    try {
        push32(c, c.pc);
        push16(c, old_sr);
        push16(c, c.ir);
        push32(c, f.address);
        push16(c, status);
        c.remaining -= timing::exception_address_error;
        jump(c, read<4>(c, uint32_t(vector::address_error) * 4));
    } catch (const address_fault&) {
        c.halted = true;
        update_attention(c);
    }
    c.in_group0 = false;
}

inline bool hook_wanted(const state& c)
{
    if (!c.hook)
        return false;
    if (!c.hook_filter)
        return true;
    return c.pc < c.hook_limit && c.hook_filter[c.pc >> 1];
}

inline void step(state& c, const handler* table)
{
    if (hook_wanted(c))
        c.hook(c.hook_user, c.pc);
    c.instr_pc = c.pc;
    const uint16_t op = fetch16(c);
    c.ir = op;
    table[op](c, op);
}

// Returns false when the chip cannot run (stopped or halted): the rest of
// the budget is then spent waiting.
bool service(state& c, const handler* table)
{
    if (c.halted) {
        c.remaining = 0;
        return false;
    }
    if (c.nmi_pending) {
        c.nmi_pending = false;
        take_interrupt(c, 7);
        return true;
    }
    if (c.irq_level > int(c.int_mask)) {
        take_interrupt(c, c.irq_level);
        return true;
    }
    if (c.stopped) {
        c.remaining = 0;
        return false;
    }
    if (c.trace) {
        // Trace: one instruction, then the trace exception, unless the
        // instruction was refused (illegal, unimplemented or privileged)
        // rather than run. A traced STOP loads SR and then takes the trace
        // exception, which ends the stopped state.
        c.not_executed = false;
        step(c, table);
        if (!c.not_executed) {
            c.stopped = false;
            take_exception(c, vector::trace, c.pc, timing::exception_trace);
        }
    }
    return true;
}

void run(state& c)
{
    const handler* table = opcode_table();
    while (c.remaining > 0) {
        if (c.attention) {
            if (!service(c, table))
                return;
            update_attention(c);
            continue;
        }
        step(c, table);
    }
}

}  // namespace
}  // namespace detail

using detail::state;

cpu::cpu(const bus& b) : m_state(new state)
{
    detail::opcode_table();  // build the shared table before the first run
    m_state->mem = b;
    init();
}

cpu::~cpu()
{
    delete m_state;
}

void cpu::init()
{
    state& c = *m_state;
    for (auto& r : c.r)
        r = 0;
    c.pc = 0;
    c.usp = c.ssp = 0;
    c.flag_x = c.flag_n = c.flag_z = c.flag_v = c.flag_c = 0;
    c.supervisor = 1;
    c.trace = 0;
    c.int_mask = 7;
    c.ir = 0;
    c.instr_pc = 0;
    c.remaining = c.initial = 0;
    c.irq_level = 0;
    c.nmi_pending = false;
    c.stopped = c.halted = false;
    c.in_group0 = false;
    detail::update_attention(c);
}

void cpu::set_bus(const bus& b)
{
    m_state->mem = b;
}

void cpu::map_read(uint32_t start, uint32_t size, const uint8_t* host)
{
    for (uint32_t off = 0; off < size; off += read_map_page) {
        const uint32_t page = ((start + off) >> 16) & 0xFF;
        m_state->read_page[page] = host ? host + off : nullptr;
    }
}

void cpu::set_instruction_hook(instruction_hook hook, void* user, const uint8_t* filter, uint32_t filter_limit)
{
    m_state->hook = hook;
    m_state->hook_user = user;
    m_state->hook_filter = filter;
    m_state->hook_limit = filter ? filter_limit : 0;
}

void cpu::pulse_reset()
{
    state& c = *m_state;
    c.halted = false;
    c.stopped = false;
    c.in_group0 = false;
    c.nmi_pending = false;
    c.trace = 0;
    c.int_mask = 7;
    detail::set_supervisor(c, 1);
    c.r[15] = detail::read<4>(c, uint32_t(vector::reset_ssp) * 4);
    c.pc = detail::read<4>(c, uint32_t(vector::reset_pc) * 4);
    // An odd reset PC faults inside the reset sequence, which the chip
    // treats as a double fault.
    if (c.pc & 1)
        c.halted = true;
    detail::update_attention(c);
}

int cpu::execute(int cycles)
{
    state& c = *m_state;
    c.initial = cycles;
    c.remaining = cycles;
    for (;;) {
        try {
            detail::run(c);
            break;
        } catch (const detail::address_fault& f) {
            detail::take_address_error(c, f);
            if (c.remaining <= 0)
                break;
        }
    }
    return c.initial - c.remaining;
}

int cpu::cycles_run() const
{
    return m_state->initial - m_state->remaining;
}

int cpu::cycles_remaining() const
{
    return m_state->remaining;
}

void cpu::modify_timeslice(int delta)
{
    m_state->initial += delta;
    m_state->remaining += delta;
}

void cpu::end_timeslice()
{
    m_state->initial -= m_state->remaining;
    m_state->remaining = 0;
}

void cpu::set_irq(int level)
{
    state& c = *m_state;
    level &= 7;
    if (level == 7 && c.irq_level < 7)
        c.nmi_pending = true;
    c.irq_level = level;
    detail::update_attention(c);
}

uint32_t cpu::get_reg(reg r) const
{
    const state& c = *m_state;
    const int i = int(r);
    if (i <= int(reg::a7))
        return c.r[i];
    switch (r) {
    case reg::pc: return c.pc;
    case reg::sr: return detail::get_sr(c);
    case reg::sp: return c.r[15];
    case reg::usp: return c.supervisor ? c.usp : c.r[15];
    case reg::ssp: return c.supervisor ? c.r[15] : c.ssp;
    case reg::ir: return c.ir;
    default: return 0;
    }
}

void cpu::set_reg(reg r, uint32_t value)
{
    state& c = *m_state;
    const int i = int(r);
    if (i <= int(reg::a7)) {
        c.r[i] = value;
        return;
    }
    switch (r) {
    case reg::pc: c.pc = value; break;
    case reg::sr: detail::set_sr(c, value & sr_bits::implemented); break;
    case reg::sp: c.r[15] = value; break;
    case reg::usp: (c.supervisor ? c.usp : c.r[15]) = value; break;
    case reg::ssp: (c.supervisor ? c.r[15] : c.ssp) = value; break;
    case reg::ir: c.ir = uint16_t(value); break;
    default: break;
    }
}

context cpu::get_context() const
{
    const state& c = *m_state;
    context x{};
    for (int i = 0; i < 8; ++i) {
        x.d[i] = c.r[i];
        x.a[i] = c.r[8 + i];
    }
    x.usp = c.usp;
    x.ssp = c.ssp;
    x.pc = c.pc;
    x.sr = detail::get_sr(c);
    x.ir = c.ir;
    x.irq_level = uint8_t(c.irq_level);
    x.nmi_pending = c.nmi_pending;
    x.stopped = c.stopped;
    x.halted = c.halted;
    return x;
}

void cpu::set_context(const context& x)
{
    state& c = *m_state;
    for (int i = 0; i < 8; ++i) {
        c.r[i] = x.d[i];
        c.r[8 + i] = x.a[i];
    }
    c.usp = x.usp;
    c.ssp = x.ssp;
    // The stack pointers are already in their places for the saved mode:
    // set the mode bit without swapping them.
    c.supervisor = (x.sr >> 13) & 1;
    detail::set_sr(c, x.sr & sr_bits::implemented);
    c.pc = x.pc;
    c.ir = x.ir;
    c.irq_level = x.irq_level & 7;
    c.nmi_pending = x.nmi_pending != 0;
    c.stopped = x.stopped != 0;
    c.halted = x.halted != 0;
    c.in_group0 = false;
    detail::update_attention(c);
}

void cpu::get_context(void* dst) const
{
    const context x = get_context();
    std::memcpy(dst, &x, sizeof x);
}

void cpu::set_context(const void* src)
{
    context x;
    std::memcpy(&x, src, sizeof x);
    set_context(x);
}

bool cpu::is_stopped() const
{
    return m_state->stopped;
}

bool cpu::is_halted() const
{
    return m_state->halted;
}

}  // namespace m68k
