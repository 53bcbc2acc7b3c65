// Instructions without operand and the single-operand (format III)
// instructions: INC, DEC, TEST, TASI, JMP, JSR, stack frames, PUSH, POP,
// PUSHM, POPM, RETIU, RETIS, BRKV and TRAP frames, TRAPFL, STTASK, GETPSW,
// CLRTLB, BRK and NOP.

#include "v60_ops_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

using namespace v60enc;
using v60_ops::code_at;
using v60_ops::flags;
using v60_ops::one_insn;
using v60_ops::parse_flags;
using v60_ops::size_info;
using v60_ops::sizes;
using v60_test::access_kind;
using v60_test::bus_access;

namespace {

namespace VR = v60_reg;
namespace P = v60_psw;

// ---------------------------------------------------------------------------
// INC and DEC

// The reference: old plus or minus one on wide integers. CY is the carry
// out of (or borrow into) the operand, OV a result outside the signed range.
struct step_outcome {
    // Already cut to the operand width; the register bits above it are the caller's to add.
    uint32_t r;
    flags f;
};

// Works out one INC or DEC without the CPU. INC.B of 0x7F: u is 0x80, which is within the mask, so
// CY is clear; sign-extended, 127 + 1 does not fit a signed byte, so OV is set; the result 0x80 is
// negative, so S is set.
step_outcome ref_step(const size_info& sz, uint32_t old, int delta)
{
    const int64_t u = int64_t(old) + delta;
    step_outcome o;
    o.r = uint32_t(u) & sz.mask();
    // The unmasked sum shows both cases: INC.B of 0xFF gives 256, above the mask of 255, and DEC.B
    // of 0 gives -1.
    o.f.cy = u < 0 || u > int64_t(sz.mask());
    // Uses the sign-extended old value, not u, because overflow is about the signed reading: DEC.B
    // of 0x80 is -128 - 1, out of range although u is a harmless 127.
    o.f.ov = !sz.fits_signed(sz.sx(old) + delta);
    o.f.s = sz.sx(o.r) < 0;
    o.f.z = o.r == 0;
    return o;
}

// Runs the instruction on R3 in each operand size and compares register, flags and length with
// ref_step. Bytes are covered exhaustively; the wider sizes get the boundary values and 500 random
// ones.
void check_steps(const char* op, int delta)
{
    // Seeds 6 for INC and 4 for DEC: repeatable, and different for the two.
    std::mt19937 rng(uint32_t(delta + 5));
    for (const size_info& sz : sizes) {
        const std::string mn = std::string(op) + sz.suffix;
        one_insn m(mn, {R(3)});
        ASSERT_EQ(m.code.size(), 2u);
        std::vector<uint32_t> values;
        if (sz.bits == 8) {
            for (uint32_t v = 0; v < 256; ++v)
                values.push_back(v);
        } else {
            // The sign bit of the size. INC overflows from top - 1 and DEC from top, while 0 and
            // the full mask are where the borrow and the carry occur, so the list holds both sides
            // of these edges.
            const uint32_t top = 1u << (sz.bits - 1);
            values = {0, 1, 2, top - 2, top - 1, top, top + 1, sz.mask() - 1, sz.mask()};
            for (int i = 0; i < 500; ++i)
                values.push_back(rng() & sz.mask());
        }
        // Limits the output to eight failures per size. It counts failures alone, since the
        // increment sits behind the !ok test.
        int reported = 0;
        for (uint32_t v : values) {
            // Both starting states are needed: a flag the instruction forgot to write would agree
            // with the reference in one of them by chance.
            for (bool flags_set : {false, true}) {
                // A pattern in the bits outside the operand, 0xA5A5A500 for a byte, which must
                // survive the write. For a word the mask covers everything and this is 0.
                const uint32_t upper = 0xA5A5A5A5 & ~sz.mask();
                m.cpu.m_regs[3] = upper | v;
                v60_ops::load_flags(m.cpu, {flags_set, flags_set, flags_set, flags_set});
                const uint32_t length = m.run();
                const step_outcome want = ref_step(sz, v, delta);
                // The normalized check matters in the pass that starts with flags set: load_flags
                // leaves PSW-load values such as 8 for CY, and the instruction has to replace
                // them.
                const bool ok = m.cpu.m_regs[3] == (upper | want.r) && v60_ops::flags_of(m.cpu) == want.f &&
                                v60_ops::flags_normalized(m.cpu) && length == 2;
                if (!ok && reported++ < 8)
                    ADD_FAILURE() << mn << " of " << std::hex << v << ": R3 " << m.cpu.m_regs[3] << ", flags "
                                  << v60_ops::flags_of(m.cpu) << " (want " << (upper | want.r) << ", " << want.f
                                  << ")";
            }
        }
    }
}

TEST(V60Control, IncrementAgainstWideIntegers)
{
    check_steps("INC", +1);
}

TEST(V60Control, DecrementAgainstWideIntegers)
{
    check_steps("DEC", -1);
}

// The log must hold exactly one read and one write of the operand's own width. The odd address
// shows that halfwords and words are not split into smaller accesses when unaligned.
TEST(V60Control, IncrementAndDecrementInMemoryReadThenWriteTheSameAddress)
{
    struct row {
        const char* mnemonic;
        int width;
        uint32_t old_value, new_value;
        const char* set;
    };
    // The rows take the edges of each flag. DEC.W of 0x80000000 sets V alone: -2^31 - 1 is out of
    // signed range, yet nothing is borrowed and 0x7FFFFFFF is positive. DEC.B of 0 borrows, giving
    // C, and leaves 0xFF, giving S.
    const row rows[] = {
        {"INC.B", 8, 0xFF, 0x00, "CZ"},
        {"INC.H", 16, 0x7FFF, 0x8000, "VS"},
        {"DEC.W", 32, 0x80000000, 0x7FFFFFFF, "V"},
        {"DEC.B", 8, 0x00, 0xFF, "CS"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.mnemonic);
        one_insn m(r.mnemonic, {direct(0x3001)});
        if (r.width == 8)
            m.mem.poke8(0x3001, uint8_t(r.old_value));
        else if (r.width == 16)
            m.mem.poke16(0x3001, uint16_t(r.old_value));
        else
            m.mem.poke32(0x3001, r.old_value);
        m.start_logging();
        EXPECT_EQ(m.run(), 6u);
        EXPECT_EQ(m.data.log_entries, (std::vector<bus_access>{{access_kind::read, r.width, 0x3001, r.old_value},
                                                               {access_kind::write, r.width, 0x3001, r.new_value}}));
        EXPECT_EQ(v60_ops::flags_of(m.cpu), parse_flags(r.set));
    }
}

// The odd opcode of a pair sets the field's m bit: 0xD9 with field 0x63 is
// INC.B R3, while 0xD8 with the same byte is INC.B [R3].
TEST(V60Control, OddOpcodeOfAPairSetsTheMBit)
{
    one_insn reg(std::vector<uint8_t>{0xD9, 0x63});
    // The same R3 serves both halves, so the outcome tells the modes apart: here the register
    // itself becomes 0x3001, below it stays a pointer and the byte it points to changes.
    reg.cpu.m_regs[3] = 0x3000;
    reg.run();
    EXPECT_EQ(reg.cpu.m_regs[3], 0x3001u);

    one_insn mem(std::vector<uint8_t>{0xD8, 0x63});
    mem.cpu.m_regs[3] = 0x3000;
    mem.mem.poke8(0x3000, 0x41);
    mem.run();
    EXPECT_EQ(mem.cpu.m_regs[3], 0x3000u);
    EXPECT_EQ(mem.mem.peek8(0x3000), 0x42);
}

// ---------------------------------------------------------------------------
// TEST and TASI

TEST(V60Control, TestSetsSignAndZeroAndClearsTheRest)
{
    struct row {
        const char* mnemonic;
        uint32_t value;
        const char* set;
    };
    // Several values carry bits outside the operand that must not count: TEST.H of 0xFFFF0000 sees
    // 0, and TEST.B of 0x17F sees 0x7F, which is neither zero nor negative, so no flag is set.
    const row rows[] = {
        {"TEST.W", 0x80000000, "S"}, {"TEST.W", 0, "Z"},       {"TEST.H", 0xFFFF0000, "Z"},
        {"TEST.H", 0x00008000, "S"}, {"TEST.B", 0x12345680, "S"}, {"TEST.B", 0x0000017F, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.mnemonic) + " " + std::to_string(r.value));
        one_insn m(r.mnemonic, {R(4)});
        m.cpu.m_regs[4] = r.value;
        // Starts with all four set, so that CY and OV have to be cleared actively.
        v60_ops::load_flags(m.cpu, {true, true, true, true});
        EXPECT_EQ(m.run(), 2u);
        EXPECT_EQ(v60_ops::flags_of(m.cpu), parse_flags(r.set));
        EXPECT_TRUE(v60_ops::flags_normalized(m.cpu));
        EXPECT_EQ(m.cpu.m_regs[4], r.value);
    }
}

