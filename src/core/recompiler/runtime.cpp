#include "core/recompiler/runtime.h"

#include "core/recompiler/context.h"
#include "core/recompiler/control_flow.h"
#include "core/recompiler/game_api.h"
#include "core/recompiler/native_code.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace rec {

namespace {

context g_default;
std::vector<hook> g_hooks;
std::size_t g_stack_bytes = default_stack_bytes;

// Native stack kept free below a dispatch: under the soft margin nested
// V60 calls are interpreted instead of nesting native code (the interpreter
// keeps their depth as a count); the hard margin is room for the frames an
// interpreted stretch still nests (interrupt handlers) before the guard page.
constexpr std::size_t soft_margin_limit = std::size_t(1) << 20;
constexpr std::size_t hard_margin_limit = std::size_t(128) << 10;

[[noreturn]] void fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void fatal(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fflush(stderr);
    std::abort();
}

void set_limits(context& c)
{
    const std::size_t size = c.stack.size();
    const uintptr_t base = reinterpret_cast<uintptr_t>(c.stack.base());
    c.soft_limit = base + std::min(soft_margin_limit, size / 4);
    c.hard_limit = base + std::min(hard_margin_limit, size / 16);
    c.deep_noted = false;
}

// The body of every CPU coroutine: dispatch PC for ever. It starts on the
// coroutine's fresh stack; the sanitizer learns there where the host's lies.
void cpu_main(void*)
{
    context& c = *g_current;
    finish_switch(nullptr, &c.host_bottom, &c.host_size);
    // The boundary before the first instruction, as the interpreter's run
    // loop has it at the start of every slice: a held interrupt line is
    // served first, and a slice without cycles runs nothing.
    yield_to_host();
    for (;;)
        dispatch(*g_pc);
}

void new_coroutine(context& c)
{
    c.forget_frames();
    make_coroutine(&c.coroutine_sp, c.stack.base(), c.stack.size(), &cpu_main, nullptr);
    g_leave_pending = false;
    set_limits(c);
    // Whatever the old coroutine was running is gone.
    if (c.program)
        c.program->abandon_frames();
}

// Host to coroutine and back. A context's coroutine runs only while the
// context is current, so each side finds its context through g_current when
// it resumes; nothing is carried across the switch in thread-local storage
// (the host may resume the coroutine from another thread than last time,
// and the sanitizer is told the host's stack anew at each arrival).
void enter_coroutine(context& c)
{
    c.inside = true;
    start_switch(&c.host_fake_stack, c.stack.base(), c.stack.size());
    fiber_switch(&c.host_sp, &c.coroutine_sp);
    finish_switch(c.host_fake_stack, nullptr, nullptr);
    c.inside = false;
}

void leave_coroutine(context& c)
{
    start_switch(&c.coroutine_fake_stack, c.host_bottom, c.host_size);
    fiber_switch(&c.coroutine_sp, &c.host_sp);
    finish_switch(c.coroutine_fake_stack, &c.host_bottom, &c.host_size);
}

void switch_context(context& target)
{
    if (g_current == &target)
        return;
    context& old = *g_current;
    if (old.inside)
        fatal("rec: a context cannot be switched while its CPU coroutine runs\n");
    old.saved_counter = g_counter;
    if (g_cpu)
        g_cpu->m_active_cycles = &old.saved_counter;
    g_current = &target;
    g_cpu = target.cpu;
    g_counter = target.saved_counter;
    if (g_cpu) {
        g_pc = &g_cpu->PC();
        g_cpu->m_active_cycles = &g_counter;
    } else {
        g_pc = nullptr;
    }
}

// Kept out of line: the strings it makes live only in its own frame, which
// never survives a yield (a restart abandons the coroutine's frames without
// unwinding them, so nothing on them may own memory).
[[gnu::noinline]] void note_entry(context& c, uint32_t address)
{
    if (!c.noted.insert(address).second)
        return;
    const char* env = std::getenv("REC_RUNTIME_ENTRIES");
    const std::string path = env ? std::string(env) : c.entries_path;
    if (std::FILE* f = std::fopen(path.c_str(), "a")) {
        std::fprintf(f, "entry %06x\n", address);
        std::fclose(f);
    }
    if (c.verbose)
        std::fprintf(stderr, "rec: interpreting %06x (not recompiled yet; noted for the next build)\n", address);
}

// Interprets from PC until the return that matches the code entered there.
// Calls and returns are counted by opcode with the same rule the analyser
// uses (control_flow.h); only instructions that set PC themselves count.
void interpret_to_return()
{
    int depth = 0;
    for (;;) {
        v60& cpu = *g_cpu;
        // An atomic part runs whole; the calls and returns inside one keep
        // to it.
        if (!cpu.m_atomic_parts.empty() && atomic_part_here())
            continue;
        uint8_t opcode = 0;
        const uint32_t length = execute_guarded(cpu, opcode);
        if (length == 0 && !cpu.fault().empty()) [[unlikely]]
            return;
        g_counter -= v60::cycles_per_insn;
        if (cpu.PC() <= cpu.m_ppc) [[unlikely]]
            cpu.note_branch_back();
        if (g_counter <= 0 || cpu.m_irq_line) [[unlikely]]
            yield_to_host();
        if (length != 0)
            continue;
        if (is_call_opcode(opcode)) {
            ++depth;
        } else if (is_return_opcode(opcode)) {
            if (depth == 0)
                return;
            --depth;
        }
    }
}

// A dispatch with too little native stack left below it.
[[gnu::noinline]] void dispatch_too_deep(context& c, uint32_t address, uintptr_t sp)
{
    if (sp < c.hard_limit)
        fatal("rec: V60 calls and interrupts nested too deep at %06x: the CPU coroutine's stack of %zu KB is "
              "used up\n",
              address, c.stack.size() / 1024);
    if (!c.deep_noted) {
        c.deep_noted = true;
        std::fprintf(stderr, "rec: V60 calls nested too deep for native code at %06x: interpreting from there\n",
                     address);
    }
    interpret_to_return();
}

// `miss` is the address a miss is counted and noted for. Runs the code at
// `address` once: until it returns, or until native code left its function
// for good (g_leave_pending), which the caller's loop then follows.
void dispatch_once(uint32_t address, uint32_t miss)
{
    context& c = *g_current;
    const uintptr_t sp = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (sp < c.soft_limit) [[unlikely]] {
        dispatch_too_deep(c, address, sp);
        return;
    }
    if (c.table_count) {
        const native_entry* end = c.table + c.table_count;
        const native_entry* e = std::lower_bound(
            c.table, end, address, [](const native_entry& n, uint32_t a) { return n.address < a; });
        if (e != end && e->address == address) {
            e->code(g_cpu);
            return;
        }
    }
    // A place inside a compiled function (a restart at a saved state's PC,
    // or a call into a function's middle): its code goes on from there, as
    // from a branch inside it, and returns where the function would.
    if (c.program && address == *g_pc) {
        if (native_function* f = c.program->function_inside(address)) {
            f->code(g_cpu);
            return;
        }
    }
    if (c.fallback && c.fallback(address))
        return;
    if (c.miss_count == 0)
        c.first_miss = miss;
    ++c.miss_count;
    interpret_until_return(miss);
}

// The code at `address` until it returns. Native code that leaves its
// function for good (a computed jump to another function, a fall out of
// its body) returns from its own native frame first and asks for PC here,
// so that a chain of such jumps keeps one native frame, not one a jump.
// The V60 return that ends the chain returns from this call, as it would
// from the first function's.
//
// Native code calls instruction handlers directly: one that finds code the
// CPU cannot run throws v60_fault through the native frames to here, and
// the CPU stops as the interpreter stops it.
void run_until_return(uint32_t address, bool hooks)
{
    for (;;) {
        bool stopped = false;
        try {
            bool hooked = false;
            if (hooks) {
                // By index: a handler may change the list (it may even
                // yield, and the host add or remove hooks meanwhile).
                for (std::size_t i = 0; i < g_hooks.size(); ++i) {
                    if (g_hooks[i].address == address && g_hooks[i].handler(g_cpu)) {
                        hooked = true;
                        break;
                    }
                }
            }
            if (!hooked)
                dispatch_once(address, address);
        } catch (const v60_fault& fault) {
            g_cpu->stop_on(fault);
            stopped = true;
        }
        // Outside the catch, so that no caught exception stays recorded on
        // a suspended stack.
        if (stopped) [[unlikely]] {
            g_leave_pending = false;
            stay_stopped();
            return;
        }
        if (!g_leave_pending)
            return;
        g_leave_pending = false;
        address = *g_pc;
        hooks = true;
    }
}

void drop_written_code(uint32_t start, uint32_t end) { drop_native_code(start, end); }

// The game modules' table.
[[maybe_unused]] const bool api_filled = [] {
    game_api& t = game_api_table();
    t.add_hook = &add_hook;
    t.dispatch_from_game = &dispatch_from_game;
    t.charge_cycles = &charge_cycles;
    t.code_written = &drop_written_code;
    return true;
}();

}  // namespace

