// The core as the sound board drives it: reset, execute budgets, the time
// slice from callbacks, interrupts by level, the instruction hook, read
// maps, registers and context save / restore.

#include "cpu_fixture.h"

#include <ostream>

#include <array>
#include <cstring>
#include <vector>

namespace m68k_test {
namespace {

using m68k::reg;

// --- reset and execute ----------------------------------------------------------

TEST_F(cpu_fixture, reset_loads_stack_and_pc_from_vectors_in_supervisor_mode)
{
    // The 68000 takes its initial supervisor stack pointer from the long at address 0 and its
    // initial PC from the long at address 4.
    mem.poke32(0, 0x00123456);
    mem.poke32(4, 0x00002000);
    set(reg::sr, 0x0000);
    set(reg::sp, 0x1111);
    // SR was set to 0 beforehand, which clears the supervisor bit, so the write to sp landed in
    // the user stack pointer. Reset has to switch to supervisor mode and load the other stack
    // pointer, leaving 0x1111 alone.
    cpu.pulse_reset();
    EXPECT_EQ(get(reg::pc), 0x2000u);
    EXPECT_EQ(get(reg::sp), 0x123456u);
    EXPECT_EQ(get(reg::ssp), 0x123456u);
    EXPECT_EQ(get(reg::usp), 0x1111u) << "the user stack pointer survives reset";
    // 0x2000 is the supervisor bit and 0x0700 an interrupt mask of 7, so after reset only level 7
    // can interrupt until the program lowers the mask.
    EXPECT_EQ(get(reg::sr), 0x2700u);
}

struct budget_case {
    const char* name;
    int budget;
    int expected_run;      // cycles returned
    uint32_t expected_pc;  // NOPs executed x 2
};

// Test output names the case only.
void PrintTo(const budget_case& c, std::ostream* os)
{
    *os << c.name;
}

class budget_test : public cpu_fixture, public ::testing::WithParamInterface<budget_case> {};

// A row of NOPs (4 cycles each): an instruction is never split, so the
// last one may run past the budget.
TEST_P(budget_test, runs_whole_instructions_until_budget_is_spent)
{
    const budget_case& t = GetParam();
    program_nops(64);
    EXPECT_EQ(cpu.execute(t.budget), t.expected_run);
    EXPECT_EQ(get(reg::pc), code_at + t.expected_pc);
}

// With budget 5 the first NOP leaves 1 cycle, which is enough to start another; that one ends 3
// cycles over, so execute returns 8 and the PC has moved 4 bytes. A budget of zero or less starts
// nothing and returns 0, not the negative number.
const budget_case budget_cases[] = {
    {"exact", 8, 8, 4},
    {"overrun_by_three", 5, 8, 4},
    {"one_cycle_runs_one_instruction", 1, 4, 2},
    {"zero_runs_nothing", 0, 0, 0},
    {"negative_runs_nothing", -5, 0, 0},
    {"long", 100, 100, 50},
};

// GoogleTest builds the test name from the returned string, so case names must be unique in the
// table and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(table, budget_test, ::testing::ValuesIn(budget_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Hook state for the callback tests.
struct probe {
    // Must be set before the hook is installed and run, because record_and_act dereferences it on
    // every call.
    m68k::cpu* cpu = nullptr;
    std::vector<uint32_t> pcs;
    std::vector<int> run, remaining;
    // PC at which the hook changes the slice. A test that only wants the recording leaves this and
    // the two fields below at their defaults, where a match would change the slice by 0 cycles.
    uint32_t act_at = 0;
    int delta = 0;
    // Takes precedence over delta: when true, the slice is ended and delta is ignored.
    bool end = false;
};

// Runs before the instruction at pc, so the cycle counts it stores leave that instruction out.
// They are stored before the slice is touched, so at act_at they still show the unmodified slice.
void record_and_act(void* u, uint32_t pc)
{
    auto* p = static_cast<probe*>(u);
    p->pcs.push_back(pc);
    p->run.push_back(p->cpu->cycles_run());
    p->remaining.push_back(p->cpu->cycles_remaining());
    if (pc == p->act_at) {
        if (p->end)
            p->cpu->end_timeslice();
        else
            p->cpu->modify_timeslice(p->delta);
    }
}

TEST_F(cpu_fixture, cycles_run_and_remaining_inside_execute)
{
    // nop; move.l d0,d1 (4); add.l d0,d1 (8); nop
    program({nop, 0x2200, 0xD280, nop});
    probe p;
    p.cpu = &cpu;
    cpu.set_instruction_hook(record_and_act, &p);
    EXPECT_EQ(cpu.execute(20), 20);
    ASSERT_EQ(p.pcs.size(), 4u);
    // Costs of 4, 4, 8 and 4 give running totals of 0, 4, 8 and 16 before each instruction, and
    // remaining is the budget of 20 minus that total.
    EXPECT_EQ(p.run, (std::vector<int>{0, 4, 8, 16}));
    EXPECT_EQ(p.remaining, (std::vector<int>{20, 16, 12, 4}));
    EXPECT_EQ(cpu.cycles_run(), 20) << "after execute: the last call";
}

TEST_F(cpu_fixture, negative_timeslice_change_from_callback_shortens_the_slice)
{
    program_nops(64);
    probe p;
    p.cpu = &cpu;
    p.act_at = code_at + 4;  // before the third NOP: 8 run, 32 remaining
    p.delta = -20;
    cpu.set_instruction_hook(record_and_act, &p);
    // The skipped 20 cycles are not counted as run: 12 remain, three more NOPs.
    EXPECT_EQ(cpu.execute(40), 20);
    // Two NOPs ran before the change and three after it: 5 x 2 bytes, and 8 + 12 = 20 cycles.
    EXPECT_EQ(get(reg::pc), code_at + 10);
}

TEST_F(cpu_fixture, positive_timeslice_change_from_callback_lengthens_the_slice)
{
    program_nops(64);
    probe p;
    p.cpu = &cpu;
    p.act_at = code_at + 2;
    p.delta = 8;
    cpu.set_instruction_hook(record_and_act, &p);
    // The hook fires before the second NOP, with 4 cycles run and 8 remaining. Adding 8 makes 16
    // remaining, enough for four more NOPs, so five run in total.
    EXPECT_EQ(cpu.execute(12), 20);
    EXPECT_EQ(get(reg::pc), code_at + 10);
}

TEST_F(cpu_fixture, end_timeslice_from_callback_stops_after_current_instruction)
{
    program_nops(64);
    probe p;
    p.cpu = &cpu;
    p.act_at = code_at + 6;
    p.end = true;
    cpu.set_instruction_hook(record_and_act, &p);
    // The hook fires before the fourth NOP, at 12 cycles. Ending the slice does not cancel the
    // instruction about to run, so that NOP still completes and brings the total to 16.
    EXPECT_EQ(cpu.execute(1000), 16);
    EXPECT_EQ(get(reg::pc), code_at + 8);
}

TEST_F(cpu_fixture, stop_spends_the_rest_of_the_budget)
{
    program({0x4E72, 0x2000, nop});  // stop #$2000
    // STOP loads its operand into SR and halts with the PC after its two words. The core then
    // consumes the remaining budget without reaching the NOP, so a caller that counts cycles keeps
    // its time in step.
    EXPECT_EQ(cpu.execute(1000), 1000);
    EXPECT_TRUE(cpu.is_stopped());
    EXPECT_EQ(get(reg::pc), code_at + 4);
    EXPECT_EQ(get(reg::sr), 0x2000u);
    // Still stopped from the previous call, so the whole new budget passes with no instruction
    // run.
    EXPECT_EQ(cpu.execute(500), 500);
}

// --- interrupts ------------------------------------------------------------------

struct irq_case {
    // Level 0 means no request. The mask is the 3-bit field in SR bits 8-10, given here unshifted.
    const char* name;
    int level;
    uint16_t mask;
    bool taken;
};

// Test output names the case only.
void PrintTo(const irq_case& c, std::ostream* os)
{
    *os << c.name;
}

class irq_test : public cpu_fixture, public ::testing::WithParamInterface<irq_case> {};

TEST_P(irq_test, taken_only_above_the_mask_through_its_autovector)
{
    const irq_case& t = GetParam();
    program({nop, nop});
    set(reg::sr, uint32_t(0x2000 | t.mask << 8 | 0x1F));
    // SR now holds the supervisor bit, the mask and all five condition codes; mask 2 gives 0x221F.
    // Setting every flag lets the checks below notice one that is lost.
    cpu.set_irq(t.level);
    const int cycles = step();
    // A masked request leaves no trace: the first NOP runs as usual in its 4 cycles.
    if (!t.taken) {
        EXPECT_EQ(get(reg::pc), code_at + 2);
        EXPECT_EQ(cycles, 4);
        return;
    }
    // The 44 cycles are the interrupt processing alone; the PC check below shows that no handler
    // instruction has run yet.
    EXPECT_EQ(cycles, 44);
    EXPECT_EQ(get(reg::pc), handler(m68k::vector::autovector_base + t.level));
    const uint32_t sp = get(reg::sp);
    // The 68000 interrupt frame is 6 bytes: the old SR as a word at sp, then the return PC as a
    // long at sp + 2.
    EXPECT_EQ(sp, ssp_top - 6);
    EXPECT_EQ(mem.peek32(sp + 2), code_at) << "returns to the instruction not yet run";
    EXPECT_EQ(mem.peek16(sp), 0x2000 | t.mask << 8 | 0x1F);
    EXPECT_EQ((get(reg::sr) >> 8) & 7, uint32_t(t.level)) << "mask raised to the level";
    EXPECT_EQ(get(reg::sr) & 0x1F, 0x1Fu) << "condition codes kept";
}

// A level must be strictly above the mask, so level 2 against mask 2 is refused and level 3 is
// taken. Level 7 is the exception and gets through even with mask 7.
const irq_case irq_cases[] = {
    {"none", 0, 0, false},
    {"level1_mask0", 1, 0, true},
    {"level2_mask2", 2, 2, false},
    {"level3_mask2", 3, 2, true},
    {"level6_mask7", 6, 7, false},
    {"level7_mask7_non_maskable", 7, 7, true},
    {"level7_mask3", 7, 3, true},
};

INSTANTIATE_TEST_SUITE_P(table, irq_test, ::testing::ValuesIn(irq_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(cpu_fixture, interrupt_wakes_stop_and_returns_after_it)
{
    program({0x4E72, 0x2000, nop});
    cpu.execute(100);
    ASSERT_TRUE(cpu.is_stopped());
    cpu.set_irq(4);
    // A budget of 1 is enough to start the exception, and its cost then overruns the slice, so the
    // PC stops at the handler's first instruction.
    cpu.execute(1);
    EXPECT_FALSE(cpu.is_stopped());
    // Autovectors follow vector 24, so level 4 uses vector 24 + 4 = 28.
    EXPECT_EQ(get(reg::pc), handler(28));
    // The saved PC is the NOP after STOP, so an RTE would continue there and not stop again.
    EXPECT_EQ(mem.peek32(get(reg::sp) + 2), code_at + 4);
}

TEST_F(cpu_fixture, stop_with_mask_above_level_stays_stopped)
{
    program({0x4E72, 0x2500, nop});
    cpu.execute(100);
    cpu.set_irq(5);
    // STOP has loaded mask 5, and level 5 is not above it, so the request neither wakes the core
    // nor shortens the slice. Level 6 below does.
    EXPECT_EQ(cpu.execute(100), 100);
    EXPECT_TRUE(cpu.is_stopped());
    cpu.set_irq(6);
    cpu.execute(1);
    EXPECT_EQ(get(reg::pc), handler(30));
}

TEST_F(cpu_fixture, level_lowered_before_the_next_instruction_is_not_taken)
{
    program({nop, nop});
    set(reg::sr, 0x2000);
    cpu.set_irq(3);
    // The mask is 0, so level 3 would be accepted if it were still there. The core looks at the
    // current level when it is about to run an instruction and keeps no memory of a lower-priority
    // request that has gone.
    cpu.set_irq(0);
    EXPECT_EQ(step(), 4);
    EXPECT_EQ(get(reg::pc), code_at + 2);
}

TEST_F(cpu_fixture, level7_is_taken_once_per_rise_while_masked)
{
    program({nop, nop, nop, nop});
    set(reg::sr, 0x2700);
    // Level 7 ignores the mask but responds to the change, not to the steady level; otherwise a
    // held line would re-enter the handler before its first instruction could run.
    cpu.set_irq(7);
    step();
    EXPECT_EQ(get(reg::pc), handler(31));
    step();  // a NOP of the handler; level 7 still asserted
    EXPECT_EQ(get(reg::pc), handler(31) + 2);
    // The drop to 0 is needed: raising the level to 7 again without it would be no change and so
    // no new interrupt.
    cpu.set_irq(0);
    cpu.set_irq(7);
    step();
    EXPECT_EQ(get(reg::pc), handler(31)) << "a new rise is a new interrupt";
}

// The sound board's pattern: the handler reads an acknowledge register,
// whose read drops the interrupt line, then returns with RTE. Without the
// acknowledge the still-asserted level is taken again after RTE.
TEST(m68k_interrupt, acknowledge_from_a_read_callback_ends_the_request)
{
    // The bus callbacks get a single user pointer, so memory, core and acknowledge count are
    // gathered in one object that they can all reach.
    struct board {
        test_bus mem;
        m68k::cpu* cpu = nullptr;
        int acks = 0;
    } b;
    constexpr uint32_t ack_port = 0xC20001;
    m68k::bus bus = b.mem.bus();
    // The user pointer now names the board and not the memory inside it, so the read and write
    // callbacks that cast it are replaced to match.
    bus.user = &b;
    bus.read8 = [](void* u, uint32_t a) -> uint8_t {
        auto* bd = static_cast<board*>(u);
        if (a == ack_port) {
            ++bd->acks;
            // This changes the interrupt level while the core is in the middle of the handler's
            // read instruction. The core has to accept that and use the new level at the next
            // check, which comes before RTE.
            bd->cpu->set_irq(0);
            return 0x42;
        }
        return bd->mem.peek8(a);
    };
    bus.read16 = [](void* u, uint32_t a) -> uint16_t { return static_cast<board*>(u)->mem.peek16(a); };
    bus.read32 = [](void* u, uint32_t a) -> uint32_t { return static_cast<board*>(u)->mem.peek32(a); };
    bus.write8 = [](void* u, uint32_t a, uint8_t v) { static_cast<board*>(u)->mem.poke8(a, v); };
    bus.write16 = [](void* u, uint32_t a, uint16_t v) { static_cast<board*>(u)->mem.poke16(a, v); };
    bus.write32 = [](void* u, uint32_t a, uint32_t v) { static_cast<board*>(u)->mem.poke32(a, v); };
    m68k::cpu cpu(bus);
    // The core needs the bus to be built and the callback needs the core, so the pointer is filled
    // in afterwards, before the handler can run.
    b.cpu = &cpu;
    b.mem.poke32(0, 0x8000);
    b.mem.poke32(4, 0x1000);
    b.mem.poke32(26 * 4, 0x2000);  // level 2 autovector
    b.mem.code(0x1000, {0x46FC, 0x2000, 0x60FE});  // move #$2000,sr; bra.s *
    // handler: move.b $C20001,d0; rte
    b.mem.code(0x2000, {0x1039, 0x00C2, 0x0001, 0x4E73});
    cpu.pulse_reset();
    // Reset leaves mask 7, so level 2 waits until the program's first instruction lowers the mask
    // to 0.
    cpu.set_irq(2);
    cpu.execute(2000);
    // Exactly one acknowledge in 2000 cycles shows that the handler was not entered again after
    // RTE.
    EXPECT_EQ(b.acks, 1);
    EXPECT_EQ(cpu.get_reg(reg::d0) & 0xFF, 0x42u);
    EXPECT_EQ(cpu.get_reg(reg::pc), 0x1004u) << "back in the idle loop";
    EXPECT_EQ(cpu.get_reg(reg::sr), 0x2000u);
}

// --- instruction hook ----------------------------------------------------------------

TEST_F(cpu_fixture, hook_with_filter_runs_only_at_marked_addresses)
{
    program_nops(8);
    // One byte per instruction word, indexed by PC / 2, so a table for addresses below 0x4000 has
    // 0x2000 entries. A nonzero byte lets the hook run.
    std::vector<uint8_t> filter(0x4000 / 2, 0);
    filter[(code_at + 4) / 2] = 1;
    filter[(code_at + 10) / 2] = 1;
    probe p;
    p.cpu = &cpu;
    cpu.set_instruction_hook(record_and_act, &p, filter.data(), 0x4000);
    cpu.execute(32);
    EXPECT_EQ(p.pcs, (std::vector<uint32_t>{code_at + 4, code_at + 10}));
    // PCs at or past the limit never reach the table.
    p.pcs.clear();
    // The limit now lies between the two marks: code_at + 4 is below it, while code_at + 10 is
    // still marked but out of range.
    cpu.set_instruction_hook(record_and_act, &p, filter.data(), code_at + 6);
    cpu.pulse_reset();
    cpu.execute(32);
    EXPECT_EQ(p.pcs, (std::vector<uint32_t>{code_at + 4}));
}

TEST_F(cpu_fixture, hook_may_change_registers_before_the_instruction)
{
    program({0x2200});  // move.l d0,d1
    struct ctx {
        m68k::cpu* cpu;
    } c{&cpu};
    // The lambda has no captures, so that it converts to a plain function pointer, and reaches the
    // core through the user pointer. The hook must finish before the move reads d0 for the new
    // value to show up in d1.
    cpu.set_instruction_hook([](void* u, uint32_t) { static_cast<ctx*>(u)->cpu->set_reg(reg::d0, 0xCAFE); }, &c);
    step();
    EXPECT_EQ(get(reg::d1), 0xCAFEu);
}

// --- read maps -----------------------------------------------------------------------

// Reads through a map must give exactly what the callbacks give, while
// every write still reaches the callbacks.
TEST(m68k_read_map, mapped_reads_match_callbacks_and_writes_still_go_through)
{
    auto build = [](test_bus& mem) {
        mem.poke32(0, 0x00F08000);
        mem.poke32(4, 0x00000400);
        // lea $F00010,a0; move.l (a0)+,d0; add.w (a0),d0; move.l d0,-(a0);
        // move.b (3,a0),d1; movem.l (a0),d2-d3; tst.w $1FFFE; bra.s *
        mem.code(0x400, {0x41F9, 0x00F0, 0x0010, 0x2018, 0xD050, 0x2100, 0x1228, 0x0003, 0x4CD0, 0x000C,
                         0x4A79, 0x0001, 0xFFFE, 0x60FE});
        // The 64 bytes all differ, because stepping by an odd number does not repeat within 256,
        // so a wrong offset or byte order changes the registers.
        for (uint32_t i = 0; i < 64; ++i)
            mem.poke8(0xF00000 + i, uint8_t(i * 7 + 3));
        mem.poke16(0x1FFFE, 0x8000);
    };
    test_bus plain, mapped;
    build(plain);
    build(mapped);
    m68k::cpu a(plain.bus());
    m68k::cpu b(mapped.bus());
    // The map reads host memory directly, while writes go through the callbacks into the same
    // pages. The program depends on this: it stores 0x737A111E at $F00010, and the following
    // move.b (3,a0) must read back 0x1E.
    b.map_read(0x000000, 0x10000, mapped.page(0x000000));
    b.map_read(0x010000, 0x10000, mapped.page(0x010000));
    b.map_read(0xF00000, 0x10000, mapped.page(0xF00000));
    a.pulse_reset();
    b.pulse_reset();
    // The program finishes well within 200 cycles and spends the rest in bra.s *, so both cores
    // are compared in a settled state.
    a.execute(200);
    b.execute(200);
    for (int r = 0; r <= int(reg::sr); ++r)
        EXPECT_EQ(a.get_reg(reg(r)), b.get_reg(reg(r))) << "register " << r;
    ASSERT_EQ(plain.writes.size(), mapped.writes.size());
    EXPECT_EQ(mapped.writes.size(), 1u);
    // a0 went from $F00010 to $F00014 with the postincrement and back with the predecrement, so
    // the one long write lands where the first read was.
    EXPECT_EQ(mapped.writes[0].address, 0xF00010u);
    EXPECT_EQ(b.get_reg(reg::sr) & m68k::sr_bits::n, m68k::sr_bits::n) << "tst.w of the mapped word";
}

// --- registers and context ---------------------------------------------------------------

TEST_F(cpu_fixture, stack_pointers_follow_the_mode)
{
    set(reg::sp, 0x7000);
    set(reg::usp, 0x5000);
    // sp stands for the stack of the current mode. In supervisor mode it is ssp, and writing usp
    // leaves it unchanged.
    EXPECT_EQ(get(reg::ssp), 0x7000u);
    set(reg::sr, 0x0000);
    EXPECT_EQ(get(reg::sp), 0x5000u);
    EXPECT_EQ(get(reg::a7), 0x5000u);
    EXPECT_EQ(get(reg::ssp), 0x7000u);
    set(reg::ssp, 0x7100);
    set(reg::sr, 0x2000);
    // ssp was written in user mode, where it is the inactive stack, and becomes visible through sp
    // once the supervisor bit is set again.
    EXPECT_EQ(get(reg::sp), 0x7100u);
    EXPECT_EQ(get(reg::usp), 0x5000u);
}

TEST_F(cpu_fixture, all_registers_read_back)
{
    for (int r = 0; r <= int(reg::a7); ++r) {
        set(reg(r), 0x11111111u * uint32_t(r + 1));
        EXPECT_EQ(get(reg(r)), 0x11111111u * uint32_t(r + 1));
    }
    set(reg::pc, 0x2468);
    EXPECT_EQ(get(reg::pc), 0x2468u);
    set(reg::sr, 0xFFFF);
    EXPECT_EQ(get(reg::sr), uint32_t(m68k::sr_bits::implemented)) << "unimplemented SR bits read 0";
}

// A program that keeps changing registers, flags, memory and both stacks.
void load_busy_program(test_bus& mem)
{
    // The caller must set a0 after reset and before execute, because the first instruction copies
    // it to the user stack pointer. That copy is privileged, so it comes before the SR write that
    // drops to user mode.
    mem.poke32(0, 0x8000);
    mem.poke32(4, 0x1000);
    mem.poke32(0x80, 0x2000);                     // trap #0 -> 0x2000
    mem.poke32(27 * 4, 0x3000);                   // level 3 autovector -> 0x3000
    mem.code(0x2000, {0xD3C0, 0x4E73});           // adda.l d0,a1; rte
    // The loop uses the user stack directly and the supervisor stack through trap #0. The branch
    // at 0x1012 counts from 0x1014, and 0xF2 is -14, which leads back to 0x1006.
    mem.code(0x1000, {0x4E60,                     // move a0,usp
                      0x46FC, 0x0000,             // move #0,sr (user)
                      0x5280,                     // loop: addq.l #1,d0
                      0xE399,                     // rol.l #1,d1
                      0xD280,                     // add.l d0,d1
                      0x2F01,                     // move.l d1,-(sp)
                      0x241F,                     // move.l (sp)+,d2
                      0x4E40,                     // trap #0
                      0x60F2});                   // bra.s loop
}

TEST(m68k_context, restoring_a_saved_context_replays_the_same_run)
{
    test_bus mem;
    load_busy_program(mem);
    m68k::cpu cpu(mem.bus());
    cpu.pulse_reset();
    cpu.set_reg(reg::a0, 0x6000);
    cpu.execute(777);
    const m68k::context saved = cpu.get_context();
    // The context covers the core only. Memory has to be saved and restored with it, or the replay
    // would start from stacks the first run had changed.
    const test_bus::image saved_mem = mem.save();

    cpu.execute(5000);
    const m68k::context first = cpu.get_context();

    mem.restore(saved_mem);
    cpu.set_context(saved);
    cpu.execute(5000);
    const m68k::context second = cpu.get_context();
    EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0);
    // Guards the check above: had the run changed nothing, the two results would match even if
    // restoring did not work.
    EXPECT_NE(std::memcmp(&first, &saved, sizeof first), 0);
}

TEST(m68k_context, raw_context_bytes_carry_mode_stacks_and_interrupt_state)
{
    test_bus mem;
    load_busy_program(mem);
    m68k::cpu a(mem.bus());
    a.pulse_reset();
    a.set_reg(reg::a0, 0x6000);
    a.execute(100);
    // Raised between slices, so the level is pending but not yet taken when the context is copied
    // out.
    a.set_irq(3);
    std::vector<uint8_t> buf(m68k::cpu::context_size());
    a.get_context(buf.data());

    m68k::cpu b(mem.bus());
    b.set_context(buf.data());
    for (int r = 0; r <= int(reg::ssp); ++r)
        EXPECT_EQ(a.get_reg(reg(r)), b.get_reg(reg(r))) << "register " << r;
    // The pending level comes along: B takes the interrupt at once (the
    // program runs in user mode with mask 0).
    b.execute(1);
    EXPECT_EQ(b.get_reg(reg::pc), 0x3000u);
    // 0x2700 picks out the supervisor bit and the mask; 0x2300 means supervisor mode with the mask
    // raised to 3.
    EXPECT_EQ(b.get_reg(reg::sr) & 0x2700, 0x2300u);
}

// Two chips share nothing: interleaving their slices gives what each gives alone.
TEST(m68k_context, two_instances_are_independent)
{
    test_bus mem_a, mem_b, mem_c;
    load_busy_program(mem_a);
    load_busy_program(mem_b);
    load_busy_program(mem_c);
    m68k::cpu a(mem_a.bus()), b(mem_b.bus()), alone(mem_c.bus());
    for (m68k::cpu* c : {&a, &b, &alone}) {
        c->pulse_reset();
        c->set_reg(reg::a0, 0x6000);
    }
    // b gets different data and a different slice length, so any state shared between instances
    // would push a away from the core that runs alone.
    b.set_reg(reg::d0, 0x5555);
    for (int i = 0; i < 50; ++i) {
        a.execute(41);
        b.execute(97);
        alone.execute(41);
    }
    const m68k::context x = a.get_context(), y = alone.get_context();
    EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0);
    EXPECT_TRUE(mem_a.same_contents(mem_c));
}

TEST_F(cpu_fixture, reset_instruction_pulses_the_devices_only)
{
    program({0x4E70, nop});
    set(reg::d0, 0x1234);
    step();
    // RESET signals the bus callback once, while the core simply goes on to the next instruction
    // with its registers intact, unlike pulse_reset.
    EXPECT_EQ(mem.reset_pulses, 1);
    EXPECT_EQ(get(reg::pc), code_at + 2);
    EXPECT_EQ(get(reg::d0), 0x1234u);
}

}  // namespace
}  // namespace m68k_test