TEST(V60Control, TestOfAMemoryByteReadsOneByte)
{
    one_insn m("TEST.B", {ind(1)});
    m.cpu.m_regs[1] = 0x3000;
    // As a word this is positive; only a byte-sized look at 0x80 gives S.
    m.mem.poke32(0x3000, 0x00000080);
    m.start_logging();
    m.run();
    EXPECT_EQ(m.data.log_entries, (std::vector<bus_access>{{access_kind::read, 8, 0x3000, 0x80}}));
    EXPECT_EQ(v60_ops::flags_of(m.cpu), parse_flags("S"));
}

// The flags of the byte subtraction old - 0xFF, then 0xFF goes in.
TEST(V60Control, TasiFlagsThenSets)
{
    struct row {
        uint32_t old;
        const char* set;
    };
    // Worked for 0x7F: unsigned, 0x7F is below 0xFF, so C; signed, 127 - (-1) is 128, which
    // overflows a byte, so V; the difference is 0x80, so S. With 0x00 the difference is 1 with a
    // borrow, so C alone. Only 0xFF itself gives Z.
    const row rows[] = {{0x00, "C"}, {0xFF, "Z"}, {0x7F, "CVS"}, {0x80, "CS"}, {0xFE, "CS"}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.old);
        one_insn m("TASI", {direct(0x3000)});
        m.mem.poke8(0x3000, uint8_t(r.old));
        m.start_logging();
        EXPECT_EQ(m.run(), 6u);
        EXPECT_EQ(v60_ops::flags_of(m.cpu), parse_flags(r.set));
        EXPECT_EQ(m.data.log_entries, (std::vector<bus_access>{{access_kind::read, 8, 0x3000, r.old},
                                                               {access_kind::write, 8, 0x3000, 0xFF}}));

        // The same on a register: only its low byte.
        one_insn n("TASI", {R(6)});
        n.cpu.m_regs[6] = 0x12345600 | r.old;
        n.run();
        EXPECT_EQ(n.cpu.m_regs[6], 0x123456FFu);
        EXPECT_EQ(v60_ops::flags_of(n.cpu), parse_flags(r.set));
    }
}