context* g_current = &g_default;

void context::forget_frames()
{
    if (stack.empty())
        return;
    const uintptr_t base = reinterpret_cast<uintptr_t>(stack.base());
    const uintptr_t top = base + stack.size();
    const uintptr_t sp = reinterpret_cast<uintptr_t>(coroutine_sp);
    if (sp < base || sp >= top)
        return;  // no coroutine on this stack yet
    forget_stack_frames(coroutine_sp, top - sp);
}
int32_t g_counter = 0;
uint32_t* g_pc = nullptr;
v60* g_cpu = nullptr;
bool g_leave_pending = false;

// ---------------------------------------------------------------------------
// binding and running

bool bind_cpu(v60& cpu, std::string_view key)
{
    context& c = *g_current;
    if (c.inside)
        fatal("rec: the CPU coroutine cannot bind a CPU while it runs\n");
    if (g_cpu && g_cpu != &cpu)
        g_cpu->m_active_cycles = &g_cpu->m_cycles;
    if (c.stack.empty() || c.stack.size() != g_stack_bytes) {
        c.forget_frames();
        c.coroutine_sp = nullptr;
        if (!c.stack.allocate(g_stack_bytes)) {
            std::fprintf(stderr, "rec: no room for the CPU coroutine's stack of %zu KB\n", g_stack_bytes / 1024);
            cpu.m_active_cycles = &cpu.m_cycles;
            c.cpu = g_cpu = nullptr;
            g_pc = nullptr;
            return false;
        }
    }
    c.entries_path = "build/cov/" + std::string(key) + "/runtime_entries.txt";
    g_counter = 0;
    c.cpu = &cpu;
    g_pc = &cpu.PC();
    g_cpu = &cpu;
    cpu.m_active_cycles = &g_counter;
    c.miss_count = 0;
    c.first_miss = 0xFFFFFFFF;
    c.verbose = std::getenv("REC_VERBOSE") != nullptr;
    c.log_leaves = std::getenv("REC_LOG_LEAVE") != nullptr;
    new_coroutine(c);
    return true;
}

