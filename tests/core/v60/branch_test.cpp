// Branches (0x60-0x7F) and the counted loops of groups C6 and C7.
//
// The conditions are checked against predicates written here from the
// architecture's condition table, over every mix of flag bytes holding 0, 1
// and the value a PSW load leaves (CY 8, OV 4, S 2, Z 1).

#include "v60_ops_support.h"

#include <gtest/gtest.h>

#include <string>

using namespace v60enc;
using v60_ops::flags;
using v60_ops::one_insn;
using v60_ops::code_at;

namespace {

struct condition {
    const char* name;  // branch mnemonic; the counted loop is "D" + name
    bool is_signed;
    bool (*holds)(bool cy, bool ov, bool s, bool z);
};

const condition conditions[] = {
    {"BV", false, [](bool, bool ov, bool, bool) { return ov; }},
    {"BNV", false, [](bool, bool ov, bool, bool) { return !ov; }},
    {"BL", false, [](bool cy, bool, bool, bool) { return cy; }},
    {"BNL", false, [](bool cy, bool, bool, bool) { return !cy; }},
    {"BE", false, [](bool, bool, bool, bool z) { return z; }},
    {"BNE", false, [](bool, bool, bool, bool z) { return !z; }},
    {"BNH", false, [](bool cy, bool, bool, bool z) { return cy || z; }},
    {"BH", false, [](bool cy, bool, bool, bool z) { return !cy && !z; }},
    {"BN", false, [](bool, bool, bool s, bool) { return s; }},
    {"BP", false, [](bool, bool, bool s, bool) { return !s; }},
    {"BR", false, [](bool, bool, bool, bool) { return true; }},
    // less than: the true result is negative, which S shows unless OV says
    // the subtraction overflowed
    {"BLT", true, [](bool, bool ov, bool s, bool) { return s != ov; }},
    {"BGE", true, [](bool, bool ov, bool s, bool) { return s == ov; }},
    {"BLE", true, [](bool, bool ov, bool s, bool z) { return s != ov || z; }},
    {"BGT", true, [](bool, bool ov, bool s, bool z) { return s == ov && !z; }},
};

// Each flag byte 0, 1 or its PSW-load value.
struct flag_bytes {
    uint8_t cy, ov, s, z;
};

std::vector<flag_bytes> all_flag_bytes()
{
    std::vector<flag_bytes> out;
    // Z's PSW-load value is 1 itself.
    const uint8_t cy[] = {0, 1, 8}, ov[] = {0, 1, 4}, s[] = {0, 1, 2}, z[] = {0, 1};
    for (uint8_t c : cy)
        for (uint8_t o : ov)
            for (uint8_t n : s)
                for (uint8_t e : z)
                    out.push_back({c, o, n, e});
    return out;
}

void set_bytes(v60& c, const flag_bytes& f)
{
    c.m_cy = f.cy;
    c.m_ov = f.ov;
    c.m_s = f.s;
    c.m_z = f.z;
}

// After a signed condition every byte is 0 or 1 with the same truth value;
// after any other the bytes are untouched.
void expect_flags_after(const v60& c, const flag_bytes& before, bool normalized)
{
    if (normalized) {
        EXPECT_EQ(c.m_cy, before.cy != 0);
        EXPECT_EQ(c.m_ov, before.ov != 0);
        EXPECT_EQ(c.m_s, before.s != 0);
        EXPECT_EQ(c.m_z, before.z != 0);
    } else {
        EXPECT_EQ(c.m_cy, before.cy);
        EXPECT_EQ(c.m_ov, before.ov);
        EXPECT_EQ(c.m_s, before.s);
        EXPECT_EQ(c.m_z, before.z);
    }
}

std::string describe(const flag_bytes& f)
{
    return "cy=" + std::to_string(f.cy) + " ov=" + std::to_string(f.ov) + " s=" + std::to_string(f.s) +
           " z=" + std::to_string(f.z);
}

TEST(V60Branch, EveryConditionInBothSizesOverEveryMixOfFlagBytes)
{
    struct form {
        int width;
        int64_t disp;
        uint32_t length;
    };
    const form forms[] = {{8, -6, 2}, {16, -0x300, 3}};
    for (const condition& cond : conditions) {
        for (const form& fm : forms) {
            one_insn m(cond.name, {rel(fm.disp, fm.width)});
            ASSERT_EQ(m.code.size(), fm.length);
            for (const flag_bytes& f : all_flag_bytes()) {
                SCOPED_TRACE(std::string(cond.name) + " disp" + std::to_string(fm.width) + " " + describe(f));
                set_bytes(m.cpu, f);
                const bool taken = cond.holds(f.cy, f.ov, f.s, f.z);
                m.run();
                EXPECT_EQ(m.cpu.PC(), taken ? code_at + uint32_t(fm.disp) : code_at + fm.length);
                expect_flags_after(m.cpu, f, cond.is_signed);
            }
        }
    }
}

TEST(V60Branch, DisplacementsAreSignedAndCountFromTheOpcode)
{
    struct row {
        const char* name;
        std::vector<uint8_t> code;
        uint32_t target;
    };
    const row rows[] = {
        {"short_0x80_goes_back_128", {0x6A, 0x80}, code_at - 128},
        {"short_0x7f_goes_forward_127", {0x6A, 0x7F}, code_at + 127},
        {"long_0xffff_goes_back_1", {0x7A, 0xFF, 0xFF}, code_at - 1},
        {"long_0x8000_goes_back_32768", {0x7A, 0x00, 0x80}, code_at - 32768},
        {"long_0x1234_forward", {0x7A, 0x34, 0x12}, code_at + 0x1234},
        {"short_zero_lands_on_itself", {0x6A, 0x00}, code_at},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        one_insn m(r.code);
        EXPECT_EQ(m.run(), r.target - code_at);
    }
}

TEST(V60Branch, PcWrapsAt32Bits)
{
    v60_test::machine m;
    m.load(0xFFFFFFF0, {0x7A, 0x20, 0x00});  // BR +0x20
    m.cpu.step();
    EXPECT_EQ(m.cpu.PC(), 0x10u);
}

// BR to itself keeps the run loop on one instruction, and interrupts are
// still taken between instructions.
TEST(V60Branch, BranchToItselfSpinsAndStillTakesInterrupts)
{
    v60_test::machine m;
    m.load(code_at, {0x6A, 0x00});
    m.cpu.m_regs[v60_reg::SBR] = 0x4000;
    m.mem.poke32(0x4000 + 4 * v60::irq_vector_base, 0x6000);
    m.cpu.m_regs[v60_reg::ISP] = 0x9000;
    m.cpu.m_regs[v60_reg::PSW] = v60_psw::IS | v60_psw::IE;
    m.cpu.SP() = 0x9000;

    m.run_instructions(50);
    EXPECT_EQ(m.cpu.PC(), code_at);

    // A pulse, and a budget of 0: the interrupt is taken and no instruction runs.
    m.cpu.set_irq_line(2);
    m.cpu.m_cycles = 0;
    m.cpu.run(0);
    EXPECT_EQ(m.cpu.PC(), 0x6000u);
    EXPECT_EQ(m.mem.peek32(0x9000 - 8), code_at) << "the interrupted PC is the branch itself";
}

// ---------------------------------------------------------------------------
// counted loops

TEST(V60Loop, EveryConditionOverEveryMixOfFlagBytesAndCount)
{
    const uint32_t counts[] = {1, 0, 5, 0x80000000};
    const int64_t disp = -0x40;
    for (const condition& cond : conditions) {
        const std::string name = std::string("D") + cond.name;
        one_insn m(name, {R(7), rel(disp)});
        ASSERT_EQ(m.code.size(), 4u);
        for (uint32_t count : counts) {
            for (const flag_bytes& f : all_flag_bytes()) {
                SCOPED_TRACE(name + " R7=" + std::to_string(count) + " " + describe(f));
                set_bytes(m.cpu, f);
                m.cpu.m_regs[7] = count;
                const uint32_t left = count - 1;
                const bool taken = left != 0 && cond.holds(f.cy, f.ov, f.s, f.z);
                m.run();
                EXPECT_EQ(m.cpu.m_regs[7], left);
                EXPECT_EQ(m.cpu.PC(), taken ? code_at + uint32_t(disp) : code_at + 4);
                expect_flags_after(m.cpu, f, cond.is_signed);
            }
        }
    }
}

TEST(V60Loop, DbrEndsAtZeroAndWrapsFromZero)
{
    one_insn m("DBR", {R(3), rel(-8)});
    m.cpu.m_regs[3] = 1;
    EXPECT_EQ(m.run(), 4u) << "1 counts down to 0: falls through";
    EXPECT_EQ(m.cpu.m_regs[3], 0u);
    EXPECT_EQ(m.run(), uint32_t(-8)) << "0 wraps to all ones and branches";
    EXPECT_EQ(m.cpu.m_regs[3], 0xFFFFFFFFu);
}

TEST(V60Loop, DbeWithZClearCountsDownAndFallsThrough)
{
    one_insn m("DBE", {R(2), rel(-8)});
    m.cpu.m_regs[2] = 5;
    m.cpu.m_z = 0;
    EXPECT_EQ(m.run(), 4u);
    EXPECT_EQ(m.cpu.m_regs[2], 4u);
}

TEST(V60Loop, TbBranchesOnZeroAndLeavesTheRegister)
{
    one_insn m("TB", {R(9), rel(0x100)});
    for (const flag_bytes& f : all_flag_bytes()) {
        set_bytes(m.cpu, f);
        m.cpu.m_regs[9] = 0;
        EXPECT_EQ(m.run(), 0x100u);
        EXPECT_EQ(m.cpu.m_regs[9], 0u);
        m.cpu.m_regs[9] = 7;
        EXPECT_EQ(m.run(), 4u);
        EXPECT_EQ(m.cpu.m_regs[9], 7u);
        expect_flags_after(m.cpu, f, false);
    }
}

// The selector's low five bits name the register: the loop must count that
// one and no other.
TEST(V60Loop, SelectorNamesAnyRegister)
{
    for (int n = 0; n < 32; ++n) {
        SCOPED_TRACE("R" + std::to_string(n));
        one_insn m("DBR", {R(n), rel(0x10)});
        for (int i = 0; i < 32; ++i)
            m.cpu.m_regs[i] = 100 + uint32_t(i);
        m.run();
        for (int i = 0; i < 32; ++i)
            EXPECT_EQ(m.cpu.m_regs[i], 100 + uint32_t(i) - (i == n ? 1 : 0)) << "R" << i;
        EXPECT_EQ(m.cpu.PC(), code_at + 0x10);
    }
}

// A whole loop through the run loop: the sum of 1 to 10.
TEST(V60Loop, SumsACountedLoopThroughTheRunLoop)
{
    assembler a(code_at);
    a.emit("MOV.W", {imm(10), R(1)});
    a.emit("MOV.W", {quick(0), R(2)});
    const uint32_t top = a.emit("ADD.W", {R(1), R(2)});
    a.loop("DBNE", 1, top);  // Z from ADD stays clear: only the count ends it
    const uint32_t end = a.here();
    v60_test::machine m;
    m.load(code_at, a.code());
    m.run_instructions(2 + 2 * 10);
    EXPECT_EQ(m.cpu.m_regs[2], 55u);
    EXPECT_EQ(m.cpu.m_regs[1], 0u);
    EXPECT_EQ(m.cpu.PC(), end);
}

}  // namespace
