// The routines generated code calls. They act on the bound CPU of the
// current context; like everything that runs in the coroutine they hold
// nothing that owns memory across a yield.

#include "core/recompiler/compile.h"
#include "core/recompiler/context.h"
#include "core/recompiler/native_code.h"

#include <cstdio>
#include <set>

namespace rec {

namespace {

// One instruction on the interpreter, charged to the slice; 0 when it
// faulted. What a branch back does is the caller's choice: count it for the
// hot-loop finder, or close a wait loop the compiled code could not.
template <bool closing_wait>
uint32_t step_guarded()
{
    v60& cpu = *g_cpu;
    uint8_t opcode = 0;
    const uint32_t length = execute_guarded(cpu, opcode);
    if (length == 0 && !cpu.fault().empty()) [[unlikely]]
        return 0;
    g_counter -= v60::cycles_per_insn;
    if (cpu.PC() <= cpu.m_ppc) [[unlikely]] {
        if constexpr (closing_wait)
            wait_loop_back(cpu.m_ppc);
        else
            cpu.note_branch_back();
    }
    return length;
}

}  // namespace

uint32_t step_one() { return step_guarded<false>(); }

uint32_t step_one_closing_wait() { return step_guarded<true>(); }

uint32_t interpret_one()
{
    const uint32_t length = step_one();
    if (g_counter <= 0 || g_cpu->m_irq_line) [[unlikely]] {
        if (length == 0 && !g_cpu->fault().empty())
            return 0;
        return settle_step(length);
    }
    return length;
}

uint32_t atomic_part_here()
{
    v60& cpu = *g_cpu;
    const v60::atomic_part* part = nullptr;
    for (const v60::atomic_part& p : cpu.m_atomic_parts) {
        if (p.start == cpu.PC()) {
            part = &p;
            break;
        }
    }
    if (!part)
        return 0;
    // As the interpreter's run loop runs it: every instruction charged
    // before it runs, no interrupt between them, the slice's end and a
    // pending interrupt looked at only after the whole part.
    const v60::atomic_part ap = *part;
    for (int i = 0;; ++i) {
        if (i == v60::atomic_part_limit) {
            char text[96];
            std::snprintf(text, sizeof text, "v60: the atomic part at %06x did not end in %d instructions (PC %06x)",
                          ap.start, v60::atomic_part_limit, cpu.PC());
            cpu.stop_on(v60_fault(text));
            stay_stopped();
            return 1;
        }
        g_counter -= v60::cycles_per_insn;
        uint8_t opcode = 0;
        if (execute_guarded(cpu, opcode) == 0 && !cpu.fault().empty()) [[unlikely]]
            return 1;
        if (cpu.PC() == ap.end || cpu.m_ppc == ap.alt_end || cpu.PC() == cpu.m_ppc)
            break;
    }
    if (g_counter <= 0 || cpu.m_irq_line)
        yield_to_host();
    return 1;
}

uint32_t atomic_parts_waiting() { return g_cpu->m_atomic_parts.empty() ? 0 : 1; }

void continue_at(uint32_t address) { dispatch(address); }

void continue_at_pc() { dispatch(*g_pc); }

void leave_function(uint32_t function_start)
{
    log_leave(function_start, *g_pc);
    // The function's native frame goes: the dispatch that called it goes on
    // at PC (runtime.cpp, run_until_return).
    g_leave_pending = true;
}

void yield_from_native() { yield_to_host(); }

void reached_undecodable(uint32_t address)
{
    // Once per address and process: the line says where the disassembler
    // and the CPU part ways.
    static std::set<uint32_t> reported;
    if (reported.insert(address).second)
        std::fprintf(stderr, "rec: reached undecodable code at %06x; the interpreter runs it\n", address);
}

uint32_t read_data_byte(uint32_t address) { return g_cpu->read8(address); }

void branch_back(uint32_t from)
{
    v60& cpu = *g_cpu;
    cpu.m_ppc = from;
    // The wait-loop check reads the loop's bytes through the fetch window,
    // which the interpreter's run loop holds from fetching the branch. A
    // branch done here fetched nothing: after the start of a slice dropped
    // the window, it is taken again for the branch, as that fetch would.
    if (from - cpu.m_window.base >= cpu.m_window.size && from - cpu.m_no_window.base >= cpu.m_no_window.size)
        cpu.set_fetch_window(cpu.m_fetch_bus->fetch_window(from));
    cpu.note_branch_back();
}

void take_fetch_window(uint32_t address)
{
    v60& cpu = *g_cpu;
    if (address - cpu.m_no_window.base >= cpu.m_no_window.size)
        cpu.set_fetch_window(cpu.m_fetch_bus->fetch_window(address));
}

void window_at_pc()
{
    v60& cpu = *g_cpu;
    const uint32_t pc = cpu.PC();
    if (pc - cpu.m_window.base >= cpu.m_window.size)
        take_fetch_window(pc);
}

namespace {

// The last turn of a proven wait loop seen in this slice (wait_loop_back).
struct wait_record {
    uint32_t head = 0;
    uint32_t branch = 0;
    int32_t cycles = 0;
    uint64_t effects = 0;
    bool seen = false;
    bool done = false;
};
wait_record g_wait;

}  // namespace

void forget_wait_loop() { g_wait.seen = false; }

// The interpreter's wait-loop rule (v60::note_backward_branch), with the
// comparison of the whole state at the loop head left out: the build proved
// that a turn changes no register, and the flags and decode fields a turn
// leaves depend only on what it reads, which stays the same while nothing
// it reads has an effect and nothing else runs. So two turns in a row with
// no effect and nothing between them (the counter moved by exactly one
// turn) say that every further turn of the slice changes nothing: all but
// the last one or two instructions of the slice are charged without running,
// and the slice ends on the same instruction and state as in the
// interpreter.
void wait_loop_back(uint32_t from)
{
    v60& cpu = *g_cpu;
    cpu.m_ppc = from;
    if (!cpu.m_bus_effects || cpu.m_insn_trace)
        return;
    const uint32_t head = cpu.PC();
    const int32_t turn = head == from ? 1 : 2;
    wait_record& w = g_wait;
    const bool same_turn = w.seen && w.head == head && w.branch == from &&
                           w.cycles - g_counter == turn * v60::cycles_per_insn && w.effects == *cpu.m_bus_effects;
    if (!same_turn) {
        w.head = head;
        w.branch = from;
        w.seen = true;
        w.done = false;
    } else if (!w.done && !(cpu.m_irq_line && (cpu.m_regs[v60_reg::PSW] & v60_psw::IE))) {
        w.done = true;  // nothing more to gain this slice
        // An atomic part starting inside the loop would change how its
        // turns run.
        bool atomic_inside = false;
        for (const v60::atomic_part& p : cpu.m_atomic_parts)
            atomic_inside |= p.start - head <= from - head;
        // The slice has n more instructions; all but the last 1 to `turn`
        // of them are whole turns that change nothing.
        const int64_t n = (int64_t(g_counter) + v60::cycles_per_insn - 1) / v60::cycles_per_insn;
        const int64_t turns = n > 0 ? (n - 1) / turn : 0;
        if (!atomic_inside && turns > 0) {
            g_counter -= int32_t(turns * turn * v60::cycles_per_insn);
            cpu.m_wait_skipped += uint64_t(turns * turn);
        }
    }
    w.cycles = g_counter;
    w.effects = *cpu.m_bus_effects;
}

const void* find_native_continuation(const native_function& f)
{
    if (f.dropped)
        return nullptr;
    const uint32_t pc = *g_pc;
    if (f.range_end != 0) {
        const auto l = f.lengths.find(pc);
        if (l == f.lengths.end() || !current_bytes_equal(pc, f.source.data() + l->second.offset, l->second.length))
            return nullptr;
    }
    const auto e = f.entries.find(pc);
    return e == f.entries.end() ? nullptr : e->second;
}

}  // namespace rec
