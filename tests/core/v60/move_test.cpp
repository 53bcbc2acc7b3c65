// Data moves and conversions: MOV, MOVS, MOVZ, MOVT, RVBIT, RVBYT, MOVEA,
// XCH and MOV.D, on registers and memory, through formats I and II.

#include "v60_ops_support.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace v60enc;
using v60_ops::one_insn;
using v60_test::access_kind;
using v60_test::bus_access;

namespace {

struct conversion {
    const char* name;
    const char* mnemonic;
    uint32_t source;  // R1, whole
    // R2's old contents show which bits the instruction leaves alone; MOV.B changes the low 8 and
    // MOVS.BW the whole register.
    uint32_t before;  // R2, whole
    uint32_t after;   // R2, whole
    bool ov;          // MOVT only; the others keep OV's byte
};

// MOVT compares the whole source with the smaller signed range, not just the low bits: 0x7FFFFF80
// stores 0x80, the byte for -128, yet OV is set because the source is a large positive number.
// RVBIT mirrors one byte: 0x35 is 00110101 and comes out as 10101100, 0xAC.
const conversion conversions[] = {
    {"mov_b_keeps_upper_bits", "MOV.B", 0xFFFFFF9C, 0x12345678, 0x1234569C, false},
    {"mov_h_keeps_upper_half", "MOV.H", 0xFFFF8001, 0x12345678, 0x12348001, false},
    {"mov_w_whole", "MOV.W", 0x89ABCDEF, 0x12345678, 0x89ABCDEF, false},
    {"movs_bh_negative", "MOVS.BH", 0x00000080, 0x12345678, 0x1234FF80, false},
    {"movs_bh_positive", "MOVS.BH", 0xFFFFFF7F, 0x12345678, 0x1234007F, false},
    {"movz_bh", "MOVZ.BH", 0xFFFFFF80, 0x12345678, 0x12340080, false},
    {"movs_bw", "MOVS.BW", 0x000000FE, 0, 0xFFFFFFFE, false},
    {"movz_bw", "MOVZ.BW", 0xFFFFFFFE, 0xFFFFFFFF, 0x000000FE, false},
    {"movs_hw", "MOVS.HW", 0x00008000, 0, 0xFFFF8000, false},
    {"movz_hw", "MOVZ.HW", 0xFFFF8000, 0, 0x00008000, false},
    {"movt_wb_fits_positive", "MOVT.WB", 0x0000007F, 0xAAAAAAAA, 0xAAAAAA7F, false},
    {"movt_wb_128_does_not_fit", "MOVT.WB", 0x00000080, 0xAAAAAAAA, 0xAAAAAA80, true},
    {"movt_wb_minus_128_fits", "MOVT.WB", 0xFFFFFF80, 0xAAAAAAAA, 0xAAAAAA80, false},
    {"movt_wb_bit7_with_stray_upper_bits", "MOVT.WB", 0x7FFFFF80, 0xAAAAAAAA, 0xAAAAAA80, true},
    {"movt_wb_positive_with_upper_bits", "MOVT.WB", 0x00010001, 0xAAAAAAAA, 0xAAAAAA01, true},
    {"movt_hb_1234", "MOVT.HB", 0x00001234, 0xAAAAAAAA, 0xAAAAAA34, true},
    {"movt_hb_minus_one_fits", "MOVT.HB", 0x0000FFFF, 0xAAAAAAAA, 0xAAAAAAFF, false},
    {"movt_wh_minus_32768_fits", "MOVT.WH", 0xFFFF8000, 0xAAAAAAAA, 0xAAAA8000, false},
    {"movt_wh_65535_does_not_fit", "MOVT.WH", 0x0000FFFF, 0xAAAAAAAA, 0xAAAAFFFF, true},
    {"rvbit_01", "RVBIT", 0x01, 0x55555555, 0x55555580, false},
    {"rvbit_35", "RVBIT", 0x35, 0, 0xAC, false},
    {"rvbyt", "RVBYT", 0x11223344, 0, 0x44332211, false},
};

// Only MOVT touches a flag, and only OV.
TEST(V60DataMove, ConversionsOnRegisters)
{
    for (const conversion& c : conversions) {
        const bool movt = std::string(c.mnemonic).rfind("MOVT", 0) == 0;
        // Running from both flag states shows that an untouched flag keeps its value, and that
        // MOVT both sets and clears OV.
        for (bool flags_set : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (flags_set ? " (flags set)" : ""));
            one_insn m(c.mnemonic, {R(1), R(2)});
            m.cpu.m_regs[1] = c.source;
            m.cpu.m_regs[2] = c.before;
            v60_ops::load_flags(m.cpu, {flags_set, flags_set, flags_set, flags_set});
            EXPECT_EQ(m.run(), 3u);
            EXPECT_EQ(m.cpu.m_regs[2], c.after) << std::hex << m.cpu.m_regs[2];
            EXPECT_EQ(m.cpu.m_regs[1], c.source);
            // A set flag's byte holds 8 for CY, 4 for OV, 2 for S and 1 for Z. The exact byte is
            // checked, so rewriting CY or S as a plain 1 would be noticed.
            EXPECT_EQ(m.cpu.m_cy, flags_set ? 8 : 0);
            EXPECT_EQ(m.cpu.m_s, flags_set ? 2 : 0);
            EXPECT_EQ(m.cpu.m_z, flags_set ? 1 : 0);
            if (movt)
                EXPECT_EQ(m.cpu.m_ov != 0, c.ov);
            else
                EXPECT_EQ(m.cpu.m_ov, flags_set ? 4 : 0);
        }
    }
}

