// The routines generated code calls. They act on the bound CPU of the
// current context; like everything that runs in the coroutine they hold
// nothing that owns memory across a yield.

#include "core/recompiler/compile.h"
#include "core/recompiler/context.h"
#include "core/recompiler/native_code.h"

#include <cstdio>
#include <set>

namespace rec {

uint32_t step_one()
{
    v60& cpu = *g_cpu;
    uint8_t opcode = 0;
    const uint32_t length = execute_guarded(cpu, opcode);
    if (length == 0 && !cpu.fault().empty()) [[unlikely]]
        return 0;
    g_counter -= v60::cycles_per_insn;
    if (cpu.PC() <= cpu.m_ppc) [[unlikely]]
        cpu.note_branch_back();
    return length;
}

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

void continue_at(uint32_t address) { dispatch(address); }

void continue_at_pc() { dispatch(*g_pc); }

void leave_function(uint32_t function_start)
{
    log_leave(function_start, *g_pc);
    dispatch(*g_pc);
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
