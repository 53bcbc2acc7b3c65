/*
 * Runs small hand-assembled programs on an MB86233 core and checks registers, status, cycle counts
 * and bus traffic against worked-out values. A typical case builds a fresh machine, whose
 * constructor resets the core, loads encoded words, sets core fields directly, calls run() with a
 * cycle budget and inspects what changed. Programs mostly end in a jump to themselves, so spare
 * cycles do no harm. The bus log makes the order of accesses visible, and the FIFO at one data
 * address is how a test provokes a stall and later releases it.
 */
#include "core/mb86233/mb86233.h"

#include "dsp_asm.h"
#include "dsp_test_bus.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

namespace {

using namespace dsp;

constexpr uint32_t fb(float v) { return std::bit_cast<uint32_t>(v); }

constexpr uint32_t Z = mb86233::status_z;
constexpr uint32_t N = mb86233::status_n;
constexpr uint16_t HALT_AT = 0x3F;  // programs that need no more end in a jump to self here

// Programs are loaded at 0 and end by jumping to themselves; run() is then
// given exactly the cycles the test wants to see used.
void load_with_halt(machine& m, std::initializer_list<uint32_t> words)
{
    // With one word the halt lands at address 1 and jumps to 1, so a pc of 1 after run(1) means
    // the word ran and fell through. Each pass of the halt costs a cycle.
    m.bus.load(0, words);
    m.bus.program[words.size()] = jmp(uint32_t(words.size()));
}

// ---------------------------------------------------------------- reset

TEST(Reset, SnapshotHoldsResetValuesAndKeepsBudgetAndInputs)
{
    // Fields are first set to values other than the reset ones, so a field that reset() skipped
    // would show in the comparison. Budget and inputs are set too, but the expected state repeats
    // them because reset() must leave both alone.
    machine m;
    m.core.a = 5;
    m.core.pc = 0x123;
    m.core.call_stack = {1, 2, 3, 4};
    m.core.vsm = 3;
    m.core.mode = 6;
    m.core.stalled = true;
    m.core.budget = 77;
    m.core.inputs = {1, 0, 1, 0};
    m.core.reset();

    // Fields not named below are expected at the defaults of mb86233_state. The mask of 7 goes
    // with a vsm of 0, as (8 << 0) - 1.
    mb86233_state want{};
    want.status = 0xF8000003;
    want.vsm_mask = 7;
    want.mode = 1;
    want.repeat = 1;
    want.reg34 = 1;
    want.c0 = want.c1 = 1;
    want.budget = 77;
    want.inputs = {1, 0, 1, 0};
    mb86233_state got;
    m.core.get_state(got);
    EXPECT_EQ(want, got);
}

TEST(Reset, CountersReadOneAndCounterLoopBranchIsNotTaken)
{
    machine m;
    m.bus.load(0, {out_reg(C0, direct(1)), out_reg(C1, direct(2)), jmp(10, C0_RUNNING), out_reg(R34, direct(3)), jmp(4)});
    m.bus.load(10, {out_reg(R34, direct(4)), jmp(11)});
    m.core.run(6);
    EXPECT_EQ(1u, m.bus.io[1]);
    EXPECT_EQ(1u, m.bus.io[2]);
    EXPECT_EQ(1u, m.bus.io[3]) << "fell through the branch with reg34 = 1";
    EXPECT_EQ(0u, m.bus.io[4]) << "took the branch";
}

// ---------------------------------------------------------------- ALU

constexpr int flags_unchanged = -1;
// Z and N start set so that an operation that clears them differs from one that leaves the status
// alone.
constexpr uint32_t status_before = 0xF80008AB;  // Z, N and bits 5, 7, 11 all set

struct alu_case {
    const char* name;
    uint32_t op;
    uint32_t a, b, d, p;
    uint8_t shift;
    uint32_t want_d, want_p;
    int flags;  // the Z/N bits expected, or flags_unchanged
    // What run(1) returns. It is 2 for floating-point arithmetic, because an instruction that has
    // started also finishes, even past a budget of 1.
    int cycles;
};

// Apart from A+B and B-A, two-operand operations take D on the left and A on the right, so divide
// gives 1.0 / 4.0 = 0.25 and integer sub gives 0 - 1 = 0xFFFFFFFF. The combined operations read
// the old P before the product replaces it: with D = 2, P = 1, A = 4 and B = 2, D becomes 3 and P
// becomes 8. Where P takes no part it holds 0x11, a marker that must survive. A shift of 36 acts
// as 36 - 32 = 4.
const alu_case alu_cases[] = {
    {"and", AND, 0x0FF0FF00, 0, 0xF0F01234, 0x11, 0, 0x00F01200, 0x11, 0, 1},
    {"and to zero sets Z", AND, 0x0F, 0, 0xF0, 0x11, 0, 0, 0x11, Z, 1},
    {"or into bit 31 sets N", OR, 1, 0, 0x80000000, 0x11, 0, 0x80000001, 0x11, N, 1},
    {"xor of equal words", XOR, 0x1234, 0, 0x1234, 0x11, 0, 0, 0x11, Z, 1},
    {"not", NOT, 0, 0, 0, 0x11, 0, 0xFFFFFFFF, 0x11, N, 1},
    {"float compare sets flags only", FCMP, fb(2.0f), 0, fb(1.0f), 0x11, 0, fb(1.0f), 0x11, N, 2},
    {"float compare of equals", FCMP, fb(2.0f), 0, fb(2.0f), 0x11, 0, fb(2.0f), 0x11, Z, 2},
    {"float add", FADD, fb(2.25f), 0, fb(1.5f), 0x11, 0, fb(3.75f), 0x11, 0, 2},
    {"float add to zero", FADD, fb(-1.0f), 0, fb(1.0f), 0x11, 0, 0, 0x11, Z, 2},
    {"float sub", FSUB, fb(3.0f), 0, fb(1.0f), 0x11, 0, fb(-2.0f), 0x11, N, 2},
    {"float sub to -0 counts as zero", FSUB, 0, 0, 0x80000000, 0x11, 0, 0x80000000, 0x11, Z, 2},
    {"multiply goes to P and keeps flags", FMUL, fb(-0.5f), fb(3.0f), 7, 0x11, 0, 7, fb(-1.5f), flags_unchanged, 2},
    {"P+D with BxA", FADD_PD_MUL, fb(4.0f), fb(2.0f), fb(2.0f), fb(1.0f), 0, fb(3.0f), fb(8.0f), 0, 2},
    {"D-P with BxA", FSUB_DP_MUL, fb(4.0f), fb(-2.0f), fb(1.0f), fb(4.0f), 0, fb(-3.0f), fb(-8.0f), N, 2},
    {"abs", FABS, 0, 0, fb(-2.5f), 0x11, 0, fb(2.5f), 0x11, 0, 2},
    {"abs of -0", FABS, 0, 0, 0x80000000, 0x11, 0, 0, 0x11, Z, 2},
    {"P+D", FADD_PD, 0, 0, fb(0.5f), fb(0.25f), 0, fb(0.75f), fb(0.25f), 0, 2},
    {"D=P with BxA, flags of P", MOVP_MUL, fb(3.0f), fb(5.0f), 9, fb(-1.0f), 0, fb(-1.0f), fb(15.0f), N, 2},
    {"int to float", ITOF, 0, 0, uint32_t(-7), 0x11, 0, fb(-7.0f), 0x11, N, 1},
    {"int to float of 0", ITOF, 0, 0, 0, 0x11, 0, 0, 0x11, Z, 1},
    {"float to int", FTOI, 0, 0, fb(-3.75f), 0x11, 0, uint32_t(-4), 0x11, N, 1},
    {"divide", FDIV, fb(4.0f), 0, fb(1.0f), 0x11, 0, fb(0.25f), 0x11, 0, 2},
    {"negate +0 stays +0", FNEG, 0, 0, 0, 0x11, 0, 0, 0x11, Z, 2},
    {"negate -0 gives +0", FNEG, 0, 0, 0x80000000, 0x11, 0, 0, 0x11, Z, 2},
    {"negate 1", FNEG, 0, 0, fb(1.0f), 0x11, 0, fb(-1.0f), 0x11, N, 2},
    {"A+B", FADD_AB, fb(1.0f), fb(2.0f), 5, 0x11, 0, fb(3.0f), 0x11, 0, 2},
    {"B-A", FSUB_BA, fb(1.0f), fb(2.0f), 5, 0x11, 0, fb(1.0f), 0x11, 0, 2},
    {"logical shift right", SHR, 0, 0, 0x80000000, 0x11, 4, 0x08000000, 0x11, 0, 1},
    {"shift count is taken mod 32", SHR, 0, 0, 0x80000000, 0x11, 36, 0x08000000, 0x11, 0, 1},
    {"shift left", SHL, 0, 0, 1, 0x11, 31, 0x80000000, 0x11, N, 1},
    {"shift left (op 25)", SHL2, 0, 0, 3, 0x11, 1, 6, 0x11, 0, 1},
    {"arithmetic shift right", SAR, 0, 0, 0x80000000, 0x11, 4, 0xF8000000, 0x11, N, 1},
    {"integer add wraps to zero", IADD, 1, 0, 0xFFFFFFFF, 0x11, 0, 0, 0x11, Z, 1},
    {"integer sub", ISUB, 1, 0, 0, 0x11, 0, 0xFFFFFFFF, 0x11, N, 1},
    {"op 0 does nothing", NOP, 1, 2, 3, 0x11, 0, 3, 0x11, flags_unchanged, 1},
    {"op 18 unhandled", 18, 1, 2, 3, 0x11, 0, 3, 0x11, flags_unchanged, 1},
    {"op 21 unhandled", 21, 1, 2, 3, 0x11, 0, 3, 0x11, flags_unchanged, 1},
    {"op 28 unhandled", 28, 1, 2, 3, 0x11, 0, 3, 0x11, flags_unchanged, 1},
    {"op 31 unhandled", 31, 1, 2, 3, 0x11, 0, 3, 0x11, flags_unchanged, 1},
};

TEST(Alu, ResultsFlagsAndCycles)
{
    for (const auto& c : alu_cases) {
        SCOPED_TRACE(c.name);
        machine m;
        load_with_halt(m, {alu_only(c.op)});
        m.core.a = c.a;
        m.core.b = c.b;
        m.core.d = c.d;
        m.core.p = c.p;
        m.core.shift = c.shift;
        m.core.status = status_before;
        EXPECT_EQ(c.cycles, m.core.run(1));
        EXPECT_EQ(c.want_d, m.core.d);
        EXPECT_EQ(c.want_p, m.core.p);
        EXPECT_EQ(c.a, m.core.a);
        EXPECT_EQ(c.b, m.core.b);
        // The expected word drops the status_alu_mask bits from status_before and puts in the
        // row's Z or N. Rows marked flags_unchanged expect the whole word back.
        const uint32_t want_status =
            c.flags == flags_unchanged ? status_before : (status_before & ~mb86233::status_alu_mask) | uint32_t(c.flags);
        EXPECT_EQ(want_status, m.core.status);
        EXPECT_EQ(1, m.core.pc);
    }
}

// Float to integer (op 15) under each rounding index; nearest is half away
// from zero, unlike the host's ties-to-even.
TEST(Alu, FloatToIntegerFollowsTheRoundingIndex)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Index 0 rounds to nearest, 1 up, 2 down and 3 toward zero, so -2.5 gives -3, -2, -3 and -2.
    // NaN and values outside the int32 range give INT32_MIN under each index; -2^31 is itself in
    // range and gives the same word exactly.
    const struct {
        float value;
        int32_t want[4];  // by rounding index 0-3
    } cases[] = {
        {2.5f, {3, 3, 2, 2}},
        {-2.5f, {-3, -2, -3, -2}},
        {0.5f, {1, 1, 0, 0}},
        {-0.5f, {-1, 0, -1, 0}},
        {1.5f, {2, 2, 1, 1}},
        {7.0f, {7, 7, 7, 7}},
        {-2147483648.0f, {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN}},
        {3.0e9f, {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN}},
        {nan, {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN}},
    };
    for (const auto& c : cases) {
        for (uint32_t index = 0; index < 4; ++index) {
            SCOPED_TRACE(testing::Message() << c.value << " index " << index);
            machine m;
            load_with_halt(m, {rounding(index), alu_only(FTOI)});
            m.core.d = fb(c.value);
            EXPECT_EQ(2, m.core.run(2));
            EXPECT_EQ(uint32_t(c.want[index]), m.core.d);
            EXPECT_EQ(index << 1, m.core.mode);
        }
    }
}