void run_cpu(int cycles)
{
    context& c = *g_current;
    if (!c.cpu || c.stack.empty())
        return;
    if (c.inside)
        fatal("rec: the CPU coroutine cannot run itself\n");
    // A stopped CPU runs nothing until a reset (as on the interpreter).
    if (!c.cpu->fault().empty()) [[unlikely]]
        return;
    g_counter += cycles;
    c.cpu->begin_slice();
    forget_wait_loop();
    enter_coroutine(c);
}

void restart_cpu()
{
    context& c = *g_current;
    if (!c.cpu || c.stack.empty())
        return;
    if (c.inside)
        fatal("rec: the CPU coroutine cannot restart itself\n");
    new_coroutine(c);
}

void unbind_cpu(v60& cpu)
{
    context& c = *g_current;
    if (c.inside)
        fatal("rec: the CPU coroutine cannot unbind its CPU while it runs\n");
    // The interpreter goes on with what is left of the slice.
    if (c.cpu == &cpu)
        cpu.m_cycles = g_counter;
    cpu.m_active_cycles = &cpu.m_cycles;
    if (c.program)
        c.program->abandon_frames();
    c.forget_frames();
    c.stack.release();
    if (c.cpu == &cpu)
        c.cpu = nullptr;
    g_cpu = nullptr;
    g_pc = nullptr;
}

// ---------------------------------------------------------------------------
// runtime

runtime::runtime() : m_context(std::make_unique<context>()) {}

runtime::~runtime()
{
    context& c = *m_context;
    if (c.cpu) {
        c.cpu->m_cycles = g_current == &c ? g_counter : c.saved_counter;
        c.cpu->m_active_cycles = &c.cpu->m_cycles;
    }
    if (g_current == &c) {
        c.cpu = nullptr;
        g_cpu = nullptr;
        g_pc = nullptr;
        switch_context(g_default);
    }
}

void runtime::make_current() { switch_context(*m_context); }

bool runtime::current() const { return g_current == m_context.get(); }

bool runtime::bind(v60& cpu, std::string_view key)
{
    make_current();
    return bind_cpu(cpu, key);
}

void runtime::run(int cycles)
{
    make_current();
    run_cpu(cycles);
}

void runtime::restart()
{
    make_current();
    restart_cpu();
}

void runtime::unbind()
{
    make_current();
    if (m_context->cpu)
        unbind_cpu(*m_context->cpu);
}