// Every byte against a reversal done a different way: through the binary
// digits as text.
TEST(V60DataMove, RvbitReversesEveryByte)
{
    // One machine serves for the whole loop, because run() starts the same instruction again.
    one_insn m("RVBIT", {R(1), R(2)});
    for (uint32_t v = 0; v < 256; ++v) {
        std::string digits;
        // The digits go in from bit 7 down, so 1 is "00000001", reads backwards as "10000000" and
        // becomes 0x80.
        for (int i = 7; i >= 0; --i)
            digits += char('0' + ((v >> i) & 1));
        const std::string reversed(digits.rbegin(), digits.rend());
        const uint32_t want = uint32_t(std::stoul(reversed, nullptr, 2));
        m.cpu.m_regs[1] = v;
        m.run();
        ASSERT_EQ(m.cpu.m_regs[2] & 0xFF, want) << "byte " << v;
    }
}

TEST(V60DataMove, RvbytSwapsByteOrder)
{
    one_insn m("RVBYT", {R(1), R(2)});
    // The fixed seed gives the same values in each run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int i = 0; i < 500; ++i) {
        const uint32_t v = rng();
        m.cpu.m_regs[1] = v;
        m.run();
        ASSERT_EQ(m.cpu.m_regs[2], __builtin_bswap32(v));
    }
}