// ---------------------------------------------------------------------------
// JMP, JSR, RSR

TEST(V60Control, JumpLoadsTheEffectiveAddress)
{
    // The operand is indirect through memory: R1 + 4 is 0x3004, and the word stored there is the
    // target. Jumping to 0x3004 itself would mean one level of indirection was lost.
    one_insn m("JMP", {disp_ind(1, 4)});
    m.cpu.m_regs[1] = 0x3000;
    m.mem.poke32(0x3004, 0x00ABCDE0);
    m.run();
    EXPECT_EQ(m.cpu.PC(), 0x00ABCDE0u);
    EXPECT_EQ(m.cpu.SP(), 0x8000u) << "JMP pushes nothing";
}

TEST(V60Control, JumpToSubroutinePushesTheNextInstruction)
{
    one_insn m("JSR", {direct(0x00123456)});
    m.start_logging();
    m.run();
    EXPECT_EQ(m.cpu.PC(), 0x00123456u);
    EXPECT_EQ(m.cpu.SP(), 0x8000u - 4);
    // The return address counts from the opcode: the JSR is 6 bytes long, so code_at + 6 is
    // pushed, into the word just below the old SP.
    EXPECT_EQ(m.data.log_entries, (std::vector<bus_access>{{access_kind::write, 32, 0x8000 - 4, code_at + 6}}));
}

TEST(V60Control, SubroutineCallAndReturnThroughTheRunLoop)
{
    assembler a(code_at);
    // The displacement counts from the start of the JSR, so the target is code_at + 0x20. The NOPs
    // below fill the gap up to it and are not executed.
    a.emit("JSR", {pc(0x20)});
    a.emit("INC.W", {R(1)});
    const uint32_t after = a.here();
    while (a.here() < code_at + 0x20)
        a.emit("NOP");
    a.emit("INC.W", {R(2)});
    a.emit("RSR");
    v60_test::machine m;
    m.load(code_at, a.code());
    m.cpu.SP() = 0x8000;
    // The count has to match the path exactly. After these four steps PC is just past the INC.W
    // R1, where the first padding NOP lies.
    m.run_instructions(4);  // JSR, INC.W R2, RSR, INC.W R1
    EXPECT_EQ(m.cpu.m_regs[1], 1u);
    EXPECT_EQ(m.cpu.m_regs[2], 1u);
    EXPECT_EQ(m.cpu.PC(), after);
    EXPECT_EQ(m.cpu.SP(), 0x8000u);
}

class V60ControlStopTest : public ::testing::TestWithParam<const char*> {};

TEST_P(V60ControlStopTest, JumpToARegisterStops)
{
    // A register operand has no address to jump to, so the CPU has to stop and name the PC,
    // 0x1000, in its report.
    one_insn m(GetParam(), {R(5)}, form::automatic);
    EXPECT_V60_STOPS(m.cpu, m.run(), "m_amflag == 0.*001000");
}

INSTANTIATE_TEST_SUITE_P(JmpJsr, V60ControlStopTest, ::testing::Values("JMP", "JSR"),
                         [](const auto& info) { return std::string(info.param); });

// ---------------------------------------------------------------------------
// stack frames

TEST(V60Control, PrepareDisposeAndRet)
{
    // The old FP is pushed first, FP then takes the SP that points at it, and only then is the
    // local space of 0x10 bytes taken off. Another order would change FP or the slot that holds
    // the old one.
    one_insn prepare("PREPARE", {imm(0x10)});
    prepare.cpu.m_regs[VR::FP] = 0x11111111;
    EXPECT_EQ(prepare.run(), 6u);
    EXPECT_EQ(prepare.mem.peek32(0x8000 - 4), 0x11111111u);
    EXPECT_EQ(prepare.cpu.m_regs[VR::FP], 0x8000u - 4);
    EXPECT_EQ(prepare.cpu.SP(), 0x8000u - 4 - 0x10);

    one_insn dispose(std::vector<uint8_t>{0xCC});
    // FP differs from the current SP of 0x8000 to show that SP is reloaded from FP before the pop:
    // the old FP comes from 0x7FF0 and SP ends 4 above it.
    dispose.cpu.m_regs[VR::FP] = 0x7FF0;
    dispose.mem.poke32(0x7FF0, 0x22222222);
    EXPECT_EQ(dispose.run(), 1u);
    EXPECT_EQ(dispose.cpu.m_regs[VR::FP], 0x22222222u);
    EXPECT_EQ(dispose.cpu.SP(), 0x7FF4u);

    // Pops PC, then AP, then adds the operand to SP: 4 + 4 + 8 makes the 16 expected below.
    one_insn ret("RET", {quick(8)});
    ret.mem.poke32(0x8000, 0x00004000);
    ret.mem.poke32(0x8004, 0x33333333);
    ret.run();
    EXPECT_EQ(ret.cpu.PC(), 0x4000u);
    EXPECT_EQ(ret.cpu.m_regs[VR::AP], 0x33333333u);
    EXPECT_EQ(ret.cpu.SP(), 0x8000u + 16) << "two pops and the operand";
}

