#pragma once

// The native code builder: turns the V60 program into x86-64 functions ahead
// of time and installs them, with a fallback that compiles RAM code when it
// is first reached (ram_code.cpp), into the current context.
//
// The generated code does not re-implement the instruction set. Per V60
// instruction it calls back into the interpreter's handler (interpret_one),
// then keeps control in native code: fall-through goes straight on, branches
// and jumps to targets in the same function are native jumps, calls are
// nested dispatches, returns native returns. Four instruction shapes are
// done natively (a byte load from a direct address into a register, a bit
// test of a register, be/bne and br); with CV_NO_NATIVE_OPS set every
// instruction goes through the interpreter.
//
// A build bakes in the addresses of the CPU bound when it was made, so it
// is made after bind_cpu, with the context current, and serves that CPU.

#include "core/recompiler/code_map.h"
#include "core/recompiler/runtime.h"
#include "core/recompiler/unwind_info.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace rec {

struct native_overlay_stats {
    uint64_t compiled = 0;          // RAM functions compiled
    uint64_t reused = 0;            // RAM dispatches answered by a kept version
    uint64_t guard_mismatches = 0;  // instruction guards that found changed bytes
    uint64_t evicted = 0;           // versions dropped to stay within the limits
    uint64_t interpreted = 0;       // RAM dispatches left to the interpreter
};

struct native_stats {
    std::size_t functions = 0;
    std::size_t instructions = 0;
    std::size_t native_ops = 0;
    std::size_t code_bytes = 0;
    double milliseconds = 0.0;
    std::shared_ptr<native_overlay_stats> overlay;  // only with mutable ranges
};

// Where a RAM function's instruction came from: its bytes in `source`.
struct instruction_source {
    uint32_t offset = 0;
    uint32_t length = 0;
};

// One compiled V60 function.
struct native_function {
    uint32_t start = 0;
    void (*code)(v60*) = nullptr;
    // The native code of every instruction of the function (any of them is a
    // place to go on from), and the common exit.
    std::unordered_map<uint32_t, const void*> entries;
    const void* exit = nullptr;
    std::size_t code_bytes = 0;
    // Every instruction the code was made from: address and length.
    std::vector<std::pair<uint32_t, uint32_t>> instructions;
    // RAM functions: the mutable range, and the bytes of each instruction
    // as compiled (the version runs only while they are still in memory).
    uint32_t range_start = 0, range_end = 0;
    std::vector<uint8_t> source;
    std::unordered_map<uint32_t, instruction_source> lengths;
    std::shared_ptr<native_overlay_stats> overlay;
    // Dropped: its bytes were written (drop_native_code); it never runs
    // again from where it is.
    bool dropped = false;
    // RAM functions: how many calls of it are running, and whether it was
    // evicted while they were.
    int active = 0;
    bool retired = false;
    // The code's unwind table (handlers that stop the CPU throw through it).
    std::unique_ptr<unwind_info> unwind;
};

class code_memory;

// One build: its functions (ROM ones in ascending order, then RAM ones),
// the table of their entries the context points at, the mutable ranges and,
// when there are any, the image the RAM code is analysed in.
class native_program {
public:
    native_program();
    ~native_program();
    native_program(const native_program&) = delete;
    native_program& operator=(const native_program&) = delete;

    std::vector<std::unique_ptr<native_function>> functions;
    std::vector<native_entry> table;
    std::vector<address_range> mutable_ranges;
    std::vector<uint8_t> image;
    std::shared_ptr<native_overlay_stats> overlay;
    std::unique_ptr<code_memory> memory;

    // Every instruction of the ROM functions, with the function it is in:
    // a dispatch to one that is no function's entry (a restart at a saved
    // state's PC) goes on in that function's code from there.
    std::unordered_map<uint32_t, native_function*> inside;

    // RAM versions by entry address, oldest first.
    std::unordered_map<uint32_t, std::vector<native_function*>> versions;
    std::size_t ram_functions = 0;
    // Interpreted RAM entries already reported.
    std::unordered_map<uint32_t, bool> ram_reported;