// MOVT sets OV exactly when the value is outside the smaller size's signed
// range.
TEST(V60DataMove, MovtOverflowIsTheSignedRangeOfTheSmallerSize)
{
    struct form {
        const char* mnemonic;
        int64_t lo, hi;  // the range that fits
        // Width of the operand read from R1: MOVT.HB looks at the low 16 bits, so 0xFFFF is -1 and
        // fits.
        int source_bits;
    };
    const form forms[] = {{"MOVT.HB", -128, 127, 16}, {"MOVT.WB", -128, 127, 32}, {"MOVT.WH", -32768, 32767, 32}};
    std::mt19937 rng(11);
    for (const form& f : forms) {
        SCOPED_TRACE(f.mnemonic);
        one_insn m(f.mnemonic, {R(1), R(2)});
        // A failed ASSERT inside the lambda leaves the lambda and not the test, so the loops go on
        // to the next value.
        auto check = [&](uint32_t v) {
            const int64_t signed_v = f.source_bits == 16 ? int16_t(v) : int32_t(v);
            m.cpu.m_regs[1] = v;
            m.run();
            ASSERT_EQ(m.cpu.m_ov != 0, signed_v < f.lo || signed_v > f.hi) << std::hex << v;
        };
        // A halfword source has just 65536 values, so they are all tried. The 32-bit sources get
        // the values on either side of the range limits plus random ones.
        if (f.source_bits == 16) {
            for (uint32_t v = 0; v < 0x10000; ++v)
                check(v);
        } else {
            for (uint32_t v : {0u, 0x7Fu, 0x80u, 0x7FFFu, 0x8000u, 0xFFFF8000u, 0xFFFF7FFFu, 0xFFFFFF80u,
                               0xFFFFFF7Fu, 0xFFFFFFFFu, 0x80000000u})
                check(v);
            for (int i = 0; i < 2000; ++i) {
                // A raw 32-bit value rarely falls in the range, so it is also shifted down by its
                // own low five bits. A shift of 25 leaves at most 127, which fits a byte, and the
                // negated value covers the other end.
                const uint32_t r = rng();
                check(r);
                check(r >> (r & 31));                          // small positives
                check(uint32_t(-(int32_t(r >> (r & 31)))));   // small negatives
            }
        }
    }
}

// ---------------------------------------------------------------------------
// operand placement

// Format byte 0x23: d = 1, R3 is operand 2; the general field at PC + 2 is
// operand 1.
TEST(V60DataMove, FormatOneRegisterAsDestination)
{
    one_insn m(std::vector<uint8_t>{0x09, 0x23, 0x01, 0x04});  // MOV.B 4[R1], R3
    m.cpu.m_regs[1] = 0x3000;
    m.mem.poke8(0x3004, 0xE7);
    // The upper three bytes must survive, because a byte move into a register replaces only the
    // low one.
    m.cpu.m_regs[3] = 0x11223344;
    EXPECT_EQ(m.run(), 4u);
    EXPECT_EQ(m.cpu.m_regs[3], 0x112233E7u);
}

// Format byte 0x03: d = 0, R3 is operand 1; the field at PC + 2 (m from
// bit 6, here 0: register indirect) is operand 2.
TEST(V60DataMove, FormatOneRegisterAsSource)
{
    one_insn m(std::vector<uint8_t>{0x2D, 0x03, 0x64});  // MOV.W R3, [R4]
    m.cpu.m_regs[3] = 0xCAFEF00D;
    m.cpu.m_regs[4] = 0x3000;
    m.start_logging();
    EXPECT_EQ(m.run(), 3u);
    EXPECT_EQ(m.data.log_entries, (std::vector<bus_access>{{access_kind::write, 32, 0x3000, 0xCAFEF00D}}))
        << "a move only writes its destination";
}

// Format byte 0xC0: operand 1's field has m = 1, operand 2's m = 0, and
// operand 2's field starts right after operand 1's.
TEST(V60DataMove, FormatTwoFieldsFollowEachOther)
{
    // MOV.H R5 (m = 1, 0x65), then [R6] (m = 0, 0x66).
    one_insn m(std::vector<uint8_t>{0x1B, 0xC0, 0x65, 0x66});
    // With m = 1 the field byte 0x65 names R5 itself; in the second half of the test the same byte
    // with m = 0 is the memory that R5 points to.
    m.cpu.m_regs[5] = 0x0000BEEF;
    m.cpu.m_regs[6] = 0x3000;
    EXPECT_EQ(m.run(), 4u);
    EXPECT_EQ(m.mem.peek16(0x3000), 0xBEEFu);

    // The same fields with the m bits the other way round: [R5] to R6.
    one_insn n(std::vector<uint8_t>{0x1B, 0xA0, 0x65, 0x66});
    n.cpu.m_regs[5] = 0x3000;
    n.mem.poke16(0x3000, 0x1234);
    n.cpu.m_regs[6] = 0xFFFFFFFF;
    EXPECT_EQ(n.run(), 4u);
    EXPECT_EQ(n.cpu.m_regs[6], 0xFFFF1234u);
}