TEST(V60Control, PushReadsItsOperandBeforeSpMoves)
{
    // The operand is the word at SP itself. If SP moved first, the read would come from 0x7FFC
    // instead of 0x8000 and miss the value.
    one_insn m("PUSH", {disp(31, 0)});
    m.mem.poke32(0x8000, 0xFEEDBEEF);
    m.run();
    EXPECT_EQ(m.cpu.SP(), 0x7FFCu);
    EXPECT_EQ(m.mem.peek32(0x7FFC), 0xFEEDBEEFu);

    one_insn sp("PUSH", {R(31)});
    sp.run();
    EXPECT_EQ(sp.mem.peek32(0x7FFC), 0x8000u) << "the SP from before the push";
}

TEST(V60Control, PopWritesAfterSpMoved)
{
    // The destination is also addressed through SP, but is resolved after the pop: the value read
    // at 0x8000 lands at 0x8004, over the marker put there. Resolving it earlier would write it
    // back to 0x8000.
    one_insn m("POP", {disp(31, 0)});
    m.mem.poke32(0x8000, 0xAAAAAAAA);
    m.mem.poke32(0x8004, 0xBBBBBBBB);
    EXPECT_EQ(m.run(), 3u);
    EXPECT_EQ(m.cpu.SP(), 0x8004u);
    EXPECT_EQ(m.mem.peek32(0x8004), 0xAAAAAAAAu) << "written at the raised SP";

    one_insn reg("POP", {R(7)});
    reg.mem.poke32(0x8000, 0x77);
    EXPECT_EQ(reg.run(), 2u);
    EXPECT_EQ(reg.cpu.m_regs[7], 0x77u);
}

// ---------------------------------------------------------------------------
// PUSHM and POPM

TEST(V60Control, PushmLaysRegistersOutWithR0LowestAndThePswHighest)
{
    // Bit 31 stands for the PSW and bits 0 to 30 for the registers of those numbers, so this lists
    // R0, R5, R30 and the PSW. The list is walked from bit 31 down, which leaves R0 at the lowest
    // address.
    one_insn m("PUSHM", {imm(0x80000001 | 1u << 5 | 1u << 30)});
    m.cpu.m_regs[0] = 0xA0;
    m.cpu.m_regs[5] = 0xA5;
    m.cpu.m_regs[30] = 0xAE;
    m.cpu.m_regs[VR::PSW] = 0x10000000;
    // The flags live in their own bytes, apart from the PSW register, so the word pushed must be
    // composed from both.
    v60_ops::load_flags(m.cpu, {true, false, true, false});
    m.start_logging();
    EXPECT_EQ(m.run(), 6u);
    const uint32_t psw = 0x10000000 | P::CY | P::S;
    EXPECT_EQ(m.data.log_entries, (std::vector<bus_access>{{access_kind::write, 32, 0x7FFC, psw},
                                                           {access_kind::write, 32, 0x7FF8, 0xAE},
                                                           {access_kind::write, 32, 0x7FF4, 0xA5},
                                                           {access_kind::write, 32, 0x7FF0, 0xA0}}));
    EXPECT_EQ(m.cpu.SP(), 0x7FF0u);
}

// POPM 0x80000001 pops R0, then the PSW's low half; SP ends 8 higher. The
// upper half stays as it was, so the stack bank cannot change.
TEST(V60Control, PopmTakesOnlyTheLowHalfOfThePsw)
{
    one_insn m("POPM", {imm(0x80000001)});
    m.mem.poke32(0x8000, 0x12345678);
    m.mem.poke32(0x8004, 0x0300FFF5);  // level 3 and IS clear in the upper half
    m.cpu.m_regs[VR::PSW] = 0x10000000;
    // A value that would turn up in SP if the level 3 in the popped word were acted on.
    m.cpu.m_regs[VR::L3SP] = 0x1234;
    m.start_logging();
    m.run();
    EXPECT_EQ(m.cpu.m_regs[0], 0x12345678u);
    // The upper 0x1000 is the old PSW's and the lower 0xFFF5 comes from the stack. Its low digit 5
    // is OV (4) plus Z (1), which must also reach the flag bytes.
    EXPECT_EQ(m.cpu.m_regs[VR::PSW], 0x1000FFF5u);
    EXPECT_EQ(m.cpu.SP(), 0x8008u) << "no stack switch";
    EXPECT_EQ(v60_ops::flags_of(m.cpu), parse_flags("VZ"));
    EXPECT_EQ(m.cpu.m_ov, 4) << "as a PSW load leaves it";
    // The PSW's half is taken with a halfword read.
    EXPECT_EQ(m.data.log_entries, (std::vector<bus_access>{{access_kind::read, 32, 0x8000, 0x12345678},
                                                           {access_kind::read, 16, 0x8004, 0xFFF5}}));
}

TEST(V60Control, PopmNeverWritesSp)
{
    // With every bit set, 31 words go to R0 to R30 and the last to the PSW. Register 31, the SP,
    // has no bit of its own, since bit 31 means the PSW.
    one_insn m("POPM", {imm(0xFFFFFFFF)});
    for (uint32_t i = 0; i < 32; ++i)
        m.mem.poke32(0x8000 + 4 * i, 0x100 + i);
    m.run();
    for (int i = 0; i < 31; ++i)
        EXPECT_EQ(m.cpu.m_regs[i], 0x100u + uint32_t(i)) << "R" << i;
    EXPECT_EQ(m.cpu.SP(), 0x8000u + 32 * 4) << "SP only moved by the pops";
    EXPECT_EQ(m.cpu.m_regs[VR::PSW] & 0xFFFF, 0x100u + 31);
}