    // The ROM function that has an instruction at `address` and was not
    // dropped, or null.
    native_function* function_inside(uint32_t address) const;
    // Frees a function's code and removes it from `functions`.
    void free_function(native_function* f);
    // The coroutine's frames were abandoned (a restart or a new bind): no
    // call of any function is running any more.
    void abandon_frames();
};

// Limits of RAM code: versions kept per entry address, and RAM functions
// kept in all; the oldest goes first.
inline constexpr std::size_t ram_versions_per_entry = 8;
inline constexpr std::size_t ram_functions_limit = 1024;
// The instructions one build compiles at most (a function's own bound is
// the analyser's, max_function_instructions); functions past it are left to
// the interpreter.
inline constexpr std::size_t max_build_instructions = std::size_t(2) << 20;
// Test hook: the instructions later builds compile at most
// (max_build_instructions until set).
void set_build_instruction_limit(std::size_t instructions);

// Builds and installs native code for `image` (the V60 address space as
// bytes; it must hold every address the program's code lies at). False,
// with a message and nothing installed, when the code map's RAM ranges are
// unusable or code cannot be generated; `reason`, when given, gets the
// message's words.
bool build_native(const std::vector<uint8_t>& image, const hints& h, native_stats* stats,
                  std::string* reason = nullptr);

// Drops the native code of every function of the current context's build
// that covers a byte of [start, end), which the game wrote: none of it runs
// again (a call running inside one leaves it at the next instruction of a
// dropped one or when it next leaves its straight line); the addresses are
// interpreted from then on and noted for the next build. Returns the number
// of functions dropped.
std::size_t drop_native_code(uint32_t start, uint32_t end);

// ---- called by generated code (on the bound CPU of the current context)
// One instruction on the interpreter as interpret_one runs it, but without
// the yield: the generated code checks the counter and the interrupt line
// inline after it and, when either asks for the host, calls settle_step
// with the length, which yields and gives back the length, or 0 when an
// interrupt handler left PC elsewhere.
uint32_t step_one();
// step_one for the branch that closes a wait loop the build proved (see
// wait_loop_back).
uint32_t step_one_closing_wait();
uint32_t settle_step(uint32_t length);
uint32_t interpret_one();
// The CPU's atomic parts (stretches of game code that run without an
// interrupt between their instructions): when one starts at PC, runs it on
// the interpreter's handlers as the run loop does, then yields when the
// slice is spent or an interrupt is pending, and returns 1; else 0.
// Generated code asks at every instruction while the CPU has parts.
uint32_t atomic_part_here();
// Whether the CPU has atomic parts (for generated code that cannot read
// the list itself).
uint32_t atomic_parts_waiting();
void continue_at(uint32_t address);
void continue_at_pc();
void leave_function(uint32_t function_start);
void yield_from_native();
void reached_undecodable(uint32_t address);
uint32_t read_data_byte(uint32_t address);
void branch_back(uint32_t from);
// Takes a fetch window for the instruction at `address`, as the opcode fetch
// does when PC has left the window (code that calls handlers directly).
void take_fetch_window(uint32_t address);
// The same for PC when it lies outside the window (after a switch to the
// host: a new slice dropped it).
void window_at_pc();
// A branch back from `from` that closes a loop the build proved changes
// nothing but the flags and the decode fields (see native_builder.cpp): the
// interpreter's wait-loop rule without its state snapshot.
void wait_loop_back(uint32_t from);
// Forgets the wait loop seen in the last slice (run_cpu, at each slice).
void forget_wait_loop();
const void* find_native_continuation(const native_function& f);
uint32_t check_source_bytes(const native_function& f, uint32_t packed, uint32_t offset);

// RAM code (ram_code.cpp): runs the code at `address` when it lies in a
// mutable range (compiling a version when none matches the bytes there) and
// returns true when it has returned; false leaves it to the interpreter.
bool compile_ram_code(native_program& program, uint32_t address);

}  // namespace rec