// 1 + 2^-25 lies below the halfway point between 1 and the next float, so
// only rounding away from 1 in the right direction moves the result.
TEST(Alu, FloatArithmeticRoundsInTheProgramsMode)
{
    const uint32_t tiny = 0x33000000;  // 2^-25
    // Index 1 lifts 1.0 to 0x3F800001 and index 2 lowers -1.0 to 0xBF800001; nearest and toward
    // zero drop the small addend for both signs.
    const struct {
        uint32_t index;
        float d;
        uint32_t want;
    } cases[] = {
        {0, 1.0f, fb(1.0f)},   {1, 1.0f, 0x3F800001},  {2, 1.0f, fb(1.0f)},   {3, 1.0f, fb(1.0f)},
        {0, -1.0f, fb(-1.0f)}, {1, -1.0f, fb(-1.0f)},  {2, -1.0f, 0xBF800001}, {3, -1.0f, fb(-1.0f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " d " << c.d);
        const uint32_t a = c.d < 0 ? tiny | 0x80000000 : tiny;

        machine by_instruction;
        load_with_halt(by_instruction, {rounding(c.index), alu_only(FADD)});
        by_instruction.core.d = fb(c.d);
        by_instruction.core.a = a;
        by_instruction.core.run(3);
        EXPECT_EQ(c.want, by_instruction.core.d) << "mode set by the program";

        // The mode register alone selects the rounding when a run starts.
        machine by_register;
        load_with_halt(by_register, {alu_only(FADD)});
        by_register.core.mode = uint16_t(c.index << 1);
        by_register.core.d = fb(c.d);
        by_register.core.a = a;
        by_register.core.run(2);
        EXPECT_EQ(c.want, by_register.core.d) << "mode register at run start";
    }
}

// The core rounds by the program's mode while it runs, and the host's mode must again be the
// caller's once run() returns. All sixteen pairs of caller mode and program index are tried, each
// with a run that ends in a stall and one that ends on its budget.
TEST(Rounding, CallersModeSurvivesEveryRun)
{
    const int host_modes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
    const int caller_saved = std::fegetround();
    for (int caller : host_modes) {
        for (uint32_t index = 0; index < 4; ++index) {
            SCOPED_TRACE(testing::Message() << "caller " << caller << " program index " << index);
            machine m;
            // A direct address reaches 0x7F at most, so the FIFO moves down from 256 to 0x40 for
            // the load that ends the program.
            m.bus.fifo_address = 0x40;
            // Switch twice inside the run, then stall on the empty FIFO.
            m.bus.load(0, {rounding(index), alu_only(FADD), rounding((index + 1) & 3), load_reg(A, direct(0x40))});
            // 1.0 plus 2^-25 moves to 0x3F800001 under index 1 alone, and the add sits between the
            // two mode writes. D therefore shows the first index at work, while the stall comes
            // with a different program mode in force.
            m.core.d = fb(1.0f);
            m.core.a = 0x33000000;
            ASSERT_EQ(0, std::fesetround(caller));
            m.core.run(100);
            EXPECT_TRUE(m.core.stalled);
            EXPECT_EQ(caller, std::fegetround()) << "after a stalled run";
            EXPECT_EQ(index == 1 ? 0x3F800001u : fb(1.0f), m.core.d) << "the program's mode applied inside";

            // A run that ends on its budget puts the mode back too.
            machine n;
            load_with_halt(n, {rounding(index)});
            ASSERT_EQ(0, std::fesetround(caller));
            n.core.run(10);
            EXPECT_EQ(caller, std::fegetround()) << "after a run out of budget";
        }
    }
    // Later tests in this process get back the mode that was in force before this one.
    std::fesetround(caller_saved);
}

TEST(Alu, ControlTypeCommitsOnlyIntegerResults)
{
    // In this type FADD leaves D and the flags alone and is charged one cycle. The integer add
    // works on raw patterns: 0x3F800000 + 0x40000000 = 0x7F800000, nonzero with bit 31 clear, so
    // neither flag is set. In sub-op 0 the low bits select what to clear, 0x04 for A, 0x08 for B
    // and 0x10 for D. The last subtraction gives 0xFF800000 because it takes D and A as they were
    // before the clear.
    const struct {
        const char* name;
        uint32_t word;
        uint32_t want_a, want_b, want_d, want_status;
    } cases[] = {
        {"float op has no effect", ctl(FADD, 1), fb(2.0f), 9, fb(1.0f), status_before},
        {"integer op updates D and flags", ctl(IADD, 1), fb(2.0f), 9, fb(1.0f) + fb(2.0f),
         status_before & ~mb86233::status_alu_mask},
        {"clear A", ctl(NOP, 0, 0x04), 0, 9, fb(1.0f), status_before},
        {"clear B", ctl(NOP, 0, 0x08), fb(2.0f), 0, fb(1.0f), status_before},
        {"clear all three", ctl(NOP, 0, 0x1C), 0, 0, 0, status_before},
        {"integer result lands after the clear", ctl(ISUB, 0, 0x1C), 0, 0, fb(1.0f) - fb(2.0f),
         (status_before & ~mb86233::status_alu_mask) | N},
        {"sub-op 3 does nothing", ctl(NOP, 3), fb(2.0f), 9, fb(1.0f), status_before},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        machine m;
        load_with_halt(m, {c.word});
        m.core.a = fb(2.0f);
        m.core.b = 9;
        m.core.d = fb(1.0f);
        m.core.status = status_before;
        EXPECT_EQ(1, m.core.run(1));
        EXPECT_EQ(c.want_a, m.core.a);
        EXPECT_EQ(c.want_b, m.core.b);
        EXPECT_EQ(c.want_d, m.core.d);
        EXPECT_EQ(c.want_status, m.core.status);
    }
}

// ---------------------------------------------------------------- register conflicts inside one instruction

struct conflict_case {
    const char* name;
    uint32_t word;
    uint32_t a, b, d, p;
    uint8_t shift;
    uint32_t want_a, want_b, want_d, want_p;
    uint8_t want_shift;
    // Address and value of the one data write expected; empty means the word must write no data
    // memory.
    std::optional<std::pair<uint16_t, uint32_t>> want_data_write;
};

// The rows pin one order: sources and ALU operands are read first, an integer result lands next,
// then the moved value, and a floating-point result last. With D = 7 and A = 1, an integer add
// beside a move of 0x55 into D leaves 0x55, whereas with D = 1.0 and A = 2.0 a float add beside
// the same move leaves 3.0.
TEST(Conflicts, AluSeesRegistersAsTheyWereAndCommitsInOrder)
{
    const conflict_case cases[] = {
        {"lab: the ALU adds the old A while A loads", lab(IADD, 3, direct(2), direct(1)), 5, 6, 10, 0, 0, 100, 200, 15,
         0, 0, {}},
        {"lab: A+B uses the old pair", lab(FADD_AB, 3, direct(2), direct(1)), fb(1.0f), fb(2.0f), 0, 0, 0, 100, 200,
         fb(3.0f), 0, 0, {}},
        {"a stored D is D before the integer result", store_reg(D, direct(3), IADD), 1, 0, 7, 0, 0, 1, 0, 8, 0, 0,
         std::pair<uint16_t, uint32_t>{3, 7}},
        {"a move into D beats an integer result", load_reg(D, direct(3), IADD), 1, 0, 7, 0, 0, 1, 0, 0x55, 0, 0, {}},
        {"a floating-point result beats a move into D", load_reg(D, direct(3), FADD), fb(2.0f), 0, fb(1.0f), 0, 0,
         fb(2.0f), 0, fb(3.0f), 0, 0, {}},
        {"a move into A comes after the ALU took the old A", load_reg(A, direct(3), IADD), 1, 0, 7, 0, 0, 0x55, 0, 8, 0,
         0, {}},
        {"a register copy reads D before the integer result", copy_reg(A, D, IADD), 1, 0, 7, 0, 0, 7, 0, 8, 0, 0, {}},
        {"a floating-point P result beats a move into P", load_reg(P, direct(3), FADD_PD_MUL), fb(2.0f), fb(3.0f),
         fb(1.0f), fb(1.0f), 0, fb(2.0f), fb(3.0f), fb(2.0f), fb(6.0f), 0, {}},
        {"a shift count moved in is not the ALU's", load_reg(SHIFT, direct(3), SHR), 0, 0, 8, 0, 1, 0, 0, 4, 0, 0x55,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        machine m;
        load_with_halt(m, {c.word});
        // The r1 field of the type 0 rows reads bank 0 and r2 reads bank 1, which starts 512 words
        // up, so A receives 100 and B receives 200.
        m.bus.data[1] = 100;
        m.bus.data[512 + 2] = 200;
        m.bus.data[3] = 0x55;
        m.core.a = c.a;
        m.core.b = c.b;
        m.core.d = c.d;
        m.core.p = c.p;
        m.core.shift = c.shift;
        m.core.run(1);
        EXPECT_EQ(c.want_a, m.core.a);
        EXPECT_EQ(c.want_b, m.core.b);
        EXPECT_EQ(c.want_d, m.core.d);
        EXPECT_EQ(c.want_p, m.core.p);
        EXPECT_EQ(c.want_shift, m.core.shift);
        const auto writes = m.bus.writes_to(bus_access::data);
        if (c.want_data_write) {
            ASSERT_EQ(1u, writes.size());
            EXPECT_EQ(c.want_data_write->first, writes[0].address);
            EXPECT_EQ(c.want_data_write->second, writes[0].value);
        } else {
            EXPECT_TRUE(writes.empty());
        }
    }
}

// ---------------------------------------------------------------- address units

struct unit_case {
    const char* name;
    uint32_t r;
    uint16_t base, index, increment;
    uint8_t vsm;
    uint16_t want_address, want_index;
};

// Addresses use the index from before its update: based then x += i goes to 100 + 7 + 3 = 110 and
// leaves 7 + 5 = 12. A vsm of 1 gives a mask of 15, so index 0x1D addresses 13, or 113 with the
// base. The mask applies to the address alone, and the index steps on to 0x1E. A step of -16 from
// 7 wraps to 0xFFF7.
const unit_case unit_cases[] = {
    {"direct", direct(5), 100, 7, 3, 0, 5, 7},
    {"direct top", direct(0x7F), 100, 7, 3, 0, 0x7F, 7},
    {"based", based(3), 100, 7, 3, 0, 110, 7},
    {"based then x += i", based_inc(3), 100, 7, 5, 0, 110, 12},
    {"b + x then x += 2", stepped(0, 2), 100, 7, 5, 0, 107, 9},
    {"b + x then x -= 1", stepped(0, -1), 100, 7, 5, 0, 107, 6},
    {"x then x -= 16", stepped(1, -16), 100, 7, 5, 0, 7, 0xFFF7},
    {"modulo 16 plus base", stepped(2, 1), 100, 0x1D, 5, 1, 113, 0x1E},
    {"modulo 16", stepped(3, 1), 100, 0x1D, 5, 1, 13, 0x1E},
    {"modulo 1024", stepped(3, 15), 0, 0x7FFF, 5, 7, 0x3FF, 0x800E},
    {"address arithmetic wraps at 16 bits", based(0x7F), 0xFFFF, 1, 0, 0, 0x7F, 1},
};

// Unit 0 drives r1 (here the source of a bank 0 -> bank 1 move), unit 1 drives
// r2 (the destination of a bank 1 -> bank 0 move).
TEST(AddressUnits, AddressAndIndexUpdateForEachForm)
{
    // Both directions place the tested side in bank 0, so the expected address needs no 512 added
    // and one table serves both units.
    for (int unit = 0; unit < 2; ++unit) {
        for (const auto& c : unit_cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", unit " << unit);
            machine m;
            load_with_halt(m, {unit == 0 ? ldmov(NOP, 3, direct(0), c.r) : ldmov(NOP, 4, c.r, direct(0))});
            // The other unit's registers hold values that would show if used.
            m.core.b0 = m.core.b1 = 0x4000;
            m.core.x0 = m.core.x1 = 0x0100;
            m.core.i0 = m.core.i1 = 0x0011;
            (unit ? m.core.b1 : m.core.b0) = c.base;
            (unit ? m.core.x1 : m.core.x0) = c.index;
            (unit ? m.core.i1 : m.core.i0) = c.increment;
            m.core.vsm = c.vsm;
            // Setting vsm directly does not derive the mask as a write to the VSM register does,
            // so the test fills in (8 << vsm) - 1 itself.
            m.core.vsm_mask = uint16_t((8u << c.vsm) - 1);
            m.core.run(1);
            ASSERT_EQ(2u, m.bus.log.size());
            // A move logs its read before its write, which makes entry 0 the r1 side and entry 1
            // the r2 side.
            const bus_access& used = unit == 0 ? m.bus.log[0] : m.bus.log[1];
            EXPECT_EQ(unit == 0 ? false : true, used.write);
            EXPECT_EQ(c.want_address, used.address);
            EXPECT_EQ(c.want_index, unit ? m.core.x1 : m.core.x0);
            EXPECT_EQ(0x0100, unit ? m.core.x0 : m.core.x1) << "other unit untouched";
        }
    }
}

// ---------------------------------------------------------------- moves

TEST(Moves, EachMoveReachesItsSpacesThroughItsUnits)
{
    // Distinct bases show which unit each side used: unit 0 -> 0x100 + n,
    // unit 1 -> 0x200 + n, and bank 1 adds 512.
    const struct {
        const char* name;
        uint32_t word;
        std::optional<bus_access> want_write;
        std::optional<uint32_t> want_a;
    } cases[] = {
        {"s0 port = bank 0", ldmov(NOP, 0, based(5), based(6)), bus_access{bus_access::io, true, 0x205, 0xDA000106}, {}},
        {"s1 port = bank 0", ldmov(NOP, 1, based(5), based(6)), bus_access{bus_access::io, true, 0x205, 0xDA000106}, {}},
        {"s2 bank 0 = port", ldmov(NOP, 2, based(5), based(6)), bus_access{bus_access::data, true, 0x205, 0x10000106}, {}},
        {"s3 bank 1 = bank 0", ldmov(NOP, 3, based(5), based(6)), bus_access{bus_access::data, true, 0x405, 0xDA000106}, {}},
        {"s4 bank 0 = bank 1", ldmov(NOP, 4, based(5), based(6)), bus_access{bus_access::data, true, 0x205, 0xDA000306}, {}},
        {"s5 bank 0 = program", ldmov(NOP, 5, based(5), based(6)), bus_access{bus_access::data, true, 0x205, 0xC0DE0106}, {}},
        {"s7/0 bank 0 = register", store_reg(B, based(5)), bus_access{bus_access::data, true, 0x205, 0xBBBB0000}, {}},
        {"s7/1 port = register", out_reg(B, based(5)), bus_access{bus_access::io, true, 0x205, 0xBBBB0000}, {}},
        {"s7/2 register = bank 1", regmove(NOP, 2, A, based(6)), {}, 0xDA000406},
        {"s7/3 register = bank 0", regmove(NOP, 3, A, based(6)), {}, 0xDA000206},
        {"s7/4 register = port", regmove(NOP, 4, A, based(6)), {}, 0x10000206},
        {"s7/5 register = program", regmove(NOP, 5, A, based(6)), {}, 0xC0DE0106},
        {"s7/6 register = register", copy_reg(A, B), {}, 0xBBBB0000},
        {"s6 does nothing", ldmov(NOP, 6, based(5), based(6)), {}, 0xAAAA0000},
        {"s7/7 does nothing", regmove(NOP, 7, A, based(6)), {}, 0xAAAA0000},
    };
    // Register moves carry their address in r1, yet those that touch data or ports send it through
    // unit 1: based(6) reaches 0x206 in bank 0 and the ports, and 0x406 in bank 1. The program
    // read goes through unit 0 and lands on 0x106.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        machine m;
        load_with_halt(m, {c.word});
        // Each word holds its own address under a tag for its space, so a moved value tells where
        // it came from: 0xDA000306 is data address 0x306, offset 0x106 in bank 1.
        for (uint32_t i = 0; i < 0x1000; ++i) {
            m.bus.data[i] = 0xDA000000 | i;
            m.bus.io[i] = 0x10000000 | i;
        }
        m.bus.program[0x106] = 0xC0DE0106;
        // Offsets 5 and 6 keep clear of data address 0x100, where the bus has its FIFO by default;
        // a read there would stall the move.
        m.core.b0 = 0x100;
        m.core.b1 = 0x200;
        m.core.a = 0xAAAA0000;
        m.core.b = 0xBBBB0000;
        m.core.run(1);
        std::vector<bus_access> writes;
        for (const auto& a : m.bus.log)
            if (a.write)
                writes.push_back(a);
        if (c.want_write) {
            ASSERT_EQ(1u, writes.size());
            EXPECT_EQ(*c.want_write, writes[0]);
        } else {
            EXPECT_TRUE(writes.empty());
        }
        // Rows without an expected A check that it still holds the 0xAAAA0000 it started with.
        EXPECT_EQ(c.want_a.value_or(0xAAAA0000), m.core.a);
    }
}