// ---------------------------------------------------------------------------
// builds

void install_native(const native_entry* table, std::size_t count, std::shared_ptr<native_program>&& program,
                    std::function<bool(uint32_t)>&& fallback)
{
    context& c = *g_current;
    // A suspended coroutine may have frames in the build this one replaces:
    // it starts afresh at PC before that build goes.
    if (c.cpu && !c.stack.empty()) {
        if (c.inside)
            fatal("rec: a build cannot be installed while the CPU coroutine runs\n");
        new_coroutine(c);
    }
    c.table = table;
    c.table_count = count;
    c.fallback = std::move(fallback);
    c.program = std::move(program);
}

native_program* installed_program() { return g_current->program.get(); }

// ---------------------------------------------------------------------------
// the game API

void add_hook(uint32_t address, hook_handler handler)
{
    std::erase_if(g_hooks, [address](const hook& h) { return h.address == address; });
    if (handler)
        g_hooks.push_back({address, handler});
}

void charge_cycles(int instructions)
{
    g_counter -= v60::cycles_per_insn * instructions;
    if (g_counter <= 0 || (g_cpu && g_cpu->m_irq_line))
        yield_to_host();
}

void dispatch_from_game(uint32_t address, uint32_t pc)
{
    *g_pc = pc;
    // The first run misses for `pc` (the address the code map wants), as a
    // dispatch of `address` without the hooks.
    dispatch_once(address, pc);
    if (g_leave_pending) {
        g_leave_pending = false;
        run_until_return(*g_pc, true);
    }
}

// ---------------------------------------------------------------------------
// dispatch

void dispatch(uint32_t address) { run_until_return(address, true); }

void interpret_until_return(uint32_t address)
{
    note_entry(*g_current, address);
    interpret_to_return();
}

[[gnu::noinline, gnu::cold]] void stay_stopped()
{
    context& c = *g_current;
    while (c.inside) {
        g_counter = 0;
        leave_coroutine(c);
    }
}

namespace {

// The yield, inlined into its callers: a slice that ends in native code then
// switches to the host one call below the native code, and every call
// between the two is a return the processor has to guess after each switch.
[[gnu::always_inline]] inline void yield_here()
{
    context& c = *g_current;
    // Only the coroutine can wait for the host (a caller on the host's own
    // side just goes on).
    if (!c.inside)
        return;
    bool taken = false;
    if (!g_cpu->m_irq_line) {
        if (g_counter > 0)
            return;
        goto wait;
    }
service:
    // The CPU only ever sets its interrupt-taken byte: it is cleared here to
    // see whether this service takes one, and an earlier take stays noted
    // when it does not (a held line while interrupts are masked).
    {
        const uint8_t earlier = g_cpu->m_irq_taken;
        g_cpu->m_irq_taken = 0;
        g_cpu->service_irq();
        taken = g_cpu->m_irq_taken != 0;
        g_cpu->m_irq_taken |= earlier;
    }
    if (g_counter > 0)
        goto handler;
wait:
    // An interrupt accepted with the budget spent starts its handler only
    // when the host has given new cycles.
    leave_coroutine(c);
    if (taken) {
        if (g_counter > 0)
            goto handler;
        goto wait;
    }
    if (g_cpu->m_irq_line)
        goto service;
    if (g_counter > 0)
        return;
    goto wait;
handler:
    // The handler runs nested; its return brings back the interrupted code.
    if (taken)
        dispatch(*g_pc);
}

}  // namespace

void yield_to_host() { yield_here(); }

uint32_t settle_step(uint32_t length)
{
    const uint32_t after = *g_pc;
    yield_here();
    // An interrupt handler that came back somewhere else: the code goes on
    // from PC as from an instruction that set it.
    return *g_pc != after ? 0 : length;
}

void log_leave(uint32_t function, uint32_t target)
{
    context& c = *g_current;
    if (!c.log_leaves || !c.logged_leaves.insert({function, target}).second)
        return;
    std::fprintf(stderr, "rec: f_%06x jumps out to %06x\n", function, target);
}

v60* bound_cpu() { return g_cpu; }
int32_t* cycle_counter() { return &g_counter; }

uint64_t interpreted_count() { return g_current->miss_count; }
uint32_t first_interpreted() { return g_current->first_miss; }
void reset_interpreted()
{
    g_current->miss_count = 0;
    g_current->first_miss = 0xFFFFFFFF;
}

void set_stack_bytes(std::size_t bytes) { g_stack_bytes = bytes; }

}  // namespace rec
