// Exception entry: which vector, which return address, the stacked SR and
// the new SR, for every instruction-caused exception; the address error's
// long frame; the double fault; trace; and RTE back out.

#include "cpu_fixture.h"

#include <ostream>

#include <vector>

namespace m68k_test {
namespace {

using m68k::reg;

// One instruction with the machine state it starts from and the exception it must raise. The
// defaults are supervisor mode, interrupt mask 7 and zero data registers, so a row names only what
// its exception depends on.
struct exception_case {
    const char* name;
    std::vector<uint16_t> words;
    int vector;
    // Zero for an instruction that was refused, since the frame points back at it. An instruction
    // that ran and then trapped stacks the address after its last word, so 2 or 4 here.
    uint32_t return_offset;  // stacked PC - code_at
    uint32_t d0 = 0;
    uint32_t d1 = 0;
    uint16_t sr = 0x2700;
};

// Test output names the case only.
void PrintTo(const exception_case& c, std::ostream* os)
{
    *os << c.name;
}

class exception_test : public cpu_fixture, public ::testing::WithParamInterface<exception_case> {};

// Reset leaves the supervisor stack pointer at ssp_top, so the frame's place is known for
// user-mode rows too. Entry must switch to that stack before pushing anything.
TEST_P(exception_test, enters_vector_with_short_frame)
{
    const exception_case& t = GetParam();
    program(t.words);
    set(reg::d0, t.d0);
    set(reg::d1, t.d1);
    set(reg::usp, usp_top);
    set(reg::sr, t.sr);
    step();
    EXPECT_EQ(get(reg::pc), handler(t.vector));
    const uint32_t sp = get(reg::sp);
    // The short frame is 6 bytes, the SR word at sp and the PC long at sp + 2, so sp ends at
    // 0x8000 - 6 = 0x7FFA.
    EXPECT_EQ(sp, ssp_top - 6) << "supervisor stack";
    EXPECT_EQ(mem.peek32(sp + 2), code_at + t.return_offset) << "stacked PC";
    const uint16_t stacked_sr = mem.peek16(sp);
    // The low byte is left out because CHK and the divides may change condition codes before SR is
    // stacked.
    EXPECT_EQ(stacked_sr & 0xFF00, t.sr & 0xFF00) << "stacked SR (system byte)";
    const uint32_t sr = get(reg::sr);
    EXPECT_TRUE(sr & m68k::sr_bits::s);
    EXPECT_FALSE(sr & m68k::sr_bits::t);
    // Only an interrupt raises the mask. The row that starts with SR 0x0015 must therefore reach
    // its handler with mask 0.
    EXPECT_EQ(sr & m68k::sr_bits::int_mask, t.sr & m68k::sr_bits::int_mask) << "mask unchanged";
    EXPECT_EQ(get(reg::usp), usp_top);
}

// CHK compares signed words: D0 = 0x8000 is -32768 and fails the lower bound, while 11 against 10
// and 17 against the immediate 0x0010 fail the upper one. The immediate forms return at offset 4
// because their extra word has been consumed. TRAPV needs V, hence SR 0x2702.
const exception_case cases[] = {
    {"illegal", {0x4AFC}, m68k::vector::illegal_instruction, 0},
    {"movec_is_not_a_68000_instruction", {0x4E7A, 0x0801}, m68k::vector::illegal_instruction, 0},
    {"move_from_ccr_is_not_a_68000_instruction", {0x42C0}, m68k::vector::illegal_instruction, 0},
    {"rtd_is_not_a_68000_instruction", {0x4E74, 0x0000}, m68k::vector::illegal_instruction, 0},
    {"chk_long_is_not_a_68000_instruction", {0x4100}, m68k::vector::illegal_instruction, 0},
    {"moveq_with_bit8_set", {0x7100}, m68k::vector::illegal_instruction, 0},
    {"line_a", {0xA123}, m68k::vector::line_a, 0},
    {"line_f", {0xF200}, m68k::vector::line_f, 0},
    {"trap_0", {0x4E40}, m68k::vector::trap_base, 2},
    {"trap_15", {0x4E4F}, m68k::vector::trap_base + 15, 2},
    {"trapv_with_v", {0x4E76}, m68k::vector::trapv, 2, 0, 0, 0x2702},
    {"chk_below_zero", {0x4181}, m68k::vector::chk, 2, 0x8000, 10},
    {"chk_above_bound", {0x4181}, m68k::vector::chk, 2, 11, 10},
    {"chk_immediate_bound", {0x41BC, 0x0010}, m68k::vector::chk, 4, 17},
    {"divu_by_zero_immediate", {0x80FC, 0x0000}, m68k::vector::zero_divide, 4, 100},
    {"divs_by_zero_register", {0x81C1}, m68k::vector::zero_divide, 2, 100, 0},
    {"privilege_move_to_sr", {0x46FC, 0x2700}, m68k::vector::privilege_violation, 0, 0, 0, 0x0000},
    {"privilege_andi_to_sr", {0x027C, 0x2700}, m68k::vector::privilege_violation, 0, 0, 0, 0x0000},
    {"privilege_stop", {0x4E72, 0x2700}, m68k::vector::privilege_violation, 0, 0, 0, 0x0000},
    {"privilege_rte", {0x4E73}, m68k::vector::privilege_violation, 0, 0, 0, 0x0000},
    {"privilege_reset", {0x4E70}, m68k::vector::privilege_violation, 0, 0, 0, 0x0000},
    {"privilege_move_usp", {0x4E68}, m68k::vector::privilege_violation, 0, 0, 0, 0x0000},
    {"trap_from_user_mode", {0x4E41}, m68k::vector::trap_base + 1, 2, 0, 0, 0x0015},
};

// The row name becomes part of the test name, so it must be unique in its table and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(table, exception_test, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

// 0xFFFF is -1 as a word and fails the lower bound, which sets N; 11 exceeds the bound of 10,
// which clears it.
TEST_F(cpu_fixture, chk_sets_n_by_which_bound_failed)
{
    program({0x4181, nop});  // chk.w d1,d0
    set(reg::d1, 10);
    set(reg::d0, 0xFFFF);
    step();
    EXPECT_TRUE(get(reg::sr) & m68k::sr_bits::n);
    // Reset brings PC back to code_at and SP back to ssp_top, so the same CHK runs a second time.
    cpu.pulse_reset();
    set(reg::d0, 11);
    step();
    EXPECT_FALSE(get(reg::sr) & m68k::sr_bits::n);
}

// The address error's frame, from the top of the supervisor stack: status
// word (R/W, I/N, function code), access address, opcode, SR, PC.
struct address_error_case {
    const char* name;
    std::vector<uint16_t> words;
    uint32_t a0;
    bool user;
    // Bit 4 is set for a read, and the low three bits are the function code: 1 user data, 2 user
    // program, 5 supervisor data, 6 supervisor program. A supervisor data read is thus 0x10 + 5 =
    // 0x15, and the matching write 0x05.
    uint16_t status;
    // The address that faulted, which differs from a0 when the operand has a displacement or is
    // addressed from the PC.
    uint32_t access;
};

// Test output names the case only.
void PrintTo(const address_error_case& c, std::ostream* os)
{
    *os << c.name;
}

class address_error_test : public cpu_fixture, public ::testing::WithParamInterface<address_error_case> {};

TEST_P(address_error_test, stacks_long_frame)
{
    const address_error_case& t = GetParam();
    program(t.words);
    set(reg::a0, t.a0);
    // The low byte is nonzero so that the stacked SR comparison covers the condition codes as well
    // as the system byte.
    const uint16_t sr_before = t.user ? 0x0004 : 0x2704;
    if (t.user)
        set(reg::usp, usp_top);
    set(reg::sr, sr_before);
    const int cycles = step();
    EXPECT_EQ(get(reg::pc), handler(m68k::vector::address_error));
    const uint32_t sp = get(reg::sp);
    // The fields add up to 2 + 4 + 2 + 2 + 4 = 14 bytes. A wrong sp ends the test here, since
    // every read below is relative to it.
    ASSERT_EQ(sp, ssp_top - 14);
    EXPECT_EQ(mem.peek16(sp), t.status) << "status word";
    EXPECT_EQ(mem.peek32(sp + 2), t.access) << "access address";
    EXPECT_EQ(mem.peek16(sp + 6), t.words.front()) << "opcode";
    EXPECT_EQ(mem.peek16(sp + 8), sr_before) << "SR";
    // The stacked PC depends on how far the instruction had fetched, so it is only held between
    // the instruction's start and its end.
    EXPECT_GE(mem.peek32(sp + 10), code_at) << "PC";
    EXPECT_LE(mem.peek32(sp + 10), code_at + 2 * t.words.size());
    EXPECT_TRUE(get(reg::sr) & m68k::sr_bits::s);
    // Exception entry alone takes 50 cycles; work done before the faulting access may add to that.
    EXPECT_GE(cycles, 50);
}

// PC-relative operands count from the address of their extension word. For MOVE that is code_at +
// 2, so displacement 1 gives 0x1003; MOVEM has its register mask first, so its base is code_at + 4
// and the access 0x1005. A jump faults on the instruction fetch, which is why its status shows
// program space.
const address_error_case address_cases[] = {
    {"word_read_supervisor", {0x3010}, 0x3001, false, 0x15, 0x3001},       // move.w (a0),d0
    {"long_read_user", {0x2010}, 0x3003, true, 0x11, 0x3003},              // move.l (a0),d0
    {"word_write_supervisor", {0x3080}, 0x3001, false, 0x05, 0x3001},      // move.w d0,(a0)
    {"long_write_displaced", {0x2140, 0x0002}, 0x3001, false, 0x05, 0x3003},  // move.l d0,(2,a0)
    {"jump_to_odd_address", {0x4ED0}, 0x3001, false, 0x16, 0x3001},       // jmp (a0)
    {"jump_to_odd_address_user", {0x4ED0}, 0x3001, true, 0x12, 0x3001},
    // Operands addressed from the PC are read from program space.
    {"pc_relative_read_supervisor", {0x303A, 0x0001}, 0, false, 0x16, cpu_fixture::code_at + 3},  // move.w (1,pc),d0
    {"pc_relative_read_user", {0x303A, 0x0001}, 0, true, 0x12, cpu_fixture::code_at + 3},
    {"pc_indexed_read_user", {0x203B, 0x8000}, 1, true, 0x12, cpu_fixture::code_at + 3},  // move.l (0,pc,a0.w),d0
    {"movem_pc_relative_read", {0x4CBA, 0x0001, 0x0001}, 0, false, 0x16, cpu_fixture::code_at + 5},
};

INSTANTIATE_TEST_SUITE_P(table, address_error_test, ::testing::ValuesIn(address_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(cpu_fixture, address_error_on_jump_takes_fifty_cycles)
{
    program({0x4ED0});
    set(reg::a0, 0x3001);
    EXPECT_EQ(step(), 50);
}

// Only word and long accesses need an even address. The PC check proves that execution went on to
// the next instruction instead of a handler.
TEST_F(cpu_fixture, byte_access_at_odd_address_is_fine)
{
    program({0x1010});  // move.b (a0),d0
    mem.poke8(0x3001, 0x5A);
    set(reg::a0, 0x3001);
    step();
    EXPECT_EQ(get(reg::d0) & 0xFF, 0x5Au);
    EXPECT_EQ(get(reg::pc), code_at + 2);
}

// The trap's frame would go to an odd address, which raises an address error, whose own frame
// meets the same odd stack. That second fault halts the chip, and reset recovers it by reloading
// SP and PC from the first two vectors.
TEST_F(cpu_fixture, odd_supervisor_stack_during_exception_halts_until_reset)
{
    program({0x4E40});  // trap #0
    set(reg::sp, 0x7FFF);
    step();
    EXPECT_TRUE(cpu.is_halted());
    EXPECT_EQ(cpu.execute(1000), 1000) << "a halted chip spends its budget";
    cpu.pulse_reset();
    EXPECT_FALSE(cpu.is_halted());
    EXPECT_EQ(get(reg::pc), code_at);
    EXPECT_EQ(get(reg::sp), ssp_top);
}

// The long at address 4 is the initial PC. No step is needed, as the halt must already show when
// pulse_reset returns.
TEST_F(cpu_fixture, odd_reset_pc_halts)
{
    mem.poke32(4, code_at + 1);
    cpu.pulse_reset();
    EXPECT_TRUE(cpu.is_halted());
}

TEST_F(cpu_fixture, trace_takes_exception_after_each_instruction)
{
    program({nop, nop});
    set(reg::sr, 0xA700);  // trace on
    const int cycles = step();
    // One step covers the NOP's 4 cycles and the 34 of the trace entry.
    EXPECT_EQ(cycles, 4 + 34);
    EXPECT_EQ(get(reg::pc), handler(m68k::vector::trace));
    const uint32_t sp = get(reg::sp);
    EXPECT_EQ(mem.peek32(sp + 2), code_at + 2);
    // The stacked SR keeps T, so an RTE would resume tracing, while the live SR has it cleared so
    // that the handler itself is not traced.
    EXPECT_EQ(mem.peek16(sp), 0xA700);
    EXPECT_FALSE(get(reg::sr) & m68k::sr_bits::t);
}

// Trace mode after an instruction that raises an exception: an instruction
// that ran (TRAP) is traced, so the trace frame lands on top of the trap's
// and the trace handler runs first; one that was refused (illegal, line A,
// line F, privilege violation) did not run and is not traced. A traced STOP
// loads SR, then takes the trace exception and does not stay stopped.
struct trace_case {
    const char* name;
    std::vector<uint16_t> words;
    uint16_t sr;      // with T set
    int vector;       // the handler the chip goes on to
    int frames;       // short frames stacked
    // This and stacked_sr describe the topmost frame, the one pushed last.
    uint32_t stacked_pc;
    uint16_t stacked_sr;
};

// Test output names the case only.
void PrintTo(const trace_case& c, std::ostream* os)
{
    *os << c.name;
}

class trace_test : public cpu_fixture, public ::testing::WithParamInterface<trace_case> {};

TEST_P(trace_test, traces_only_instructions_that_ran)
{
    const trace_case& t = GetParam();
    program(t.words);
    set(reg::usp, usp_top);
    set(reg::sr, t.sr);
    // A single step includes the trace entry, and for TRAP both exceptions.
    step();
    EXPECT_EQ(get(reg::pc), handler(t.vector));
    const uint32_t sp = get(reg::sp);
    EXPECT_EQ(sp, ssp_top - 6 * uint32_t(t.frames)) << "frames stacked";
    EXPECT_EQ(mem.peek32(sp + 2), t.stacked_pc);
    EXPECT_EQ(mem.peek16(sp), t.stacked_sr);
    EXPECT_FALSE(cpu.is_stopped());
    EXPECT_FALSE(get(reg::sr) & m68k::sr_bits::t);
}

// In the TRAP row the trap entry has already cleared T and moved PC to its handler, so the trace
// frame on top holds that handler's address and SR 0x2700; two frames leave sp at 0x8000 - 12.
// STOP loads 0x2300, which has T clear, yet is still traced because T was set when it began.
const trace_case trace_cases[] = {
    {"nop_is_traced", {cpu_fixture::nop}, 0xA700, m68k::vector::trace, 1, cpu_fixture::code_at + 2, 0xA700},
    {"trap_is_traced_after_its_exception", {0x4E43}, 0xA700, m68k::vector::trace, 2,
     cpu_fixture::handler(m68k::vector::trap_base + 3), 0x2700},
    {"illegal_is_not_traced", {0x4AFC}, 0xA700, m68k::vector::illegal_instruction, 1, cpu_fixture::code_at, 0xA700},
    {"line_a_is_not_traced", {0xA000}, 0xA700, m68k::vector::line_a, 1, cpu_fixture::code_at, 0xA700},
    {"line_f_is_not_traced", {0xF000}, 0xA700, m68k::vector::line_f, 1, cpu_fixture::code_at, 0xA700},
    {"privilege_violation_is_not_traced", {0x46FC, 0x2700}, 0x8000, m68k::vector::privilege_violation, 1,
     cpu_fixture::code_at, 0x8000},
    {"stop_is_traced_with_the_loaded_sr", {0x4E72, 0x2300}, 0xA700, m68k::vector::trace, 1,
     cpu_fixture::code_at + 4, 0x2300},
};

INSTANTIATE_TEST_SUITE_P(table, trace_test, ::testing::ValuesIn(trace_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(cpu_fixture, rte_returns_to_user_mode_and_user_stack)
{
    program({0x4E45, nop});  // trap #5 in user mode
    // Replaces the first NOP of this trap's handler, so the second step executes the RTE.
    mem.code(handler(m68k::vector::trap_base + 5), {0x4E73});  // rte
    set(reg::usp, usp_top);
    set(reg::sr, 0x0013);
    step();
    EXPECT_EQ(get(reg::sp), ssp_top - 6);
    EXPECT_EQ(get(reg::usp), usp_top);
    step();
    EXPECT_EQ(get(reg::pc), code_at + 2);
    EXPECT_EQ(get(reg::sr), 0x0013u);
    // With S clear again, sp reads the user stack pointer; ssp back at ssp_top shows that RTE
    // popped all 6 bytes.
    EXPECT_EQ(get(reg::sp), usp_top);
    EXPECT_EQ(get(reg::ssp), ssp_top);
}

}  // namespace
}  // namespace m68k_test
