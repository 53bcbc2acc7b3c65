#pragma once

// The recompiler's run-time side: the context that ties one V60 to its
// native code, the coroutine the V60 program runs in, and the dispatcher
// that turns a V60 address into a game hook, native code or interpretation.
//
// The V60 call stack is the native call stack: the program runs inside a
// stackful coroutine (coroutine.h), a V60 call becomes a nested dispatch, a
// V60 return a native return, an interrupt handler a dispatch nested inside
// whatever was interrupted. The host gives the coroutine a cycle budget and
// switches into it; it gets control back at the first instruction boundary
// where the budget is spent.
//
// One context is current at a time. A single cabinet uses the free
// functions below, which act on the current context (at start the static
// default one); several cabinets give each its own `runtime`, whose every
// operation first makes its context current. Everything runs on whichever
// thread steps the board at the moment (one at a time): the coroutine may be
// resumed on another thread than the one it left, so nothing it runs keeps
// thread-local state across a yield.

#include "core/v60/v60.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace rec {

class native_program;
struct context;

// A V60 address and the native code that carries out the code there.
struct native_entry {
    uint32_t address = 0;
    void (*code)(v60* cpu) = nullptr;
};

// A game-supplied handler: true when it has carried out the code at its
// address and left PC where that code would have gone on. A handler that
// charges cycles may be suspended there (the host runs in between); it must
// not keep objects that own memory on its stack frame across that call, for
// a reset abandons the coroutine's frames without unwinding them.
using hook_handler = bool (*)(v60* cpu);
struct hook {
    uint32_t address = 0;
    hook_handler handler = nullptr;
};

// The coroutine's stack size (256 MiB: nested V60 calls and interrupt
// handlers use native stack). Pages are committed only as they are used.
inline constexpr std::size_t default_stack_bytes = 0x10000000;

// ---- single cabinet: act on the current context
// Binds `cpu` to the current context and builds its coroutine at the CPU's
// PC; `key` is the game's short key (it names the runtime-entries folder).
// After the board is reset at boot and before build_native. False (after a
// message) when the coroutine's stack cannot be made: the CPU then keeps its
// own counter and the interpreter has to run it.
bool bind_cpu(v60& cpu, std::string_view key);
// The board's run hook: adds `cycles` to the budget (an overrun of the last
// slice is paid back) and runs the coroutine until it yields.
void run_cpu(int cycles);
// The board's reset hook: a fresh coroutine at the CPU's current PC (after a
// reset or a state load). The old coroutine's frames are abandoned.
void restart_cpu();
// Gives `cpu` its own cycle counter back and frees the context's stack; the
// installed build stays.
void unbind_cpu(v60& cpu);

// One cabinet's context (several cabinets in one process).
class runtime {
public:
    runtime();
    ~runtime();
    runtime(const runtime&) = delete;
    runtime& operator=(const runtime&) = delete;

    bool bind(v60& cpu, std::string_view key);
    void run(int cycles);
    void restart();
    void unbind();
    // Makes this runtime's context the current one.
    void make_current();
    bool current() const;

private:
    std::unique_ptr<context> m_context;
};

// Installs a build into the current context, releasing what was there.
void install_native(const native_entry* table, std::size_t count, std::shared_ptr<native_program>&& program,
                    std::function<bool(uint32_t)>&& fallback);
// The build installed in the current context (null when none).
native_program* installed_program();

// ---- the game API (also reached through game_api.h's table)
// Removes every hook for `address`, then appends {address, handler} when
// the handler is not null. Hooks are tried before anything else, by every
// context.
void add_hook(uint32_t address, hook_handler handler);
// Charges 8 cycles an instruction; yields when the budget is spent or an
// interrupt is pending.
void charge_cycles(int instructions);
// PC = pc, then as dispatch of `address` without the hooks.
void dispatch_from_game(uint32_t address, uint32_t pc);

// ---- what generated code and the builder call (on the bound CPU)
void dispatch(uint32_t address);
void yield_to_host();
void log_leave(uint32_t function, uint32_t target);
// Runs interpreted from `address` until the matching return.
void interpret_until_return(uint32_t address);

// The bound CPU of the current context and the process-wide cycle counter
// it counts on (native code bakes in the counter's address).
v60* bound_cpu();
int32_t* cycle_counter();

// Misses of the current context: dispatches that found neither a hook, nor
// native code, nor a fallback that ran the code, since bind.
uint64_t interpreted_count();
uint32_t first_interpreted();  // 0xFFFFFFFF when none
void reset_interpreted();

// Test hook: the size of the stacks that later binds make.
void set_stack_bytes(std::size_t bytes);

}  // namespace rec
