#pragma once

// The recompiler context (one per `runtime`, plus the static default one)
// and the process-wide state the free functions and generated code share.
// Internal to the recompiler.

#include "core/recompiler/coroutine.h"
#include "core/recompiler/runtime.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace rec {

struct context {
    context() = default;
    ~context()
    {
        forget_frames();
        stack.release();
    }
    context(const context&) = delete;
    context& operator=(const context&) = delete;

    v60* cpu = nullptr;
    int32_t saved_counter = 0;     // the cycle counter while not current
    void* host_sp = nullptr;       // the host's side of the switch
    void* coroutine_sp = nullptr;  // the coroutine's side
    coroutine_stack stack;
    std::string entries_path;
    std::set<uint32_t> noted;                           // written to the runtime-entries file
    std::set<std::pair<uint32_t, uint32_t>> logged_leaves;  // printed under REC_LOG_LEAVE
    const native_entry* table = nullptr;                // sorted by address
    std::size_t table_count = 0;
    std::shared_ptr<native_program> program;
    std::function<bool(uint32_t)> fallback;
    uint64_t miss_count = 0;
    uint32_t first_miss = 0xFFFFFFFF;

    // Tells the sanitizer that the frames of the coroutine last suspended
    // on the stack (from its saved stack pointer up) are gone.
    void forget_frames();

    // Switches read at bind.
    bool verbose = false;
    bool log_leaves = false;
    // Native stack left below these addresses: under the soft limit a
    // dispatch interprets instead of nesting native code; under the hard one
    // the run cannot go on.
    uintptr_t soft_limit = 0;
    uintptr_t hard_limit = 0;
    bool deep_noted = false;
    bool inside = false;  // the coroutine is running
    // The sanitizer's bookkeeping of the two stacks.
    void* host_fake_stack = nullptr;
    void* coroutine_fake_stack = nullptr;
    const void* host_bottom = nullptr;
    std::size_t host_size = 0;
};

// Process-wide state (runtime.cpp).
extern context* g_current;
extern int32_t g_counter;
extern uint32_t* g_pc;
extern v60* g_cpu;
// Set by native code that leaves its function for good (leave_function)
// just before it returns from its native frame: the dispatch it returns to
// goes on at PC instead of returning.
extern bool g_leave_pending;

// The stopped CPU runs nothing more: each slice is given back at once, with
// its cycles counted as run, until a restart abandons this coroutine.
// Returns only on the host's side (runtime.cpp).
void stay_stopped();

// One instruction at PC on the interpreter's handler, as the run loop runs
// it (the opcode in `opcode`, the length as execute_one gives it). Code the
// CPU cannot run stops it (v60::fault()): inside the coroutine that never
// comes back, since the stopped CPU only gives its slices back until a
// restart abandons the coroutine; on the host's side it returns 0. Inline:
// native code runs it for nearly every instruction.
inline uint32_t execute_guarded(v60& cpu, uint8_t& opcode)
{
    bool stopped = false;
    uint32_t length = 0;
    try {
        length = cpu.execute_one(opcode);
    } catch (const v60_fault& fault) {
        cpu.stop_on(fault);
        stopped = true;
    }
    // Outside the catch, so that no caught exception stays recorded on a
    // suspended stack.
    if (stopped) [[unlikely]] {
        stay_stopped();
        return 0;
    }
    return length;
}

}  // namespace rec
