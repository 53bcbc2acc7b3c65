// The runtime: budgets and yields, hooks before native code, interpretation
// until the matching return, interrupts, misses and the runtime-entries
// file, several contexts and threads; the interpreter is the reference.

#include "core/recompiler/analyser.h"
#include "core/recompiler/control_flow.h"
#include "core/recompiler/game_api.h"
#include "temp_dir.h"
#include "twin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

using namespace v60enc;
using rec_test::twin;

namespace {

constexpr uint32_t code = 0x1000;
constexpr uint32_t stack_top = 0x80000;

// A long straight run of NOPs that jumps back to its start.
assembler nops(uint32_t origin, int count)
{
    assembler a(origin);
    for (int i = 0; i < count; ++i)
        a.emit("NOP");
    a.branch("BR", origin);
    return a;
}

TEST(runtime, a_budget_of_100_cycles_runs_13_instructions_and_the_overrun_is_paid_back)
{
    twin t;
    t.load(nops(code, 64));
    t.start(code);
    t.run(100);
    EXPECT_EQ(t.native.cpu.PC(), code + 13);
    EXPECT_EQ(t.native_counter(), -4);
    EXPECT_TRUE(t.same());
    t.run(100);  // 96 cycles to spend: 12 instructions
    EXPECT_EQ(t.native.cpu.PC(), code + 25);
    EXPECT_EQ(t.native_counter(), 0);
    EXPECT_TRUE(t.same());
    EXPECT_EQ(rec::first_interpreted(), code);  // no build: the entry was interpreted
    EXPECT_EQ(rec::interpreted_count(), 1u);
}

// ---------------------------------------------------------------------------
// hooks and native entries

struct calls {
    int hook = 0, native_a = 0, native_b = 0;
};
calls g_calls;
constexpr uint32_t at_a = 0x2000, at_b = 0x3000;

void native_a(v60* cpu)
{
    ++g_calls.native_a;
    cpu->PC() = at_b;
}
void native_b(v60*)
{
    ++g_calls.native_b;
    rec::charge_cycles(1000);  // spends the slice
}
bool hook_done(v60* cpu)
{
    ++g_calls.hook;
    cpu->PC() = at_b;
    return true;
}
bool hook_declines(v60*)
{
    ++g_calls.hook;
    return false;
}

TEST(runtime, a_hook_comes_before_native_code_and_declining_passes_it_on)
{
    struct hook_case {
        const char* name;
        std::vector<rec::hook_handler> added;  // in order, at_a
        int hook, native_a;
    };
    const hook_case cases[] = {
        {"hook_true_runs_instead", {&hook_done}, 1, 0},
        {"hook_false_native_runs", {&hook_declines}, 1, 1},
        {"second_add_replaces_first", {&hook_declines, &hook_done}, 1, 0},
        {"null_removes", {&hook_done, nullptr}, 0, 1},
    };
    static const rec::native_entry table[] = {{at_a, &native_a}, {at_b, &native_b}};
    for (const hook_case& c : cases) {
        SCOPED_TRACE(c.name);
        twin t;
        t.start(at_a);
        t.runtime.make_current();
        rec::install_native(table, 2, nullptr, {});
        for (rec::hook_handler h : c.added)
            rec::add_hook(at_a, h);
        g_calls = {};
        t.runtime.run(100);
        EXPECT_EQ(g_calls.hook, c.hook);
        EXPECT_EQ(g_calls.native_a, c.native_a);
        EXPECT_EQ(g_calls.native_b, 1);
        EXPECT_EQ(rec::interpreted_count(), 0u);
        rec::add_hook(at_a, nullptr);
    }
}

TEST(runtime, the_game_api_table_is_filled)
{
    const rec::game_api& api = rec::game_api_table();
    EXPECT_EQ(api.add_hook, &rec::add_hook);
    EXPECT_EQ(api.charge_cycles, &rec::charge_cycles);
    EXPECT_EQ(api.dispatch_from_game, &rec::dispatch_from_game);
    EXPECT_NE(api.code_written, nullptr);
}

// ---------------------------------------------------------------------------
// interpretation until the matching return

TEST(runtime, interpreting_bsr_ret_ret_stops_after_the_second_return)
{
    twin t;
    constexpr uint32_t outer_return = 0x7777;
    assembler a(code);
    const uint32_t call = a.branch_forward("BSR");
    a.emit("RSR");
    const uint32_t callee = a.here();
    a.emit("RSR");
    a.bind(call, callee);
    t.load(a);
    t.native.cpu.SP() = stack_top - 4;
    t.native.bus.mem.poke32(stack_top - 4, outer_return);
    t.start(code);
    *rec::cycle_counter() = 1000;  // never yields: run on the host's side
    rec::interpret_until_return(code);
    EXPECT_EQ(t.native.cpu.PC(), outer_return);
    EXPECT_EQ(t.native.cpu.SP(), stack_top);
    EXPECT_EQ(*rec::cycle_counter(), 1000 - 3 * 8);
}

TEST(runtime, a_taken_trap_is_a_call_and_its_retis_does_not_end_the_caller)
{
    twin t;
    constexpr uint32_t outer_return = 0x7777, handler = 0x6000;
    assembler a(code);
    a.emit("TRAP", {imm(0xA3)});  // always, vector 48 + 3
    a.emit("NOP");
    a.emit("RSR");
    t.load(a);
    assembler h(handler);
    h.emit("RETIS", {imm(4)});  // past the trap's code word
    t.load(h);
    t.poke32(rec_test::vector_address(51), handler);
    t.native.cpu.SP() = stack_top - 4;
    t.native.bus.mem.poke32(stack_top - 4, outer_return);
    t.start(code);
    *rec::cycle_counter() = 1000;
    rec::interpret_until_return(code);
    EXPECT_EQ(t.native.cpu.PC(), outer_return);
    EXPECT_EQ(*rec::cycle_counter(), 1000 - 4 * 8);  // trap, retis, nop, rsr
}

// One rule for calls and returns, in the dispatcher and in the analyser.
TEST(runtime, calls_and_returns_are_the_same_opcodes_for_the_dispatcher_and_the_analyser)
{
    struct opcode_case {
        const char* mnemonic;
        std::vector<operand> ops;
        rec::instruction_kind kind;
    };
    const opcode_case cases[] = {
        {"BSR", {rel(0x10)}, rec::instruction_kind::call},
        {"CALL", {direct(0x2000), R(1)}, rec::instruction_kind::call},
        {"BRK", {}, rec::instruction_kind::call},
        {"BRKV", {}, rec::instruction_kind::call},
        {"JSR", {direct(0x2000)}, rec::instruction_kind::call},
        {"JSR", {ind(3)}, rec::instruction_kind::call},
        {"TRAP", {imm(0xA3)}, rec::instruction_kind::call},
        {"RSR", {}, rec::instruction_kind::ret},
        {"RET", {imm(0)}, rec::instruction_kind::ret},
        {"RETIU", {imm(0)}, rec::instruction_kind::ret},
        {"RETIS", {imm(0)}, rec::instruction_kind::ret},
        {"NOP", {}, rec::instruction_kind::normal},
        {"MOV.W", {R(1), R(2)}, rec::instruction_kind::normal},
        {"JMP", {direct(0x2000)}, rec::instruction_kind::jump},
    };
    for (const opcode_case& c : cases) {
        SCOPED_TRACE(c.mnemonic);
        std::vector<uint8_t> image(0x10000, 0);
        const std::vector<uint8_t> bytes = encode(c.mnemonic, c.ops);
        std::copy(bytes.begin(), bytes.end(), image.begin() + code);
        const rec::analyser a(image, true, {});
        bool decoded = false;
        const rec::instruction_info in = a.decode(code, decoded);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(in.kind, c.kind) << in.text;
        EXPECT_EQ(rec::is_call_opcode(bytes[0]), c.kind == rec::instruction_kind::call);
        EXPECT_EQ(rec::is_return_opcode(bytes[0]), c.kind == rec::instruction_kind::ret);
    }
    // And no other opcode is either.
    int calls = 0, returns = 0;
    for (int op = 0; op < 256; ++op) {
        calls += rec::is_call_opcode(uint8_t(op));
        returns += rec::is_return_opcode(uint8_t(op));
    }
    EXPECT_EQ(calls, 8);
    EXPECT_EQ(returns, 7);
}

// ---------------------------------------------------------------------------
// interrupts

// A main loop that counts in R5, and an interrupt handler that counts in
// memory, acknowledged by clearing the line it was raised on (a pulse).
struct interrupt_program {
    static constexpr uint32_t handler = 0x5000, counter = 0x9000;
    explicit interrupt_program(twin& t)
    {
        assembler main(code);
        const uint32_t top = main.emit("ADD.W", {quick(1), R(5)});
        main.emit("NOP");
        main.branch("BR", top);
        t.load(main);
        assembler h(handler);
        h.emit("ADD.W", {quick(1), direct(counter)});
        h.emit("RETIS", {imm(0)});
        t.load(h);
        t.poke32(rec_test::vector_address(64), handler);
        t.each_cpu([](v60& cpu) {
            cpu.SP() = stack_top;
            cpu.m_regs[v60_reg::PSW] |= v60_psw::IE;
        });
    }
};

TEST(runtime, an_interrupt_is_served_inside_a_slice_and_retis_goes_back_to_the_interrupted_code)
{
    twin t;
    interrupt_program p(t);
    t.start(code);
    ASSERT_TRUE(t.run_compared(3, 200));
    t.each_cpu([](v60& cpu) { cpu.set_irq_line(2); });  // a pulse
    ASSERT_TRUE(t.run_compared(5, 200));
    EXPECT_EQ(t.native.bus.mem.peek32(interrupt_program::counter), 1u);
    EXPECT_EQ(t.native.cpu.SP(), stack_top);
    // Raised at the end of a slice: accepted there, its handler runs in the
    // next slice.
    t.each_cpu([](v60& cpu) { cpu.set_irq_line(2); });
    ASSERT_TRUE(t.run_compared(1, 8));
    ASSERT_TRUE(t.run_compared(4, 200));
    EXPECT_EQ(t.native.bus.mem.peek32(interrupt_program::counter), 2u);
}

TEST(runtime, a_held_line_with_interrupts_masked_waits_and_is_taken_once_unmasked)
{
    twin t;
    interrupt_program p(t);
    t.each_cpu([](v60& cpu) {
        cpu.m_regs[v60_reg::PSW] &= ~v60_psw::IE;
        cpu.set_irq_line(1);
    });
    t.start(code);
    ASSERT_TRUE(t.run_compared(3, 100));
    EXPECT_EQ(t.native.bus.mem.peek32(interrupt_program::counter), 0u);
    t.each_cpu([](v60& cpu) { cpu.m_regs[v60_reg::PSW] |= v60_psw::IE; });
    ASSERT_TRUE(t.run_compared(1, 40));
    EXPECT_GE(t.native.bus.mem.peek32(interrupt_program::counter), 1u);
}

// The CPU only ever sets its interrupt-taken flag. Native code clears it
// before each try to see whether that one takes an interrupt; an earlier
// take stays noted while a held line is masked, as on the interpreter, and
// the tries that take nothing start no handler (nothing is built here, so
// a nested dispatch of the code at PC would show as a miss).
TEST(runtime, an_interrupt_taken_earlier_stays_noted_while_a_held_line_is_masked)
{
    twin t;
    interrupt_program p(t);
    t.start(code);
    t.each_cpu([](v60& cpu) { cpu.set_irq_line(2); });
    ASSERT_TRUE(t.run_compared(2, 100));
    ASSERT_EQ(t.native.cpu.m_irq_taken, 1u);
    const uint64_t misses = rec::interpreted_count();
    t.each_cpu([](v60& cpu) {
        cpu.m_regs[v60_reg::PSW] &= ~v60_psw::IE;
        cpu.set_irq_line(1);
    });
    ASSERT_TRUE(t.run_compared(3, 100));
    EXPECT_EQ(t.native.cpu.m_irq_taken, 1u);
    EXPECT_EQ(rec::interpreted_count(), misses) << "a try that took nothing ran code nested";
}

// ---------------------------------------------------------------------------
// misses and the runtime-entries file

TEST(runtime, misses_are_counted_and_each_entry_is_noted_once)
{
    test_support::temp_dir dir;
    const std::string entries = (dir.path() / "entries.txt").string();
    setenv("REC_RUNTIME_ENTRIES", entries.c_str(), 1);
    {
        twin t;
        // A loop that calls one subroutine three times.
        assembler a(code);
        const uint32_t top = a.here();
        const uint32_t call = a.branch_forward("BSR");
        a.branch("BR", top);
        const uint32_t sub = a.here();
        a.emit("RSR");
        a.bind(call, sub);
        t.load(a);
        t.each_cpu([](v60& cpu) { cpu.SP() = stack_top; });
        t.start(code);
        t.run(100);
        ASSERT_TRUE(t.same());
        // Interpreting from the entry follows the call too: one miss.
        EXPECT_EQ(rec::interpreted_count(), 1u);
        EXPECT_EQ(rec::first_interpreted(), code);
        rec::reset_interpreted();
        EXPECT_EQ(rec::first_interpreted(), 0xFFFFFFFFu);
        t.native.cpu.PC() = code;
        t.runtime.restart();  // a fresh coroutine at the entry: it misses again
        t.runtime.run(100);
        EXPECT_EQ(rec::interpreted_count(), 1u);
    }
    unsetenv("REC_RUNTIME_ENTRIES");
    std::ifstream in(entries);
    std::string line, all;
    while (std::getline(in, line))
        all += line + "\n";
    EXPECT_EQ(all, "entry 001000\n");
}

// Calls through a register to addresses no function starts at (below, between
// and above the compiled ones) are interpreted there: the nearest compiled
// entry's code never runs in their place. The first of them stays the first
// miss, and each is noted once.
TEST(runtime, an_address_without_an_entry_is_interpreted_and_only_the_first_miss_is_first)
{
    test_support::temp_dir dir;
    const std::string entries = (dir.path() / "entries.txt").string();
    setenv("REC_RUNTIME_ENTRIES", entries.c_str(), 1);
    {
        constexpr uint32_t main_code = 0x4000, between = 0x5000, compiled = 0x6000, below = 0x3000, above = 0x7000;
        twin t;
        assembler m(main_code);
        const uint32_t top = m.here();
        for (uint32_t target : {between, below, above}) {
            m.emit("MOV.W", {imm(target), R(7)});
            m.emit("JSR", {ind(7)});
        }
        m.branch("BSR", compiled);
        m.branch("BR", top);
        t.load(m);
        for (const auto& [at, reg] : {std::pair<uint32_t, int>{between, 1}, {below, 2}, {above, 3}, {compiled, 9}}) {
            assembler f(at);
            f.emit("ADD.W", {quick(1), R(reg)});
            f.emit("RSR");
            t.load(f);
        }
        t.each_cpu([](v60& cpu) { cpu.SP() = stack_top; });
        t.start(main_code);
        rec::hints h;
        h.entries = {main_code, compiled};
        ASSERT_TRUE(t.build(h));
        ASSERT_TRUE(t.run_compared(6, 100));
        const v60& cpu = t.native.cpu;
        EXPECT_GE(cpu.m_regs[1], 2u);
        EXPECT_GE(cpu.m_regs[9], 1u);
        EXPECT_EQ(rec::first_interpreted(), between);
        EXPECT_EQ(rec::interpreted_count(), cpu.m_regs[1] + cpu.m_regs[2] + cpu.m_regs[3]);
    }
    unsetenv("REC_RUNTIME_ENTRIES");
    std::ifstream in(entries);
    std::string line, all;
    while (std::getline(in, line))
        all += line + "\n";
    EXPECT_EQ(all, "entry 005000\nentry 003000\nentry 007000\n");
}

// A hook's (the game's own native code's) charge is 8 cycles an instruction.
bool charge_three(v60* cpu)
{
    const int32_t before = *rec::cycle_counter();
    rec::game_api_table().charge_cycles(3);
    cpu->m_regs[20] = uint32_t(before - *rec::cycle_counter());
    cpu->PC() += 2;  // it stands for the first two NOPs
    return true;
}

TEST(runtime, the_games_own_code_is_charged_8_cycles_an_instruction)
{
    twin t;
    t.native.bus.mem.load(code, nops(code, 8).code());
    t.start(code);
    t.runtime.make_current();
    rec::add_hook(code, &charge_three);
    t.runtime.run(1000);
    rec::add_hook(code, nullptr);
    EXPECT_EQ(t.native.cpu.m_regs[20], 24u);
}

// ---------------------------------------------------------------------------
// several contexts, threads

TEST(runtime, two_runtimes_stepped_in_turn_each_keep_their_own_counter)
{
    twin one, two;
    one.load(nops(code, 40));
    two.load(nops(code, 7));
    one.start(code);
    two.start(code);
    for (int i = 0; i < 6; ++i) {
        one.run(100 + i);
        two.run(60);
        ASSERT_TRUE(one.same()) << "slice " << i;
        ASSERT_TRUE(two.same()) << "slice " << i;
    }
}

TEST(runtime, destroying_the_current_runtime_gives_the_default_context_its_cpu_back)
{
    rec_test::machine m;
    m.bus.mem.load(code, nops(code, 8).code());
    m.cpu.PC() = code;
    rec::bind_cpu(m.cpu, "cvtest");  // the default context
    EXPECT_EQ(m.cpu.m_active_cycles, rec::cycle_counter());
    {
        twin t;
        t.start(code);
        EXPECT_NE(m.cpu.m_active_cycles, rec::cycle_counter());
        EXPECT_EQ(rec::bound_cpu(), &t.native.cpu);
    }
    EXPECT_EQ(rec::bound_cpu(), &m.cpu);
    EXPECT_EQ(m.cpu.m_active_cycles, rec::cycle_counter());
    rec::run_cpu(80);
    EXPECT_EQ(m.cpu.PC(), code + 1);  // eight NOPs, the branch back and one NOP
    rec::unbind_cpu(m.cpu);
    EXPECT_EQ(m.cpu.m_active_cycles, &m.cpu.m_cycles);
    EXPECT_EQ(rec::bound_cpu(), nullptr);
}

// The host may step the board from another thread for a frame (the early
// frame): the coroutine then resumes on that thread.
TEST(runtime, slices_run_on_different_threads_give_the_same_result)
{
    twin t;
    interrupt_program p(t);
    t.start(code);
    for (int i = 0; i < 8; ++i) {
        if (i == 3)
            t.each_cpu([](v60& cpu) { cpu.set_irq_line(2); });
        t.interp.cpu.run(150);
        if (i % 2)
            std::thread([&t] { t.runtime.run(150); }).join();
        else
            t.runtime.run(150);
        ASSERT_TRUE(t.same()) << "slice " << i;
    }
    EXPECT_EQ(t.native.bus.mem.peek32(interrupt_program::counter), 1u);
}

}  // namespace