TEST(V60DataMove, MemoryToMemoryWithAutoIncrementBothSides)
{
    // With both operands in memory the code is opcode, format byte and two one-byte fields, which
    // makes the 4 bytes expected below. Each pointer moves on by 4, the size of a word.
    one_insn m("MOV.W", {inc(1), inc(2)});
    m.cpu.m_regs[1] = 0x3000;
    m.cpu.m_regs[2] = 0x4000;
    m.mem.poke32(0x3000, 0x01020304);
    EXPECT_EQ(m.run(), 4u);
    EXPECT_EQ(m.mem.peek32(0x4000), 0x01020304u);
    EXPECT_EQ(m.cpu.m_regs[1], 0x3004u);
    EXPECT_EQ(m.cpu.m_regs[2], 0x4004u);
}

TEST(V60DataMove, ImmediateSourcesTakeTheOperandSize)
{
    one_insn w("MOV.W", {imm(0x89ABCDEF), R(2)});
    // The immediate takes a field byte plus the operand: four bytes for a word, two for the
    // halfword source of MOVS.HW, whose destination size plays no part.
    EXPECT_EQ(w.run(), 2u + 5u);
    EXPECT_EQ(w.cpu.m_regs[2], 0x89ABCDEFu);

    one_insn h("MOVS.HW", {imm(0x8001), R(2)});
    EXPECT_EQ(h.run(), 2u + 3u);
    EXPECT_EQ(h.cpu.m_regs[2], 0xFFFF8001u);

    // A quick immediate sits inside the field byte itself, so the instruction is 3 bytes long.
    one_insn q("MOV.B", {quick(9), R(2)});
    q.cpu.m_regs[2] = 0xFFFFFFFF;
    EXPECT_EQ(q.run(), 3u);
    EXPECT_EQ(q.cpu.m_regs[2], 0xFFFFFF09u);
}

// ---------------------------------------------------------------------------
// MOVEA

struct movea_case {
    const char* name;
    const char* mnemonic;
    operand source;
    uint32_t want;
    uint32_t length;
};

TEST(V60DataMove, MoveAddressDeliversTheAddressNotTheValue)
{
    // With R1 = 0x3000 and R3 = 5, the index is multiplied by the operand size: 0x3010 + 5 for a
    // byte, + 10 for a halfword, + 20 for a word. A register operand has no address, so its number
    // is delivered. The PC-relative address counts from the first byte of the instruction, not
    // from the field.
    const movea_case cases[] = {
        {"register_gives_its_number", "MOVEA.W", R(7), 7, 3},
        {"register_31_gives_31", "MOVEA.B", R(31), 31, 3},
        {"displacement", "MOVEA.W", disp(1, -4), 0x2FFC, 4},
        {"index_scaled_by_byte", "MOVEA.B", idx(1, 0x10, 3), 0x3010 + 5, 5},
        {"index_scaled_by_halfword", "MOVEA.H", idx(1, 0x10, 3), 0x3010 + 10, 5},
        {"index_scaled_by_word", "MOVEA.W", idx(1, 0x10, 3), 0x3010 + 20, 5},
        {"immediate_is_its_value", "MOVEA.W", imm(0x12345678), 0x12345678, 7},
        {"immediate_halfword", "MOVEA.H", imm(0xFFFF), 0xFFFF, 5},
        {"pc_relative", "MOVEA.W", pc(0x40), v60_ops::code_at + 0x40, 4},
        {"indirect_reads_the_pointer", "MOVEA.W", disp_ind(1, 8), 0x5000, 4},
    };
    for (const movea_case& c : cases) {
        SCOPED_TRACE(c.name);
        one_insn m(c.mnemonic, {c.source, R(2)});
        m.cpu.m_regs[1] = 0x3000;
        m.cpu.m_regs[3] = 5;
        m.mem.poke32(0x3008, 0x5000);
        EXPECT_EQ(m.run(), c.length);
        EXPECT_EQ(m.cpu.m_regs[2], c.want);
    }
}