TEST(V60Control, PushmThenPopmRestoresEveryListedRegisterAndThePsw)
{
    std::mt19937 rng(31);
    for (int round = 0; round < 200; ++round) {
        // Bit 31 is forced off, then on in odd rounds, so half of the rounds include the PSW
        // whatever the random list holds.
        const uint32_t list = (rng() & ~(1u << 31)) | (round & 1 ? 0x80000000 : 0);
        v60_test::machine m(1 << 16);
        assembler a(code_at);
        a.emit("PUSHM", {imm(list)});
        a.emit("POPM", {imm(list)});
        m.load(code_at, a.code());
        uint32_t saved[31];
        for (int i = 0; i < 31; ++i)
            m.cpu.m_regs[i] = saved[i] = rng();
        m.cpu.SP() = 0x8000;
        // Only the low half is random, because POPM does not restore the upper one and the whole
        // PSW is compared at the end. The four lowest bits are left out here since the flag bytes
        // supply them.
        m.cpu.m_regs[VR::PSW] = 0x10000000 | (rng() & 0xFFF0);
        const flags f{bool(rng() & 1), bool(rng() & 1), bool(rng() & 1), bool(rng() & 1)};
        v60_ops::load_flags(m.cpu, f);
        const uint32_t psw = m.cpu.get_psw();

        m.cpu.step();
        // Scramble everything between the two.
        for (int i = 0; i < 31; ++i)
            m.cpu.m_regs[i] = ~saved[i];
        m.cpu.m_regs[VR::PSW] = 0x10000000;
        v60_ops::load_flags(m.cpu, {!f.cy, !f.ov, !f.s, !f.z});
        m.cpu.step();

        // Listed registers are back to their saved values; the others must still hold the
        // scrambled ones.
        for (int i = 0; i < 31; ++i)
            ASSERT_EQ(m.cpu.m_regs[i], list & (1u << i) ? saved[i] : ~saved[i]) << "R" << i << " list " << list;
        EXPECT_EQ(m.cpu.SP(), 0x8000u);
        if (list & 0x80000000) {
            EXPECT_EQ(m.cpu.get_psw(), psw);
        } else {
            // Without bit 31 the PSW has to remain as scrambled: the bare 0x10000000 with all four
            // flags inverted.
            EXPECT_EQ(m.cpu.get_psw(), 0x10000000u | (!f.cy ? P::CY : 0) | (!f.ov ? P::OV : 0) |
                                          (!f.s ? P::S : 0) | (!f.z ? P::Z : 0));
        }
    }
}

// ---------------------------------------------------------------------------
// RETIU and RETIS

struct frame_machine : one_insn {
    using one_insn::one_insn;
    // Stack tops that differ from each other and from the starting SP of 0x8000, so a wrong SP
    // shows which bank it came from.
    static constexpr uint32_t isp = 0x9000, l0sp = 0xA000, l1sp = 0xB000, l2sp = 0xC000, l3sp = 0xD000;
    // Fills only the banked copies. PSW and the live SP are left for the test to set, as they
    // decide which bank is in use.
    void banks()
    {
        cpu.m_regs[VR::ISP] = isp;
        cpu.m_regs[VR::L0SP] = l0sp;
        cpu.m_regs[VR::L1SP] = l1sp;
        cpu.m_regs[VR::L2SP] = l2sp;
        cpu.m_regs[VR::L3SP] = l3sp;
    }
};

TEST(V60Control, RetisDropsTheFrameThenSwitchesToTheNewLevelsStack)
{
    // Both mnemonics are held to the same result here.
    for (const char* mn : {"RETIS", "RETIU"}) {
        SCOPED_TRACE(mn);
        frame_machine m(mn, {imm(8)});
        m.banks();
        m.cpu.m_regs[VR::PSW] = P::IS;
        m.cpu.SP() = 0x8F00;
        m.mem.poke32(0x8F00, 0x00004444);                 // return address
        m.mem.poke32(0x8F04, 0x02040000 | P::OV | P::Z);  // level 2, IE, IS clear
        m.run();
        EXPECT_EQ(m.cpu.PC(), 0x4444u);
        EXPECT_EQ(m.cpu.m_regs[VR::PSW], 0x02040000u | P::OV | P::Z);
        // The two popped words (8) and the operand (8) are dropped before the switch, so ISP
        // receives 0x8F10. Switching first would bank 0x8F00 and apply the drop to the level 2
        // stack.
        EXPECT_EQ(m.cpu.m_regs[VR::ISP], 0x8F00u + 8 + 8) << "the final interrupt-stack SP is banked";
        EXPECT_EQ(m.cpu.SP(), frame_machine::l2sp);
        EXPECT_EQ(m.cpu.m_ov, 4);
        EXPECT_EQ(m.cpu.m_z, 1);
        EXPECT_EQ(m.cpu.m_cy, 0);
    }
}

TEST(V60Control, RetiuWithinOneStackJustDropsTheFrame)
{
    frame_machine m("RETIU", {imm(0x100)});
    m.banks();
    m.cpu.m_regs[VR::PSW] = 0x01000000;  // level 1
    m.cpu.SP() = 0x8F00;
    m.mem.poke32(0x8F00, 0x5555);
    // The new PSW keeps level 1 and leaves IS clear, so the same stack stays in use: SP ends at
    // 0x8F00 + 8 + 0x100, and L1SP keeps its old value rather than taking SP.
    m.mem.poke32(0x8F04, 0x01000000 | P::CY);
    m.run();
    EXPECT_EQ(m.cpu.SP(), 0x8F00u + 8 + 0x100);
    EXPECT_EQ(m.cpu.m_regs[VR::L1SP], frame_machine::l1sp) << "no bank change, nothing banked";
    EXPECT_EQ(m.cpu.m_cy, 8);
}

