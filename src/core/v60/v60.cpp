#include "core/v60/v60.h"

#include "core/v60/dispatch.h"

#include <cstring>

// ---------------------------------------------------------------------------
// v60_bus defaults

uint16_t v60_bus::read16(uint32_t a)
{
    return uint16_t(read8(a) | read8(a + 1) << 8);
}

void v60_bus::write16(uint32_t a, uint16_t v)
{
    write8(a, uint8_t(v));
    write8(a + 1, uint8_t(v >> 8));
}

uint32_t v60_bus::read32(uint32_t a)
{
    return uint32_t(read16(a)) | uint32_t(read16(a + 2)) << 16;
}

void v60_bus::write32(uint32_t a, uint32_t v)
{
    write16(a, uint16_t(v));
    write16(a + 2, uint16_t(v >> 16));
}

uint8_t v60_bus::io_read8(uint32_t)
{
    return 0xFF;
}
void v60_bus::io_write8(uint32_t, uint8_t) {}
uint16_t v60_bus::io_read16(uint32_t)
{
    return 0xFFFF;
}
void v60_bus::io_write16(uint32_t, uint16_t) {}
uint32_t v60_bus::io_read32(uint32_t)
{
    return 0xFFFFFFFF;
}
void v60_bus::io_write32(uint32_t, uint32_t) {}

uint8_t* v60_bus::direct_ptr(uint32_t, uint32_t)
{
    return nullptr;
}

v60_fetch_window v60_bus::fetch_window(uint32_t)
{
    return {nullptr, 0, 0xFFFFFFFF};
}

// ---------------------------------------------------------------------------
// construction

namespace {
// Values the privileged registers take at reset.
constexpr uint32_t reset_psw = v60_psw::IS;  // interrupt stack, level 0, masked
constexpr uint32_t reset_sycw = 0x70;
constexpr uint32_t reset_tkcw = 0xE000;
constexpr uint32_t reset_pir = 0x6000;
constexpr uint32_t reset_psw2 = 0xF002;

// Interrupt entry clears bits 16, 17, 18 (masking further interrupts), the
// level bits 24-25, 27 and 29, and sets IS and bit 31.
constexpr uint32_t irq_entry_keep = 0xD4F8FFFF;
constexpr uint32_t irq_entry_set = 0x90000000;

// The vector table is the 4 KB page SBR points into.
constexpr uint32_t vector_page_mask = 0xFFFFF000;
}  // namespace

v60::v60() = default;

v60::v60(v60_bus& bus)
{
    attach(bus);
}

void v60::attach(v60_bus& bus)
{
    m_fetch_bus = &bus;
    m_program = {&bus, false};
    m_io = {&bus, true};
    m_data_space = &m_program;
    m_io_space = &m_io;
    forget_fetch_window();
}

void v60::reset()
{
    m_fault.clear();
    forget_fetch_window();
    std::memset(m_regs, 0, sizeof m_regs);
    m_cy = m_ov = m_s = m_z = 0;
    m_irq_line = 0;
    m_nmi_line = 0;
    m_cycles = 0;
    // A runner that counts elsewhere (the recompiler) starts the reset CPU
    // from zero too, as the run loop does.
    *m_active_cycles = 0;
    m_io_retry = 0;

    m_op1 = m_op2 = 0;
    m_flag1 = m_flag2 = m_formatbyte = 0;
    m_strlen1 = m_strlen2 = 0;
    m_subop = 0;
    m_bitoffset1 = m_bitoffset2 = 0;
    m_amflag = 0;
    m_amresult = 0;
    m_bitoffset = 0;
    m_length1 = m_length2 = 0;
    m_fieldaddr = 0;
    m_fieldm = m_fieldbyte = m_fieldbyte2 = m_writebyte = 0;
    m_writehalf = 0;
    m_writeword = 0;
    m_opsize = 0;

    PC() = m_reset_pc & v60_address_mask;
    m_regs[v60_reg::PSW] = reset_psw;
    m_regs[v60_reg::SYCW] = reset_sycw;
    m_regs[v60_reg::TKCW] = reset_tkcw;
    m_regs[v60_reg::PIR] = reset_pir;
    m_regs[v60_reg::PSW2] = reset_psw2;
}

// ---------------------------------------------------------------------------
// execution

uint8_t v60::fetch_opcode_outside(uint32_t pc)
{
    set_fetch_window(m_fetch_bus->fetch_window(pc));
    return fetch8(pc);
}

inline uint32_t v60::execute()
{
    const uint8_t opcode = fetch_opcode(PC());
    const uint32_t length = v60_main_table[opcode](*this);
    PC() += length;
    return length;
}