TEST(V60DataMove, MoveAddressAutoIncrementStepsByTheSize)
{
    one_insn m("MOVEA.H", {inc(1), R(2)});
    m.cpu.m_regs[1] = 0x3000;
    m.start_logging();
    m.run();
    // R2 gets the address from before the step, and R1 moves on by 2, the halfword size, even
    // though no halfword is read.
    EXPECT_EQ(m.cpu.m_regs[2], 0x3000u);
    EXPECT_EQ(m.cpu.m_regs[1], 0x3002u);
    EXPECT_TRUE(m.data.log_entries.empty()) << "MOVEA touches no data";
}

// ---------------------------------------------------------------------------
// XCH

TEST(V60DataMove, ExchangeTwoRegisters)
{
    one_insn m("XCH.W", {R(1), R(2)});
    m.cpu.m_regs[1] = 0x11111111;
    m.cpu.m_regs[2] = 0x22222222;
    EXPECT_EQ(m.run(), 3u);
    EXPECT_EQ(m.cpu.m_regs[1], 0x22222222u);
    EXPECT_EQ(m.cpu.m_regs[2], 0x11111111u);
}

TEST(V60DataMove, ExchangeHalfwordsKeepsUpperHalves)
{
    one_insn m("XCH.H", {R(1), R(2)});
    // The upper halves differ so that a swap of the whole registers would be caught.
    m.cpu.m_regs[1] = 0xAAAA1111;
    m.cpu.m_regs[2] = 0xBBBB2222;
    m.run();
    EXPECT_EQ(m.cpu.m_regs[1], 0xAAAA2222u);
    EXPECT_EQ(m.cpu.m_regs[2], 0xBBBB1111u);
}

// Read operand 1, read operand 2, write operand 1, write operand 2.
TEST(V60DataMove, ExchangeRegisterByteWithMemory)
{
    one_insn m("XCH.B", {direct(0x3000), R(4)});
    m.cpu.m_regs[4] = 0x123456AB;
    // The 0xFF bytes beside the operand must stay, and the byte at 0x3000 is the low one, 0xCD.
    m.mem.poke32(0x3000, 0xFFFFFFCD);
    m.start_logging();
    EXPECT_EQ(m.run(), 7u);
    EXPECT_EQ(m.cpu.m_regs[4], 0x123456CDu) << "only the low byte changes";
    EXPECT_EQ(m.mem.peek32(0x3000), 0xFFFFFFABu);
    // Operand 2 is a register and makes no bus access, so two of the four steps show in the log.
    EXPECT_EQ(m.data.log_entries, (std::vector<bus_access>{{access_kind::read, 8, 0x3000, 0xCD},
                                                           {access_kind::write, 8, 0x3000, 0xAB}}));
}

TEST(V60DataMove, ExchangeTwoMemoryWordsInOrder)
{
    one_insn m("XCH.W", {direct(0x3000), direct(0x4000)}, form::II);
    m.mem.poke32(0x3000, 0xAAAA0000);
    m.mem.poke32(0x4000, 0x0000BBBB);
    m.start_logging();
    // Opcode and format byte, then two fields of one byte plus a four-byte address: 2 + 5 + 5.
    EXPECT_EQ(m.run(), 12u);
    // Both values are read before either is written, since the first write overwrites operand 1,
    // which operand 2 still needs.
    EXPECT_EQ(m.data.log_entries, (std::vector<bus_access>{{access_kind::read, 32, 0x3000, 0xAAAA0000},
                                                           {access_kind::read, 32, 0x4000, 0x0000BBBB},
                                                           {access_kind::write, 32, 0x3000, 0x0000BBBB},
                                                           {access_kind::write, 32, 0x4000, 0xAAAA0000}}));
}

// ---------------------------------------------------------------------------
// MOV.D