// ---------------------------------------------------------------------------
// BRKV and TRAP

std::vector<uint8_t> bytes_at(const v60_test::machine& m, uint32_t a, int n)
{
    std::vector<uint8_t> out;
    for (int i = 0; i < n; ++i)
        out.push_back(m.mem.peek8(a + uint32_t(i)));
    return out;
}

std::vector<uint8_t> le_words(std::initializer_list<uint32_t> words)
{
    // Lowest byte first, the first word at the lowest address: 0x35000004 becomes 04 00 00 35. A
    // frame is therefore listed from the final SP upward, the reverse of the order of its pushes.
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(w >> (8 * i)));
    return out;
}

// From level 1 without IS: the level drops to 0, so SP is banked into L1SP
// and comes from L0SP; the frame lands there.
TEST(V60Control, BrkvFrameByteByByte)
{
    frame_machine m(std::vector<uint8_t>{0xC9});
    m.banks();
    // The low 12 bits are dropped, giving a table at 0x20000; the entry at offset 0x54 supplies
    // the new PC.
    m.cpu.m_regs[VR::SBR] = 0x20345;  // only the 4 KB page counts
    m.mem.poke32(0x20000 + 0x54, 0x7000);
    m.cpu.m_regs[VR::PSW] = 0x61070000;  // bit 30 (kept); 29, 24 (level 1), 18, 17, 16 (cleared)
    v60_ops::load_flags(m.cpu, {false, true, false, true});
    // Not equal to the l1sp that banks() stored, so the check on L1SP proves that SP was really
    // saved.
    m.cpu.SP() = 0xB100;
    EXPECT_EQ(m.run(), 0x7000u - code_at);
    const uint32_t old = 0x61070000 | P::OV | P::Z;
    EXPECT_EQ(m.cpu.m_regs[VR::L1SP], 0xB100u);
    EXPECT_EQ(m.cpu.SP(), frame_machine::l0sp - 16);
    // From the new SP upward: the address after the one-byte BRKV, the PSW from before the change
    // with its flags composed in, the code word, and the address of the BRKV itself.
    EXPECT_EQ(bytes_at(m, frame_machine::l0sp - 16, 16), le_words({code_at + 1, old, 0x15010004, code_at}));
    // Bit 31 is new, bit 30 is kept, and the 5 is OV plus Z, carried over from the flag bytes.
    EXPECT_EQ(m.cpu.m_regs[VR::PSW], 0xC0000005u);
    EXPECT_EQ(m.cpu.m_regs[VR::PSW] & P::IS, 0u) << "IS is left as it was";
}

TEST(V60Control, BrkvOnTheInterruptStackKeepsSp)
{
    frame_machine m(std::vector<uint8_t>{0xC9});
    m.banks();
    // Level 2 would call for a switch to L0SP, but with IS set the CPU is already on the interrupt
    // stack, so the 16-byte frame goes below the current SP and only the level bits are cleared.
    m.cpu.m_regs[VR::PSW] = P::IS | 0x02000000;
    m.cpu.SP() = 0x9100;
    m.run();
    EXPECT_EQ(m.cpu.SP(), 0x9100u - 16);
    EXPECT_EQ(m.cpu.m_regs[VR::PSW], P::IS | 0x80000000);
}

// The sixteen conditions of TRAP's operand bits 7-4.
bool trap_condition(int code, bool cy, bool ov, bool s, bool z)
{
    // The flag bytes become bool on the way in, which the signed cases rely on: S loaded as 2 and
    // OV loaded as 4 are both true and so count as equal in cases 12 to 15. Comparing the raw
    // bytes would call them different.
    switch (code) {
    case 0: return ov;
    case 1: return !ov;
    case 2: return cy;
    case 3: return !cy;
    case 4: return z;
    case 5: return !z;
    case 6: return cy || z;
    case 7: return !cy && !z;
    case 8: return s;
    case 9: return !s;
    case 10: return true;
    case 11: return false;
    case 12: return s != ov;
    case 13: return s == ov;
    case 14: return s != ov || z;
    default: return s == ov && !z;
    }
}

TEST(V60Control, TrapConditionsOverEveryMixOfFlagBytes)
{
    const uint8_t cys[] = {0, 1, 8}, ovs[] = {0, 1, 4}, ss[] = {0, 1, 2}, zs[] = {0, 1};
    for (int code = 0; code < 16; ++code) {
        // Multiplying by the odd number 7 gives the sixteen conditions sixteen different vectors;
        // code 3 gives 21 & 15 = 5. A mix-up of the operand's two halves then leads to the wrong
        // handler.
        const uint32_t vector_n = uint32_t(code * 7) & 0xF;
        frame_machine m("TRAP", {imm(uint32_t(code << 4) | vector_n)});
        m.banks();
        m.cpu.m_regs[VR::SBR] = 0x20000;
        // TRAP's vectors start at entry 48 of the table, 4 bytes each: vector 5 is entry 53, at
        // 0x200D4, and holds 0x7105.
        m.mem.poke32(0x20000 + 4 * (48 + vector_n), 0x7100 + vector_n);
        for (uint8_t cy : cys)
            for (uint8_t ov : ovs)
                for (uint8_t s : ss)
                    for (uint8_t z : zs) {
                        SCOPED_TRACE("condition " + std::to_string(code) + " cy " + std::to_string(cy) + " ov " +
                                     std::to_string(ov) + " s " + std::to_string(s) + " z " + std::to_string(z));
                        // Set again for every mix, because a taken trap changes PSW and SP. IS
                        // keeps the frame on the current stack, so SP simply drops by the 12 bytes
                        // of its three words.
                        m.cpu.m_regs[VR::PSW] = P::IS;
                        m.cpu.SP() = 0x9000;
                        m.cpu.m_cy = cy;
                        m.cpu.m_ov = ov;
                        m.cpu.m_s = s;
                        m.cpu.m_z = z;
                        const bool taken = trap_condition(code, cy, ov, s, z);
                        const uint32_t moved = m.run();
                        if (taken) {
                            EXPECT_EQ(m.cpu.PC(), 0x7100 + vector_n);
                            EXPECT_EQ(m.cpu.SP(), 0x9000u - 12);
                        } else {
                            EXPECT_EQ(moved, 3u);
                            EXPECT_EQ(m.cpu.SP(), 0x9000u);
                            // Rewritten to 0 or 1 even when nothing happens.
                            EXPECT_EQ(m.cpu.m_cy, cy != 0);
                            EXPECT_EQ(m.cpu.m_ov, ov != 0);
                            EXPECT_EQ(m.cpu.m_s, s != 0);
                            EXPECT_EQ(m.cpu.m_z, z != 0);
                        }
                    }
    }
}