// The trace hook may do anything to the bus; what the CPU knew of its fetch
// windows is dropped after each call.
void v60::call_insn_trace()
{
    m_insn_trace(PC());
    forget_fetch_window();
}

void v60::stop_on(const v60_fault& fault)
{
    m_fault = fault.what();
    m_cycles = 0;
}

void v60::begin_slice()
{
    // Between calls the bus may have been swapped or remapped, and the units
    // stepped between slices may have changed what a wait loop waits for.
    forget_fetch_window();
    m_wait = {};
}

int32_t v60::run(int32_t cycles)
{
    if (!m_fault.empty()) [[unlikely]]
        return cycles;
    begin_slice();
    m_cycles += cycles;
    try {
        if (m_irq_line)
            service_irq();
        while (m_cycles > 0) {
            if (m_atomic_parts.empty() || !run_atomic_part()) {
                m_ppc = PC();
                if (m_insn_trace) [[unlikely]]
                    call_insn_trace();
                m_cycles -= cycles_per_insn;
                execute();
                if (PC() <= m_ppc) [[unlikely]]
                    note_backward_branch();
            }
            if (m_irq_line)
                service_irq();
        }
    } catch (const v60_fault& fault) {
        stop_on(fault);
    }
    return cycles;
}

// ---------------------------------------------------------------------------
// wait loops

namespace {

bool is_branch(uint8_t opcode)
{
    // Bcc and BR, 8- and 16-bit (0x6B and 0x7B are unused codes)
    return opcode >= 0x60 && opcode <= 0x7F && (opcode & 0x0F) != 0x0B;
}

// Instructions that write nothing but the flags (and the decode state), as
// long as their fields step no register, which the state comparison sees.
bool only_sets_flags(uint8_t opcode)
{
    switch (opcode) {
    case 0xB8: case 0xBA: case 0xBC:  // CMP.B, CMP.H, CMP.W
    case 0xF0: case 0xF1: case 0xF2: case 0xF3: case 0xF4: case 0xF5:  // TEST.B, TEST.H, TEST.W
    case 0x87:  // TEST1
        return true;
    default:
        return false;
    }
}

}  // namespace

// Reads a byte of the stream only through the window: a bus read could have
// an effect of its own.
bool v60::peek_window(uint32_t a, uint8_t& byte) const
{
    const uint32_t off = a - m_window.base;
    if (off >= m_window.size)
        return false;
    byte = m_window.data[off];
    return true;
}

void v60::take_wait_state(state& s) const
{
    save_state(s);
    s.ppc = 0;
    s.cycles = 0;
    s.active_cycles = 0;
}

// The state as take_wait_state would take it now equals `s`, compared in
// place: this runs once a slice on a busy wait. A field added to the state
// must be compared here too.
static_assert(sizeof(v60::state) == 368, "compare the new state field in same_wait_state");
bool v60::same_wait_state(const state& s) const
{
    return std::memcmp(s.regs, m_regs, sizeof m_regs) == 0 && s.cy == m_cy && s.ov == m_ov && s.s == m_s &&
           s.z == m_z && s.irq_line == m_irq_line && s.nmi_line == m_nmi_line && s.io_retry == m_io_retry &&
           s.op1 == m_op1 && s.op2 == m_op2 && s.flag1 == m_flag1 && s.flag2 == m_flag2 &&
           s.formatbyte == m_formatbyte && s.strlen1 == m_strlen1 && s.strlen2 == m_strlen2 &&
           s.subop == m_subop && s.bitoffset1 == m_bitoffset1 && s.bitoffset2 == m_bitoffset2 &&
           s.amflag == m_amflag && s.amresult == m_amresult && s.bitoffset == m_bitoffset &&
           s.length1 == m_length1 && s.length2 == m_length2 && s.fieldaddr == m_fieldaddr &&
           s.fieldm == m_fieldm && s.fieldbyte == m_fieldbyte && s.fieldbyte2 == m_fieldbyte2 &&
           s.writebyte == m_writebyte && s.writehalf == m_writehalf && s.writeword == m_writeword &&
           s.opsize == m_opsize && s.irq_taken == m_irq_taken;
}