// ---------------------------------------------------------------- immediates and registers

TEST(Registers, ImmediatesSignExtendAndKeepPsTopByte)
{
    // Bit 23 is extended upward, so 0x800000 becomes 0xFF800000 while 0x7FFFFF stays positive. P
    // is the exception: its top byte 0x12 stays and the 24 new bits go below it.
    const struct {
        const char* name;
        uint32_t word;
        uint32_t mb86233::*field;
        uint32_t want;
    } cases[] = {
        {"A from type 14", imm(1, 0x800000), &mb86233::a, 0xFF800000},
        {"B from type 14", imm(2, 0x7FFFFF), &mb86233::b, 0x007FFFFF},
        {"D from type 14", imm(3, 0x123456), &mb86233::d, 0x00123456},
        {"P keeps its top byte", imm(0, 0xABCDEF), &mb86233::p, 0x12ABCDEF},
        {"A from a register write", ldi(A, 0x800001), &mb86233::a, 0xFF800001},
        {"D from a register write", ldi(D, 0x000002), &mb86233::d, 0x00000002},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        machine m;
        load_with_halt(m, {c.word});
        m.core.p = 0x12345678;
        m.core.run(1);
        EXPECT_EQ(c.want, m.core.*(c.field));
    }
}

TEST(Registers, FloatFieldViewsRead)
{
    // The mantissa view puts the sign at bit 23 and copies it through bit 31: -pi, 0xC0490FDB,
    // reads 0x490FDB with 0xFF800000 over it, which is 0xFFC90FDB. The exponent view gives the
    // eight exponent bits without the sign, 0x80 for the same word.
    const struct {
        const char* name;
        uint32_t reg;
        uint32_t value;
        uint32_t want;
    } cases[] = {
        {"mantissa of -1.0", A_MANT, fb(-1.0f), 0xFF800000},
        {"mantissa of 1.0", A_MANT, fb(1.0f), 0x00000000},
        {"exponent of 1.0", A_EXP, fb(1.0f), 0x7F},
        {"mantissa of pi", B_MANT, 0x40490FDB, 0x00490FDB},
        {"mantissa of -pi", D_MANT, 0xC0490FDB, 0xFFC90FDB},
        {"exponent of -pi", P_EXP, 0xC0490FDB, 0x80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        machine m;
        load_with_halt(m, {out_reg(c.reg, direct(1))});
        m.core.a = m.core.b = m.core.d = m.core.p = c.value;
        m.core.run(1);
        EXPECT_EQ(c.want, m.bus.io[1]);
    }
}

TEST(Registers, FloatFieldViewsWrite)
{
    // Moves from memory show which source bits reach the field; data[5]
    // holds the value moved.
    const struct {
        const char* name;
        uint32_t word;
        // An immediate is sign-extended from bit 23, so its bits 23 and 31 agree. The memory rows
        // supply words in which they differ.
        uint32_t data5;
        uint32_t mb86233::*field;
        // A write to one view leaves the rest of the word alone. Writing mantissa 1 to -2.0 keeps
        // exponent 0x80 but takes the sign from bit 23, here 0, giving 0x40000001. Writing
        // exponent 0x7E to -1.0 keeps the sign and gives -0.5.
        uint32_t before, want;
    } cases[] = {
        {"exponent 0x80 makes 1.0 into 2.0", ldi(A_EXP, 0x80), 0, &mb86233::a, fb(1.0f), fb(2.0f)},
        {"exponent keeps only 8 bits", ldi(P_EXP, 0x1FF), 0, &mb86233::p, fb(1.0f), 0x7F800000},
        {"mantissa bit 23 becomes the sign", ldi(A_MANT, 0xC00000), 0, &mb86233::a, fb(1.0f), fb(-1.5f)},
        {"mantissa of a negative value", ldi(D_MANT, 0x000001), 0, &mb86233::d, fb(-2.0f), 0x40000001},
        {"B mantissa", ldi(B_MANT, 0x400000), 0, &mb86233::b, fb(-1.0f), fb(1.5f)},
        {"B exponent", ldi(B_EXP, 0x7E), 0, &mb86233::b, fb(-1.0f), fb(-0.5f)},
        {"sign comes from bit 23, not bit 31", load_reg(A_MANT, direct(5)), 0x00C00000, &mb86233::a, fb(1.0f),
         fb(-1.5f)},
        {"bit 31 of the value is dropped", load_reg(A_MANT, direct(5)), 0x80400000, &mb86233::a, fb(1.0f), fb(1.5f)},
        {"exponent from the low byte only", load_reg(D_EXP, direct(5)), 0x12345680, &mb86233::d, fb(1.0f),
         fb(2.0f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        machine m;
        load_with_halt(m, {c.word});
        m.bus.data[5] = c.data5;
        m.core.*(c.field) = c.before;
        m.core.run(1);
        EXPECT_EQ(c.want, m.core.*(c.field));
    }
}

TEST(Registers, WritesReadBackAtTheirWidths)
{
    const struct {
        uint32_t reg;
        // Bits above a register's width are dropped: B0 keeps 16 bits and turns 0x12345 into
        // 0x2345, and C0 and SHIFT keep 8. A shows the immediate's sign extension instead.
        uint32_t written, read;
    } cases[] = {
        {B0, 0x12345, 0x2345}, {B1, 0xFFFFFF, 0xFFFF}, {X0, 0x00FF, 0x00FF}, {X1, 0x8001, 0x8001},
        {C0, 0x1FF, 0xFF},     {C1, 0x07, 0x07},       {SHIFT, 0x123, 0x23}, {R34, 0x1AB, 0xAB},
        {A, 0x800000, 0xFF800000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "register " << std::hex << c.reg);
        machine m;
        load_with_halt(m, {ldi(c.reg, c.written), out_reg(c.reg, direct(1))});
        m.core.run(2);
        EXPECT_EQ(c.read, m.bus.io[1]);
    }
}

TEST(Registers, WriteOnlyRegistersAndCounterStatusBits)
{
    machine m;
    load_with_halt(m, {ldi(I0, 0x1234), ldi(I1, 0x5678), ldi(R08, 0x9ABC), ldi(MASK, 0xDEF0), ldi(VSM, 0x0A),
                       ldi(C0, 3), ldi(C1, 1), ldi(R0F, 5)});
    m.core.run(8);
    EXPECT_EQ(0x1234, m.core.i0);
    EXPECT_EQ(0x5678, m.core.i1);
    EXPECT_EQ(0x9ABC, m.core.reg08);
    EXPECT_EQ(0xDEF0, m.core.mask);
    // The written 0x0A lands as 2, and the same write derives the mask (8 << 2) - 1 = 31.
    EXPECT_EQ(2, m.core.vsm);
    EXPECT_EQ(31, m.core.vsm_mask);
    EXPECT_EQ(0u, m.core.status & mb86233::status_c0_at_1) << "c0 = 3 is not at 1";
    EXPECT_NE(0u, m.core.status & mb86233::status_c1_at_1) << "c1 = 1 is at 1";

    machine n;
    load_with_halt(n, {ldi(C1, 2), ldi(C0, 1)});
    // Cleared so that the bits seen at the end come from the two counter writes. Writing 2 to c1
    // must leave its bit off and 1 to c0 must set its own; comparing the whole word shows that
    // nothing else was set.
    n.core.status = 0;
    n.core.run(2);
    EXPECT_EQ(mb86233::status_c0_at_1, n.core.status);
}

TEST(Registers, ExternalRegistersGoToTheBusAndUnknownOnesReadZero)
{
    machine m;
    m.bus.ext[3] = 0xCAFE;
    load_with_halt(m, {ldi(EXT0 + 5, 7), out_reg(EXT0 + 3, direct(1)), ldi(0x3F, 1), out_reg(0x3F, direct(2))});
    // Preset to ones, so a 0 at the end proves that the unknown register read as zero and the
    // store took place.
    m.bus.io[2] = 0xFFFF;
    m.core.run(4);
    EXPECT_EQ(7u, m.bus.ext[5]);
    EXPECT_EQ(0xCAFEu, m.bus.io[1]);
    EXPECT_EQ(0u, m.bus.io[2]);
}

// ---------------------------------------------------------------- branches

TEST(Branches, ConditionsPlainAndInverted)
{
    const struct {
        const char* name;
        uint32_t cond;
        uint32_t status;
        std::array<uint8_t, 4> inputs;
        // Outcome before inversion. The inverted run expects the opposite, so an unknown
        // condition, which is false, does jump once inverted.
        bool taken;
    } cases[] = {
        {"zero with Z", ZERO, Z, {}, true},
        {"zero without Z", ZERO, N, {}, false},
        {"not negative without N", NOT_NEG, Z, {}, true},
        {"not negative with N", NOT_NEG, N, {}, false},
        {"zero or negative with Z", ZERO_OR_NEG, Z, {}, true},
        {"zero or negative with N", ZERO_OR_NEG, N, {}, true},
        {"zero or negative with neither", ZERO_OR_NEG, 0, {}, false},
        {"input 0", IN0, 0, {1, 0, 0, 0}, true},
        {"input 1", IN1, 0, {0, 1, 0, 0}, true},
        {"input 2", IN2, 0, {0, 0, 1, 0}, true},
        {"input 3", IN3, 0, {0, 0, 0, 1}, true},
        {"input 1 low while the others are high", IN1, 0, {1, 0, 1, 1}, false},
        {"c0 running", C0_RUNNING, 0, {}, true},
        {"c0 at 1", C0_RUNNING, mb86233::status_c0_at_1, {}, false},
        {"c1 running", C1_RUNNING, mb86233::status_c0_at_1, {}, true},
        {"c1 at 1", C1_RUNNING, mb86233::status_c1_at_1, {}, false},
        {"always", ALWAYS, 0, {}, true},
        {"unknown condition is false", 0x05, Z | N, {1, 1, 1, 1}, false},
    };
    for (const auto& c : cases) {
        for (bool invert : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (invert ? ", inverted" : ""));
            machine m;
            m.bus.load(0, {jmp(5, c.cond, invert), jmp(1)});
            m.bus.load(5, {jmp(5)});
            m.core.status = c.status;
            // The counter conditions follow the status bits, not the counters: both counters hold
            // 5 here, and the rows with an at-1 bit set still count as not running.
            m.core.c0 = m.core.c1 = 5;
            m.core.inputs = c.inputs;
            m.core.run(1);
            EXPECT_EQ(c.taken != invert ? 5 : 1, m.core.pc);
        }
    }
}

TEST(Branches, IndirectTargetsCallsAndConditionalLoads)
{
    const struct {
        const char* name;
        uint32_t word;
        uint16_t want_pc;
        uint16_t want_stack0;
        uint16_t want_x0;
        uint32_t want_a;
    } cases[] = {
        {"jump to a register", jmp_reg(X0), 0x31, 0, 0x31, 0xAA},
        {"jump through memory with x0 += 2", jmp_mem(stepped(0, 2)), 0x25, 0, 0x33, 0xAA},
        {"call through memory", call_mem(direct(7)), 0x28, 1, 0x31, 0xAA},
        {"call to a register", branch(ALWAYS, 3, 0x4000 | X0), 0x31, 1, 0x31, 0xAA},
        {"conditional load leaves pc", cond_load(A, direct(7)), 1, 0, 0x31, 0x28},
        {"conditional load not taken", cond_load(A, direct(7), ZERO, true), 1, 0, 0x31, 0xAA},
        {"kind 4 does nothing", branch(ALWAYS, 4, 0x20), 1, 0, 0x31, 0xAA},
        {"kind 7 does nothing", branch(ALWAYS, 7, 0x20), 1, 0, 0x31, 0xAA},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        machine m;
        m.bus.program[0] = c.word;
        m.core.b0 = 0x30;
        m.core.x0 = 0x31;
        m.core.a = 0xAA;
        // Z makes the condition ZERO hold, so it is the inverted conditional load that is not
        // taken and leaves A at 0xAA.
        m.core.status = Z;
        m.bus.data[0x61] = 0x25;  // b0 + x0
        m.bus.data[7] = 0x28;
        m.core.run(1);
        EXPECT_EQ(c.want_pc, m.core.pc);
        EXPECT_EQ(c.want_stack0, m.core.call_stack[0]);
        EXPECT_EQ(c.want_x0, m.core.x0);
        EXPECT_EQ(c.want_a, m.core.a);
    }
}

// A loop closed by a jump on a counter condition runs its body c times; 0
// counts as 256.
TEST(Branches, CounterLoopsRunTheirBodyCountTimes)
{
    const struct {
        uint32_t counter, cond;
        uint32_t count, want;
    } cases[] = {
        {C0, C0_RUNNING, 1, 1},   {C0, C0_RUNNING, 3, 3}, {C0, C0_RUNNING, 0, 256},
        {C1, C1_RUNNING, 2, 2},   {C1, C1_RUNNING, 5, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "counter " << c.counter << " = " << c.count);
        machine m;
        // The jump counts the counter down while its condition holds and falls through once the
        // counter is at 1. From 3 the jumps leave 2, then 1, then fall through, which makes three
        // passes; from 0 the 8-bit count wraps to 255 and gives 256.
        load_with_halt(m, {ldi(c.counter, c.count), ctl(IADD, 1), jmp(1, c.cond)});
        m.core.a = 1;
        // One cycle loads the counter, each pass takes two, and the five left over spin in the
        // halt at 3, enough for a surplus pass to show in D.
        m.core.run(int32_t(1 + 2 * c.want + 5));
        EXPECT_EQ(c.want, m.core.d);
        EXPECT_EQ(3, m.core.pc);
        EXPECT_EQ(1, c.counter == C0 ? m.core.c0 : m.core.c1);
        EXPECT_NE(0u, m.core.status & (c.counter == C0 ? mb86233::status_c0_at_1 : mb86233::status_c1_at_1));
    }
}

// Counting belongs to jumps, direct or indirect, on a counter condition. It does not hang on the
// jump being taken, since the inverted row still goes from 5 to 4, while a call or a conditional
// load on the same condition leaves 5.
TEST(Branches, OnlyJumpsCountTheLoopCounterDown)
{
    const struct {
        const char* name;
        uint32_t word;
        uint8_t want_c0;
    } cases[] = {
        {"jump", jmp(9, C0_RUNNING), 4},
        {"jump not taken (inverted)", jmp(9, C0_RUNNING, true), 4},
        {"indirect jump", jmp_reg(X0, C0_RUNNING), 4},
        {"call", branch(C0_RUNNING, 2, 9), 5},
        {"conditional load", cond_load(A, direct(1), C0_RUNNING), 5},
        {"jump on another condition", jmp(9, ALWAYS), 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        machine m;
        m.bus.program[0] = c.word;
        m.core.c0 = 5;
        m.core.status = 0;
        m.core.x0 = 9;
        m.core.run(1);
        EXPECT_EQ(c.want_c0, m.core.c0);
    }
}

// Five nested calls against the four-entry stack: the first return address
// is lost, and the deepest entry keeps its value as the stack empties, so the
// last returns all come back to the second call's return address.
TEST(Branches, FiveNestedCallsOverflowTheFourEntryStack)
{
    machine m;
    // Each level writes to a port of its own after its call returns, so the port log lists the
    // order in which the returns arrive.
    m.bus.load(0, {call(10), jmp(1)});
    m.bus.load(10, {call(20), out_reg(R34, direct(1)), ret()});
    m.bus.load(20, {call(30), out_reg(R34, direct(2)), ret()});
    m.bus.load(30, {call(40), out_reg(R34, direct(3)), ret()});
    m.bus.load(40, {call(50), out_reg(R34, direct(4)), ret()});
    m.bus.load(50, {ret()});

    m.core.run(5);
    EXPECT_EQ(50, m.core.pc);
    // The calls push 1, 11, 21, 31 and 41 with the newest in entry 0, and the fifth push drops the
    // 1.
    EXPECT_EQ((std::array<uint16_t, 4>{41, 31, 21, 11}), m.core.call_stack);

    m.core.run(1 + 2 * 6);  // the deepest return, then six (marker, return) pairs
    std::vector<uint16_t> markers;
    for (const auto& a : m.bus.writes_to(bus_access::io))
        markers.push_back(a.address);
    // The first return goes to 41 and the next three to 31, 21 and 11. From there each return
    // takes 11 again and leaves a copy in the last entry, so marker 1 is written three times and
    // the halt at 1 is never reached.
    EXPECT_EQ((std::vector<uint16_t>{4, 3, 2, 1, 1, 1}), markers);
    EXPECT_EQ((std::array<uint16_t, 4>{11, 11, 11, 11}), m.core.call_stack);
}

// ---------------------------------------------------------------- repeat

TEST(Repeat, NextInstructionRunsCountTimes)
{
    const struct {
        const char* name;
        uint32_t word;
        uint16_t x0;
        uint32_t want;
    } cases[] = {
        {"count 0 means 256", rep(0), 0, 256},
        {"count 1", rep(1), 0, 1},
        {"count 2", rep(2), 0, 2},
        {"count 255", rep(255), 0, 255},
        {"count from a register, low 8 bits", rep_from(X0), 0x103, 3},
        {"register count 0x100 means 256", rep_from(X0), 0x100, 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        machine m;
        load_with_halt(m, {c.word, ctl(IADD, 1)});
        m.core.a = 1;
        m.core.x0 = c.x0;
        // The repeat word costs one cycle and each pass of the add one more. D grows by 1 a pass,
        // so it ends equal to the count.
        EXPECT_EQ(int32_t(1 + c.want), m.core.run(int32_t(1 + c.want)));
        EXPECT_EQ(c.want, m.core.d);
        EXPECT_EQ(2, m.core.pc) << "the repeat ended exactly on the budget";
        EXPECT_EQ(1, m.core.repeat);
    }
}

TEST(Repeat, ATakenBranchUnderRepeatRunsAgain)
{
    machine m;
    m.bus.load(0, {rep(3), call(10)});
    m.bus.load(10, {jmp(10)});
    // One cycle goes to the repeat and three to the call. The pc stays on the call until the count
    // runs out, so the return address 2 is pushed three times before the target is entered; the
    // fourth entry still holds its reset 0.
    m.core.run(4);
    EXPECT_EQ(10, m.core.pc);
    EXPECT_EQ((std::array<uint16_t, 4>{2, 2, 2, 0}), m.core.call_stack);
}

TEST(Repeat, AStallInsideARepeatResumesTheRemainingCount)
{
    machine m;
    m.bus.fifo_address = 0x40;
    // The move pops one FIFO word a pass and stores it in bank 1 at x1, stepping x1 afterwards.
    // The port write behind it shows that the code past the repeat runs, and runs once.
    load_with_halt(m, {rep(4), ldmov(NOP, 3, stepped(1, 1), direct(0x40)), out_reg(R34, direct(9))});
    m.bus.fifo = {11, 22};
    m.core.run(100);
    EXPECT_TRUE(m.core.stalled);
    // Two of the four passes are done and the third has stalled: pc stays on the move, repeat
    // holds the 2 passes left, and x1 counts the two stores with no step for the stalled pass.
    EXPECT_EQ(1, m.core.pc);
    EXPECT_EQ(2, m.core.repeat);
    EXPECT_EQ(2, m.core.x1);

    m.bus.fifo = {33, 44};
    m.core.run(100);
    EXPECT_FALSE(m.core.stalled);
    EXPECT_EQ(3, m.core.pc);
    EXPECT_EQ(1, m.core.repeat);
    EXPECT_EQ((std::vector<uint32_t>{11, 22, 33, 44}),
              std::vector<uint32_t>(m.bus.data.begin() + 512, m.bus.data.begin() + 516));
    EXPECT_EQ(1u, m.bus.writes_to(bus_access::io).size());
}

// ---------------------------------------------------------------- stalls and cycles

// The second read of a load stalls: nothing of the instruction lands, and on
// retry the first read happens again.
TEST(Stall, SecondReadOfALoadStallsTheWholeInstruction)
{
    machine m;
    // r1 is b0 + x0 + 5 = 0x17 in bank 1 and loads A; r2 is b1 + x1 = 256 in bank 0, the empty
    // FIFO, and loads B. The first read succeeds, so anything committed early would show in A, D
    // or x0.
    const uint32_t word = lab(IADD, 4, stepped(0, 1), based_inc(5));
    load_with_halt(m, {word});
    m.core.b0 = 0x10;
    m.core.x0 = 2;
    m.core.i0 = 3;
    m.core.b1 = 256;  // the FIFO
    m.core.x1 = 0;
    m.core.a = 1;
    m.core.b = 2;
    m.core.d = 40;
    m.core.status = status_before;
    m.bus.data[512 + 0x17] = 500;

    // The failed attempt costs one cycle and ends the run at once, however much budget is left.
    EXPECT_EQ(1, m.core.run(100));
    EXPECT_TRUE(m.core.stalled);
    // The bus raises both flags on an empty FIFO. The core drops the request but keeps stalled
    // set, which tells the caller that run() ended for lack of input.
    EXPECT_FALSE(m.core.stall_request);
    EXPECT_EQ(0, m.core.pc);
    EXPECT_EQ(1u, m.core.a);
    EXPECT_EQ(2u, m.core.b);
    EXPECT_EQ(40u, m.core.d);
    EXPECT_EQ(status_before, m.core.status);
    EXPECT_EQ(2, m.core.x0);
    EXPECT_EQ(0, m.core.x1);

    m.bus.fifo = {600};
    m.core.run(1);
    EXPECT_FALSE(m.core.stalled);
    EXPECT_EQ(1, m.core.pc);
    EXPECT_EQ(500u, m.core.a);
    EXPECT_EQ(600u, m.core.b);
    // 40 + 1: the retried add still uses the A from before the load, not the 500 just read.
    EXPECT_EQ(41u, m.core.d);
    EXPECT_EQ(5, m.core.x0);
    EXPECT_EQ(1, m.core.x1);
    std::vector<uint16_t> reads;
    for (const auto& a : m.bus.log)
        reads.push_back(a.address);
    EXPECT_EQ((std::vector<uint16_t>{512 + 0x17, 256, 512 + 0x17, 256}), reads);
}

TEST(Stall, MovesAndIndirectJumpsStallBeforeAnyEffect)
{
    const struct {
        const char* name;
        uint32_t word;
    } cases[] = {
        {"move to a port", ldmov(IADD, 0, direct(1), stepped(0, 1))},
        {"move to a register", regmove(FADD, 3, D, stepped(0, 1))},
        {"indirect jump on c0", jmp_mem(stepped(0, 1), C0_RUNNING)},
        {"conditional load", cond_load(D, stepped(0, 1))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        machine m;
        load_with_halt(m, {c.word});
        m.bus.program[0x70] = jmp(0x70);
        // Both units point at the FIFO because the rows do not all address through the same one:
        // the move to a register uses unit 1, the move to a port reads through unit 0.
        m.core.b0 = m.core.b1 = 256;
        m.core.a = fb(1.0f);
        m.core.d = fb(2.0f);
        m.core.c0 = 4;
        m.core.status = 0;
        mb86233_state before;
        m.core.get_state(before);

        EXPECT_EQ(1, m.core.run(50));
        mb86233_state after;
        m.core.get_state(after);
        before.stalled = true;
        before.budget = 49;
        after.alu_mask = before.alu_mask;  // pending ALU values may differ; nothing committed
        after.alu_set = before.alu_set;
        after.alu_r1 = before.alu_r1;
        after.alu_r2 = before.alu_r2;
        EXPECT_EQ(before, after);
        EXPECT_TRUE(m.bus.writes_to(bus_access::io).empty());

        m.bus.fifo = {0x70};
        // The retry runs the word from its start. The index steps here for the first time and, for
        // the jump, c0 goes from 4 to 3, the stalled attempt having left both alone.
        m.core.run(1);
        EXPECT_FALSE(m.core.stalled);
        EXPECT_EQ(1, m.core.x0 + m.core.x1) << "one index update, once";
        EXPECT_EQ(c.word == jmp_mem(stepped(0, 1), C0_RUNNING) ? 3 : 4, m.core.c0) << "counter counted once";
    }
}

TEST(Cycles, FloatingPointCommitCostsOneMoreAndCanOverrunTheBudget)
{
    machine m;
    load_with_halt(m, {ldi(R34, 1), ldi(R34, 2), ldi(R34, 3), alu_only(FADD)});
    // Three one-cycle loads leave one cycle, which is enough to start the two-cycle add. It
    // completes, so run() reports 5 and the budget ends at 4 - 5 = -1.
    EXPECT_EQ(5, m.core.run(4));
    EXPECT_EQ(-1, m.core.budget);
    EXPECT_EQ(4, m.core.pc);

    machine lab_commit;
    load_with_halt(lab_commit, {lab(FMUL, 3, direct(0), direct(0))});
    EXPECT_EQ(2, lab_commit.core.run(1)) << "type 0 charges it too";

    machine idle;
    // With no words the halt itself sits at address 0, so the run spends exactly the cycles it is
    // given, 0 or 7.
    load_with_halt(idle, {});
    EXPECT_EQ(0, idle.core.run(0));
    EXPECT_EQ(0, idle.core.pc);
    EXPECT_EQ(7, idle.core.run(7));
}

// ---------------------------------------------------------------- snapshots

TEST(State, RestoredCoreContinuesExactlyLikeTheOriginal)
{
    // A counted loop around a call that takes FIFO words, converts, adds and
    // stores them, with a repeat and the program's own rounding mode.
    auto build = [](machine& m) {
        m.bus.load(0, {ldi(C0, 6), ldi(B0, 256), ldi(B1, 0x300), rounding(2), ldi(A, 3)});
        m.bus.load(5, {call(20), rep(2), ctl(IADD, 1), jmp(5, C0_RUNNING), jmp(9)});
        m.bus.load(20, {cond_load(B, based(0)), ctl(ITOF, 1), alu_only(FADD_AB), store_reg(D, stepped(0, 1)), ret()});
    };
    machine first;
    build(first);
    first.core.inputs = {0, 1, 0, 1};
    first.bus.fifo = {10, 20, 30};
    first.core.run(1000);
    ASSERT_TRUE(first.core.stalled) << "fixture: the fourth pass waits for input";
    first.bus.fifo = {40, 50, 60};
    // The seven cycles are the load 1, the conversion 1, the float add 2, the store 1, the return
    // 1 and the repeat word 1. The cut falls before the first repeated add, with both passes still
    // to come.
    first.core.run(7);
    ASSERT_EQ(2, first.core.repeat) << "fixture: cut inside the repeat";

    mb86233_state saved;
    first.core.get_state(saved);
    machine second;
    build(second);
    // Memory and the FIFO belong to the bus and not to the snapshot, so they are copied by hand,
    // and the program comes from build(). The inputs travel in the snapshot and need no set-up
    // here.
    second.bus.data = first.bus.data;
    second.bus.fifo = first.bus.fifo;
    second.core.set_state(saved);
    mb86233_state copy;
    second.core.get_state(copy);
    EXPECT_EQ(saved, copy);

    first.core.run(500);
    second.core.run(500);
    mb86233_state a, b;
    first.core.get_state(a);
    second.core.get_state(b);
    EXPECT_EQ(a, b);
    EXPECT_EQ(first.bus.data, second.bus.data);
    EXPECT_EQ(1, a.c0);
    EXPECT_EQ(9, a.pc);
    EXPECT_EQ(6, a.x1) << "six words stored";
}

// ---------------------------------------------------------------- diagnostics

class Log : public testing::Test {
protected:
    void SetUp() override
    {
        const char* old = std::getenv("MB86233_LOG");
        if (old)
            m_saved = old;
    }
    void TearDown() override
    {
        if (m_saved)
            setenv("MB86233_LOG", m_saved->c_str(), 1);
        else
            unsetenv("MB86233_LOG");
    }

    // The value the variable had before the test, for TearDown to put back. It is a copy, since
    // setenv may invalidate the pointer getenv returned; an empty optional means the variable did
    // not exist and is unset again.
    std::optional<std::string> m_saved;
};

// Every unhandled path: one line each, with the instruction's address, and
// execution goes on.
TEST_F(Log, UnhandledPathsReportAndGoOn)
{
    auto build = [](machine& m) {
        // The eleven words run straight through from 0 to 10: the unknown condition is false, so
        // the jump at 3 falls through, and branch kind 4 changes nothing.
        load_with_halt(m, {
                              0x04000000,                      // 0: type 1
                              lab(IADD, 2, 0, 0),              // 1: lab sub-op 2, still commits
                              ldmov(NOP, 6, 0, 0),             // 2
                              jmp(0x30, 0x05),                 // 3: unknown condition
                              out_reg(0x3F, direct(1)),        // 4: unknown register read
                              alu_only(18),                    // 5
                              branch(ALWAYS, 4, 0),            // 6
                              (13u << 26) | (3u << 17),        // 7
                              ctl(NOP, 4),                     // 8
                              regmove(NOP, 7, 0, 0),           // 9
                              ldi(0x3F, 5),                    // 10: unknown register write
                          });
        m.core.a = 1;
        m.core.d = 1;
    };
    // Numbers are hexadecimal, so operation 18 appears as 12 and address 10 as a. The type 0
    // message puts its address on a line of its own, and the ALU message carries none.
    const std::string want = "unimplemented opcode type 01 (0)\n"
                             "unhandled lab subop 2\n"
                             "1\n"
                             "unhandled ld/mov subop 6 (2)\n"
                             "unimplemented condition 5 (3)\n"
                             "unimplemented read_reg(3f) (4)\n"
                             "unhandled alu pre 12\n"
                             "unimplemented branch subtype 4 (6)\n"
                             "unimplemented opcode 0d/3 (7)\n"
                             "unimplemented opcode 0f/4 (8)\n"
                             "unhandled ld/mov subop 7/7 (9)\n"
                             "unimplemented write_reg(3f, 00000005) (a)\n";

    setenv("MB86233_LOG", "", 1);
    machine loud;
    build(loud);
    testing::internal::CaptureStderr();
    EXPECT_EQ(11, loud.core.run(11));
    EXPECT_EQ(want, testing::internal::GetCapturedStderr());
    EXPECT_EQ(11, loud.core.pc);
    EXPECT_EQ(2u, loud.core.d) << "the unhandled lab sub-op still committed its ALU operation";

    unsetenv("MB86233_LOG");
    machine quiet;
    build(quiet);
    // The same program without the variable prints nothing and ends at the same pc, so reporting
    // does not affect how far execution gets.
    testing::internal::CaptureStderr();
    quiet.core.run(11);
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    EXPECT_EQ(11, quiet.core.pc);
}

}  // namespace