TEST(V60DataMove, DoubleFromMemoryReadsTheLowWordFirst)
{
    one_insn m("MOV.D", {direct(0x3000), R(6)});
    m.mem.poke32(0x3000, 0x0000AAAA);
    m.mem.poke32(0x3004, 0xBBBB0000);
    // R8 is the register after the pair R6 and R7 and must not change.
    m.cpu.m_regs[8] = 0x88888888;
    m.start_logging();
    EXPECT_EQ(m.run(), 7u);
    EXPECT_EQ(m.cpu.m_regs[6], 0x0000AAAAu);
    EXPECT_EQ(m.cpu.m_regs[7], 0xBBBB0000u);
    EXPECT_EQ(m.cpu.m_regs[8], 0x88888888u);
    EXPECT_EQ(m.data.log_entries, (std::vector<bus_access>{{access_kind::read, 32, 0x3000, 0x0000AAAA},
                                                           {access_kind::read, 32, 0x3004, 0xBBBB0000}}));
}

TEST(V60DataMove, DoubleFromARegisterPairToMemoryWritesTheLowWordFirst)
{
    one_insn m("MOV.D", {R(10), ind(1)});
    m.cpu.m_regs[10] = 0x10101010;
    m.cpu.m_regs[11] = 0x11111111;
    m.cpu.m_regs[1] = 0x3000;
    m.start_logging();
    EXPECT_EQ(m.run(), 3u);
    EXPECT_EQ(m.data.log_entries, (std::vector<bus_access>{{access_kind::write, 32, 0x3000, 0x10101010},
                                                           {access_kind::write, 32, 0x3004, 0x11111111}}));
}

TEST(V60DataMove, DoubleAutoIncrementStepsByEight)
{
    one_insn m("MOV.D", {inc(1), inc(2)}, form::II);
    m.cpu.m_regs[1] = 0x3000;
    m.cpu.m_regs[2] = 0x4000;
    m.mem.poke32(0x3000, 1);
    m.mem.poke32(0x3004, 2);
    m.run();
    EXPECT_EQ(m.mem.peek32(0x4000), 1u);
    EXPECT_EQ(m.mem.peek32(0x4004), 2u);
    EXPECT_EQ(m.cpu.m_regs[1], 0x3008u);
    EXPECT_EQ(m.cpu.m_regs[2], 0x4008u);
}

TEST(V60DataMove, DoubleBetweenRegisterPairs)
{
    // The pairs start at an odd and an even register, so a pair needs no even first number: R3 and
    // R4 go to R20 and R21.
    one_insn m("MOV.D", {R(3), R(20)}, form::II);
    m.cpu.m_regs[3] = 0x33;
    m.cpu.m_regs[4] = 0x44;
    m.run();
    EXPECT_EQ(m.cpu.m_regs[20], 0x33u);
    EXPECT_EQ(m.cpu.m_regs[21], 0x44u);
}

// The register after R31 in the register file is PC: a pair named R31
// reads the instruction's own address as its high word, and writing one
// sets PC to the high word, after which the run loop adds the length.
TEST(V60DataMove, DoublePairStartingAtR31ReachesPc)
{
    one_insn from("MOV.D", {R(31), direct(0x3000)});
    from.cpu.SP() = 0x7777;
    from.run();
    EXPECT_EQ(from.mem.peek32(0x3000), 0x7777u);
    // PC still holds the start of the instruction while the operand is read; the length is added
    // later.
    EXPECT_EQ(from.mem.peek32(0x3004), v60_ops::code_at);

    one_insn to("MOV.D", {direct(0x3000), R(31)});
    to.mem.poke32(0x3000, 0x6666);
    to.mem.poke32(0x3004, 0x5000);
    to.run();
    EXPECT_EQ(to.cpu.SP(), 0x6666u);
    // The high word 0x5000 goes into PC, and the 7 bytes of the instruction are then added, giving
    // 0x5007.
    EXPECT_EQ(to.cpu.PC(), 0x5000u + 7);
}

}  // namespace