// Called after an instruction that left PC at or before its own address.
void v60::note_backward_branch()
{
    if (!m_bus_effects || m_insn_trace)
        return;
    const uint32_t head = PC();
    const uint32_t branch = m_ppc;
    uint8_t opcode = 0;
    if (!peek_window(branch, opcode) || !is_branch(opcode))
        return;
    uint32_t turn = 1;  // instructions in one turn of the loop
    if (branch != head) {
        if (!peek_window(head, opcode) || !only_sets_flags(opcode))
            return;
        turn = 2;
    }

    wait_loop& w = m_wait;
    const bool same_turn = w.head == head && w.branch == branch &&
                           w.cycles - *m_active_cycles == int32_t(turn) * cycles_per_insn && w.effects == *m_bus_effects;
    if (!same_turn) {
        // The first turn seen (or a different loop): its state at the head
        // is what the next turn must come back to.
        w.head = head;
        w.branch = branch;
        w.given_up = false;
        take_wait_state(w.at_head);
    } else if (!w.given_up) {
        if (!same_wait_state(w.at_head)) {
            w.given_up = true;
        } else if (!(m_irq_line && (m_regs[v60_reg::PSW] & v60_psw::IE))) {
            // An atomic part starting inside the loop would change how its
            // turns run.
            bool atomic_inside = false;
            for (const atomic_part& p : m_atomic_parts)
                atomic_inside |= p.start - head <= branch - head;
            // The slice has n more instructions; all but the last 1 to
            // `turn` of them are whole turns that change nothing.
            const int64_t n = (int64_t(*m_active_cycles) + cycles_per_insn - 1) / cycles_per_insn;
            const int64_t turns = n > 0 ? (n - 1) / turn : 0;
            if (!atomic_inside && turns > 0) {
                *m_active_cycles -= int32_t(turns * turn * cycles_per_insn);
                m_wait_skipped += uint64_t(turns * turn);
            }
            w.given_up = true;  // nothing more to gain this slice
        }
    }
    w.cycles = *m_active_cycles;
    w.effects = *m_bus_effects;
}

uint32_t v60::step()
{
    if (!m_fault.empty()) [[unlikely]]
        return PC();
    forget_fetch_window();
    try {
        if (m_irq_line)
            service_irq();
        m_ppc = PC();
        execute();
    } catch (const v60_fault& fault) {
        stop_on(fault);
    }
    return m_ppc;
}

bool v60::run_atomic_part()
{
    const atomic_part* part = nullptr;
    for (const atomic_part& p : m_atomic_parts) {
        if (p.start == PC()) {
            part = &p;
            break;
        }
    }
    if (!part)
        return false;
    // Copy: a trace hook could change the list while the part runs.
    const atomic_part ap = *part;
    for (int i = 0; i < atomic_part_limit; ++i) {
        m_ppc = PC();
        if (m_insn_trace)
            call_insn_trace();
        m_cycles -= cycles_per_insn;
        execute();
        if (PC() == ap.end)
            return true;
        if (m_ppc == ap.alt_end || PC() == m_ppc)
            return true;
    }
    v60_fatal("v60: the atomic part at %06x did not end in 4096 instructions (PC %06x)", ap.start, PC());
}

// ---------------------------------------------------------------------------
// interrupts

void v60::set_irq_line(int state)
{
    m_irq_line = uint8_t(state);
}

void v60::set_nmi_line(int state)
{
    if (state == 1) {
        if (m_nmi_line == 0) {
            m_nmi_line = 1;
            take_interrupt(nmi_vector);
        }
    } else {
        m_nmi_line = 0;
    }
}

void v60::service_irq()
{
    if (m_irq_line == 0 || !(m_regs[v60_reg::PSW] & v60_psw::IE))
        return;
    // 1 is a level the board holds until it clears it; any other value is a
    // pulse, consumed by this entry.
    if (m_irq_line != 1)
        m_irq_line = 0;
    uint32_t vector = irq_vector_base;
    if (m_irq_ack) {
        vector += uint32_t(m_irq_ack());
        forget_fetch_window();
    }
    take_interrupt(vector);
}

void v60::take_interrupt(uint32_t vector)
{
    const uint32_t old_psw = get_psw();
    set_psw((old_psw & irq_entry_keep) | irq_entry_set);
    push32(old_psw);
    push32(PC());
    const uint32_t old_pc = PC();
    PC() = read32((m_regs[v60_reg::SBR] & vector_page_mask) + vector * 4);
    m_irq_taken = 1;
    if (m_irq_trace) {
        m_irq_trace(vector, old_pc, PC());
        forget_fetch_window();
    }
}

// ---------------------------------------------------------------------------
// PSW and stack banks

uint32_t v60::bank_index(uint32_t psw) const
{
    if (psw & v60_psw::IS)
        return v60_reg::ISP;
    return v60_reg::L0SP + ((psw & v60_psw::level) >> v60_psw::level_shift);
}

void v60::save_sp()
{
    m_regs[bank_index(m_regs[v60_reg::PSW])] = SP();
}

void v60::load_sp()
{
    SP() = m_regs[bank_index(m_regs[v60_reg::PSW])];
}