// From level 3 without IS, vector 48 + 5: SP moves to L0SP, and the frame
// holds the return address, the old PSW and the code word.
TEST(V60Control, TrapFrameByteByByte)
{
    // The high digit 0xA is condition 10, which holds for any flags; the low digit 5 selects the
    // vector.
    frame_machine m("TRAP", {imm(0xA5)});
    m.banks();
    m.cpu.m_regs[VR::SBR] = 0x20000;
    m.mem.poke32(0x20000 + 4 * 53, 0x7200);
    m.cpu.m_regs[VR::PSW] = 0x03040000;
    v60_ops::load_flags(m.cpu, {true, false, false, false});
    m.cpu.SP() = 0xD100;
    EXPECT_EQ(m.run(), 0x7200u - code_at);
    const uint32_t old = 0x03040000 | P::CY;
    EXPECT_EQ(m.cpu.m_regs[VR::L3SP], 0xD100u);
    EXPECT_EQ(m.cpu.SP(), frame_machine::l0sp - 12);
    // The return address skips the 3-byte TRAP. The top byte of the code word, 0x35, equals 53,
    // the entry used above.
    EXPECT_EQ(bytes_at(m, frame_machine::l0sp - 12, 12), le_words({code_at + 3, old, 0x35000004}));
    // Level 3 and bit 18 are gone and bit 31 is set, while CY passes through to the handler.
    EXPECT_EQ(m.cpu.m_regs[VR::PSW], 0x80000000u | P::CY);
}

TEST(V60Control, TrapThatIsNotTakenStillNormalizesLoadedFlags)
{
    // 0xB0 is condition 11, which is false for any flags, so the rewriting of CY from 8 to 1 is
    // the only effect left to see.
    one_insn m("TRAP", {imm(0xB0)});
    m.cpu.set_psw(m.cpu.m_regs[VR::PSW] | P::CY);
    ASSERT_EQ(m.cpu.m_cy, 8);
    EXPECT_EQ(m.run(), 3u);
    EXPECT_EQ(m.cpu.m_cy, 1);
}

// ---------------------------------------------------------------------------
// TRAPFL, GETPSW, STTASK, CLRTLB, BRK, NOP

TEST(V60Control, TrapflPassesWhenNoEnabledFlagIsSet)
{
    one_insn m(std::vector<uint8_t>{0xCB});
    m.cpu.m_regs[VR::PSW] = P::IS | 0x1F00;  // all five flags
    // The enables sit in bits 4 to 8 of TKCW, four places below their flags in bits 8 to 12 of the
    // PSW. These low bits enable none of them.
    m.cpu.m_regs[VR::TKCW] = 0x000F;         // enables elsewhere
    EXPECT_EQ(m.run(), 1u);
    m.cpu.m_regs[VR::PSW] = P::IS;
    // The converse: all five enabled but no flag set. Either half alone must let the instruction
    // pass.
    m.cpu.m_regs[VR::TKCW] = 0x1F0;
    EXPECT_EQ(m.run(), 1u);
}

TEST(V60TrapflStopTest, StopsOnAnEnabledFlag)
{
    one_insn m(std::vector<uint8_t>{0xCB}, 1 << 16);
    // Flag and enable line up by number: bit 8 + 2 here and bit 4 + 2 in TKCW below.
    m.cpu.m_regs[VR::PSW] = P::IS | (1u << 10);  // flag 2
    m.cpu.m_regs[VR::TKCW] = 1u << 6;            // its enable
    EXPECT_V60_STOPS(m.cpu, m.run(), "^Hit TRAPFL! PC=1000\n$");
}

TEST(V60Control, GetpswWritesTheComposedPsw)
{
    one_insn m("GETPSW", {direct(0x3000)});
    m.cpu.m_regs[VR::PSW] = 0x10040000;
    v60_ops::load_flags(m.cpu, {true, false, false, true});
    EXPECT_EQ(m.run(), 6u);
    EXPECT_EQ(m.mem.peek32(0x3000), 0x10040000u | P::CY | P::Z);

    one_insn r("GETPSW", {R(9)});
    r.cpu.m_regs[VR::PSW] = 0x10000000;
    // S is 1 here, not the 2 a PSW load leaves. The word written must still hold the S bit, so the
    // byte counts by its truth and is not copied in as it stands.
    r.cpu.m_s = 1;
    r.run();
    EXPECT_EQ(r.cpu.m_regs[9], 0x10000000u | P::S);
}