uint32_t v60::get_psw()
{
    uint32_t& psw = m_regs[v60_reg::PSW];
    psw = (psw & ~v60_psw::flags) | (m_cy ? v60_psw::CY : 0) | (m_ov ? v60_psw::OV : 0) |
          (m_s ? v60_psw::S : 0) | (m_z ? v60_psw::Z : 0);
    return psw;
}

void v60::set_psw(uint32_t new_psw)
{
    const uint32_t old_psw = m_regs[v60_reg::PSW];
    // With IS set the level bits do not select the stack, so a level change
    // on the interrupt stack keeps SP.
    const bool switch_stack = ((old_psw ^ new_psw) & v60_psw::IS) ||
                              (!(old_psw & v60_psw::IS) && ((old_psw ^ new_psw) & v60_psw::level));
    if (switch_stack)
        save_sp();
    m_regs[v60_reg::PSW] = new_psw;
    if (switch_stack)
        load_sp();
    m_cy = uint8_t(new_psw & v60_psw::CY);
    m_ov = uint8_t(new_psw & v60_psw::OV);
    m_s = uint8_t(new_psw & v60_psw::S);
    m_z = uint8_t(new_psw & v60_psw::Z);
}

// ---------------------------------------------------------------------------
// state record

void v60::save_state(state& out) const
{
    std::memset(&out, 0, sizeof out);
    std::memcpy(out.regs, m_regs, sizeof m_regs);
    out.cy = m_cy;
    out.ov = m_ov;
    out.s = m_s;
    out.z = m_z;
    out.irq_line = m_irq_line;
    out.nmi_line = m_nmi_line;
    out.ppc = m_ppc;
    out.cycles = m_cycles;
    out.io_retry = m_io_retry;
    out.active_cycles = m_active_cycles ? *m_active_cycles : m_cycles;
    out.op1 = m_op1;
    out.op2 = m_op2;
    out.flag1 = m_flag1;
    out.flag2 = m_flag2;
    out.formatbyte = m_formatbyte;
    out.strlen1 = m_strlen1;
    out.strlen2 = m_strlen2;
    out.subop = m_subop;
    out.bitoffset1 = m_bitoffset1;
    out.bitoffset2 = m_bitoffset2;
    out.amflag = m_amflag;
    out.amresult = m_amresult;
    out.bitoffset = m_bitoffset;
    out.length1 = m_length1;
    out.length2 = m_length2;
    out.fieldaddr = m_fieldaddr;
    out.fieldm = m_fieldm;
    out.fieldbyte = m_fieldbyte;
    out.fieldbyte2 = m_fieldbyte2;
    out.writebyte = m_writebyte;
    out.writehalf = m_writehalf;
    out.writeword = m_writeword;
    out.opsize = m_opsize;
    out.irq_taken = m_irq_taken;
}

void v60::load_state(const state& in)
{
    std::memcpy(m_regs, in.regs, sizeof m_regs);
    m_cy = in.cy;
    m_ov = in.ov;
    m_s = in.s;
    m_z = in.z;
    m_irq_line = in.irq_line;
    m_nmi_line = in.nmi_line;
    m_ppc = in.ppc;
    m_cycles = in.cycles;
    // The counter instructions are charged to (a runner's own, such as the
    // recompiler's, or else m_cycles) takes the slice's remainder.
    if (m_active_cycles)
        *m_active_cycles = in.active_cycles;
    m_io_retry = in.io_retry;
    m_op1 = in.op1;
    m_op2 = in.op2;
    m_flag1 = in.flag1;
    m_flag2 = in.flag2;
    m_formatbyte = in.formatbyte;
    m_strlen1 = in.strlen1;
    m_strlen2 = in.strlen2;
    m_subop = in.subop;
    m_bitoffset1 = in.bitoffset1;
    m_bitoffset2 = in.bitoffset2;
    m_amflag = in.amflag;
    m_amresult = in.amresult;
    m_bitoffset = in.bitoffset;
    m_length1 = in.length1;
    m_length2 = in.length2;
    m_fieldaddr = in.fieldaddr;
    m_fieldm = in.fieldm;
    m_fieldbyte = in.fieldbyte;
    m_fieldbyte2 = in.fieldbyte2;
    m_writebyte = in.writebyte;
    m_writehalf = in.writehalf;
    m_writeword = in.writeword;
    m_opsize = in.opsize;
    m_irq_taken = in.irq_taken;
    // The active counter goes last: with the default binding it is m_cycles
    // itself and ends with the same value.
    if (m_active_cycles)
        *m_active_cycles = in.active_cycles;
}