// From level 1 without IS: SP goes to L1SP, the CPU moves to the interrupt
// stack, and the context goes out in order from TR.
TEST(V60Control, SttaskStoresTheContextInOrder)
{
    frame_machine m("STTASK", {imm(0x80000000 | 1u << 0 | 1u << 3 | 1u << 30)});
    m.banks();
    m.cpu.m_regs[VR::PSW] = 0x01000000;
    // Differs from the stored l1sp, so that the later check on L1SP shows SP being banked.
    m.cpu.SP() = 0xB0F0;
    m.cpu.m_regs[VR::TR] = 0x5000;
    m.cpu.m_regs[VR::TKCW] = 0xE0E0;
    // One bit per level pointer, starting at bit 8 for L0SP. L1SP and L3SP are not selected and
    // must leave no gap in the stored context.
    m.cpu.m_regs[VR::SYCW] = (1u << 8) | (1u << 10);  // L0SP and L2SP
    m.cpu.m_regs[0] = 0xA0;
    m.cpu.m_regs[3] = 0xA3;
    m.cpu.m_regs[30] = 0xAE;
    m.start_logging();
    EXPECT_EQ(m.run(), 6u);
    // TKCW comes first, then the chosen level pointers, then the listed registers in rising order,
    // packed 4 bytes apart. Bit 31 of the list adds no word.
    EXPECT_EQ(m.data.log_entries, (std::vector<bus_access>{{access_kind::write, 32, 0x5000, 0xE0E0},
                                                           {access_kind::write, 32, 0x5004, frame_machine::l0sp},
                                                           {access_kind::write, 32, 0x5008, frame_machine::l2sp},
                                                           {access_kind::write, 32, 0x500C, 0xA0},
                                                           {access_kind::write, 32, 0x5010, 0xA3},
                                                           {access_kind::write, 32, 0x5014, 0xAE}}));
    EXPECT_EQ(m.cpu.m_regs[VR::L1SP], 0xB0F0u);
    // IS is added while the level stays 1.
    EXPECT_EQ(m.cpu.m_regs[VR::PSW], 0x11000000u);
    EXPECT_EQ(m.cpu.SP(), frame_machine::isp);
    EXPECT_EQ(m.cpu.m_regs[VR::ISP], frame_machine::isp);
}

// Already on the interrupt stack: SP stays and ISP takes it.
TEST(V60Control, SttaskOnTheInterruptStackBanksSpIntoIsp)
{
    frame_machine m("STTASK", {quick(0)});
    m.banks();
    m.cpu.m_regs[VR::PSW] = P::IS;
    m.cpu.SP() = 0x9F00;
    m.cpu.m_regs[VR::TR] = 0x5000;
    // No level pointers, and the operand 0 lists no registers, so the context shrinks to one word.
    m.cpu.m_regs[VR::SYCW] = 0;
    m.run();
    EXPECT_EQ(m.cpu.SP(), 0x9F00u);
    EXPECT_EQ(m.cpu.m_regs[VR::ISP], 0x9F00u);
    EXPECT_EQ(m.mem.peek32(0x5000), 0xE000u) << "TKCW as reset leaves it";
    EXPECT_EQ(m.mem.peek32(0x5004), 0u) << "TKCW alone";
}

TEST(V60Control, ClrtlbReadsItsOperandAndDoesNothingElse)
{
    one_insn m("CLRTLB", {inc(2)});
    m.cpu.m_regs[2] = 0x3000;
    m.start_logging();
    EXPECT_EQ(m.run(), 2u);
    // The operand mode still has its side effect: R2 moves by 4, the size of the word read.
    EXPECT_EQ(m.cpu.m_regs[2], 0x3004u);
    EXPECT_EQ(m.data.log_entries, (std::vector<bus_access>{{access_kind::read, 32, 0x3000, 0}}));
}

TEST(V60Control, NopAndBrkAdvanceByOne)
{
    for (uint8_t op : {uint8_t(0xCD), uint8_t(0xC8)}) {
        one_insn m(std::vector<uint8_t>{op});
        v60_ops::load_flags(m.cpu, {true, true, true, true});
        m.start_logging();
        EXPECT_EQ(m.run(), 1u);
        EXPECT_TRUE(m.data.log_entries.empty());
        // Still 8, the value load_flags put there: these two do not rewrite the flag bytes, unlike
        // a TRAP that is not taken.
        EXPECT_EQ(m.cpu.m_cy, 8);
        EXPECT_EQ(m.cpu.SP(), 0x8000u);
    }
}

TEST(V60Control, BrkIsLoggedOnlyWithTheLogSwitch)
{
    // One machine runs BRK both times, so the switch has to be looked up when the instruction
    // executes; a setting remembered from the first run would leave the second capture empty.
    one_insn m(std::vector<uint8_t>{0xC8});
    ::unsetenv("V60_LOG");
    ::testing::internal::CaptureStderr();
    m.run();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    ::setenv("V60_LOG", "", 1);
    ::testing::internal::CaptureStderr();
    m.run();
    // Fetched before any check, which also ends the capture; the variable is then removed because
    // the environment is shared by all tests in the process.
    const std::string text = ::testing::internal::GetCapturedStderr();
    ::unsetenv("V60_LOG");
    // The whole text is compared, and it has no newline at the end, unlike the reports of the stop
    // tests.
    EXPECT_EQ(text, "Skipping BRK opcode! PC=1000");
}

}  // namespace
