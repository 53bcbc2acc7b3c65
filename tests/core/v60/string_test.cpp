// Character-string instructions (groups 58 and 5A): small memory tables
// with the end states in R27/R28 and the flags, the bus order of the walks,
// and random strings against plain models of comparing and copying.

#include "v60_encoder.h"
#include "v60_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

using namespace v60enc;
using v60_test::access_kind;
using v60_test::bus_access;
using v60_test::machine;

namespace {

constexpr uint32_t code_at = 0x1000;
constexpr uint32_t A1 = 0x2000;
constexpr uint32_t A2 = 0x3000;
constexpr uint32_t guard = 0xEE;  // fills the memory around the strings

struct string_machine : machine {
    explicit string_machine(size_t memory = 1 << 16) : machine(memory)
    {
        for (uint32_t a = A1 - 0x10; a < A2 + 0x100; ++a)
            mem.poke8(a, guard);
        cpu.m_regs[1] = A1;
        cpu.m_regs[2] = A2;
    }
    void bytes_at(uint32_t a, const std::vector<uint8_t>& b) { mem.load(a, b); }
    void halves_at(uint32_t a, const std::vector<uint16_t>& h)
    {
        for (size_t i = 0; i < h.size(); ++i)
            mem.poke16(a + 2 * uint32_t(i), h[i]);
    }
    std::vector<uint8_t> bytes(uint32_t a, size_t n) const
    {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; ++i)
            v[i] = mem.peek8(a + uint32_t(i));
        return v;
    }
    std::vector<uint16_t> halves(uint32_t a, size_t n) const
    {
        std::vector<uint16_t> v(n);
        for (size_t i = 0; i < n; ++i)
            v[i] = mem.peek16(a + 2 * uint32_t(i));
        return v;
    }
    // Runs one instruction and checks that PC moved past it.
    void run(const std::vector<uint8_t>& code)
    {
        load(code_at, code);
        cpu.step();
        EXPECT_EQ(cpu.PC(), code_at + code.size());
    }
};

using B = std::vector<uint8_t>;
using H = std::vector<uint16_t>;

// ---------------------------------------------------------------------------
// compare

struct compare_case {
    const char* name;
    const char* mnemonic;
    B s1, s2;       // byte strings (for .H: pairs of bytes, little-endian)
    uint32_t l1, l2;  // lengths in elements
    uint32_t r26;
    int s, z, cy;   // flags after (cy from 0 before, except the stop form sets it)
    uint32_t r28, r27;
    B s1_after, s2_after;
};

class V60Compare : public ::testing::TestWithParam<compare_case> {};

TEST_P(V60Compare, FlagsEndStateAndMemory)
{
    const compare_case& c = GetParam();
    string_machine m;
    m.bytes_at(A1, c.s1);
    m.bytes_at(A2, c.s2);
    m.cpu.m_regs[26] = c.r26;
    m.cpu.m_ov = 1;
    m.cpu.m_z = 1;
    m.cpu.m_s = 1;
    const auto code = encode(c.mnemonic, {ind(1), len(c.l1), ind(2), len(c.l2)});
    EXPECT_EQ(code.size(), 4u + 1 + 1);
    m.run(code);
    EXPECT_EQ(m.cpu.m_s, c.s);
    EXPECT_EQ(m.cpu.m_z, c.z);
    EXPECT_EQ(m.cpu.m_cy, c.cy);
    EXPECT_EQ(m.cpu.m_ov, 1) << "OV is never changed";
    EXPECT_EQ(m.cpu.m_regs[28], c.r28);
    EXPECT_EQ(m.cpu.m_regs[27], c.r27);
    EXPECT_EQ(m.bytes(A1, c.s1_after.size()), c.s1_after);
    EXPECT_EQ(m.bytes(A2, c.s2_after.size()), c.s2_after);
}

const compare_case compare_cases[] = {
    // R28/R27 are the lengths plus the index where the compare stopped.
    {"differ_at_2_second_greater", "CMPC.B", {0x41, 0x42, 0x43}, {0x41, 0x42, 0x44}, 3, 3, 0, 0, 0, 0, 5, 5,
     {0x41, 0x42, 0x43, guard}, {0x41, 0x42, 0x44, guard}},
    {"differ_at_1_second_smaller", "CMPC.B", {0x41, 0x50}, {0x41, 0x20}, 2, 2, 0, 1, 0, 0, 3, 3, {}, {}},
    {"equal_prefix_shorter_first", "CMPC.B", {1, 2, 3}, {1, 2, 3, 4, 5}, 3, 5, 0, 0, 0, 0, 6, 8, {}, {}},
    {"equal_prefix_shorter_second", "CMPC.B", {1, 2, 3, 4, 5}, {1, 2, 3}, 5, 3, 0, 1, 0, 0, 8, 6, {}, {}},
    {"equal_strings", "CMPC.B", {9, 8, 7}, {9, 8, 7}, 3, 3, 0, 0, 1, 0, 6, 6, {}, {}},
    {"both_empty_are_equal", "CMPC.B", {}, {}, 0, 0, 0, 0, 1, 0, 0, 0, {}, {}},
    // Elements compare unsigned.
    {"unsigned_elements", "CMPC.B", {0x7F}, {0x80}, 1, 1, 0, 0, 0, 0, 1, 1, {}, {}},
    // The fill form pads the shorter string but compares only the shorter
    // length.
    {"fill_pads_first_string", "CMPCF.B", {5, 6}, {5, 6, 7, 8}, 2, 4, 0x1234AB, 0, 0, 0, 4, 6,
     {5, 6, 0xAB, 0xAB, guard}, {5, 6, 7, 8}},
    {"fill_pads_second_string", "CMPCF.B", {5, 6, 7}, {5}, 3, 1, 0x3C, 1, 0, 0, 4, 2, {5, 6, 7},
     {5, 0x3C, 0x3C, guard}},
    {"stop_at_r26_pair_clears_carry", "CMPCS.B", {1, 0, 3}, {1, 0, 4}, 3, 3, 0, 0, 0, 0, 4, 4, {}, {}},
    {"stop_not_met_keeps_carry", "CMPCS.B", {1, 2, 3}, {1, 2, 4}, 3, 3, 0, 0, 0, 1, 5, 5, {}, {}},
    {"stop_byte_only_counts_when_equal", "CMPCS.B", {1, 0x20}, {1, 0x30}, 2, 2, 0x20, 0, 0, 1, 3, 3, {}, {}},
    // Halfwords: unsigned 16-bit elements, 2 per index in R28/R27.
    {"halfword_differ_in_high_byte", "CMPC.H", {0x00, 0x01, 0xFF, 0x02}, {0x00, 0x01, 0x00, 0x03}, 2, 2, 0, 0, 0,
     0, 4, 4, {}, {}},
    {"halfword_equal", "CMPC.H", {1, 2, 3, 4}, {1, 2, 3, 4}, 2, 2, 0, 0, 1, 0, 6, 6, {}, {}},
    {"halfword_fill_uses_the_low_half_of_r26", "CMPCF.H", {0x11, 0x22}, {0x11, 0x22, 0, 0}, 1, 2, 0xBEEF5566, 0, 0, 0,
     3, 4, {0x11, 0x22, 0x66, 0x55, guard}, {}},
    {"halfword_stop", "CMPCS.H", {0x34, 0x12, 9, 9}, {0x34, 0x12, 8, 8}, 2, 2, 0x1234, 0, 0, 0, 2, 2, {}, {}},
};

INSTANTIATE_TEST_SUITE_P(Tables, V60Compare, ::testing::ValuesIn(compare_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A plain model: S says that string 2 sorts before string 1, Z that they are
// equal, with a shorter string that is a prefix sorting first.
TEST(V60Compare, RandomStringsAgainstLexicographicOrder)
{
    std::mt19937 rng(20260512);
    for (int size = 1; size <= 2; ++size) {
        const char* mnemonic = size == 1 ? "CMPC.B" : "CMPC.H";
        for (int iter = 0; iter < 400; ++iter) {
            std::vector<uint16_t> s1(rng() % 6), s2(rng() % 6);
            // A small alphabet makes common prefixes likely.
            for (auto& e : s1)
                e = uint16_t(0x4100 * (size - 1) + 0x41 + rng() % 2);
            for (auto& e : s2)
                e = uint16_t(0x4100 * (size - 1) + 0x41 + rng() % 2);
            string_machine m;
            for (size_t i = 0; i < s1.size(); ++i)
                size == 1 ? m.mem.poke8(A1 + uint32_t(i), uint8_t(s1[i])) : m.mem.poke16(A1 + 2 * uint32_t(i), s1[i]);
            for (size_t i = 0; i < s2.size(); ++i)
                size == 1 ? m.mem.poke8(A2 + uint32_t(i), uint8_t(s2[i])) : m.mem.poke16(A2 + 2 * uint32_t(i), s2[i]);
            m.cpu.m_regs[7] = uint32_t(s1.size());
            m.cpu.m_regs[8] = uint32_t(s2.size());
            m.run(encode(mnemonic, {ind(1), len_reg(7), ind(2), len_reg(8)}));
            const bool second_first = std::lexicographical_compare(s2.begin(), s2.end(), s1.begin(), s1.end());
            const auto mismatch = std::mismatch(s1.begin(), s1.end(), s2.begin(), s2.end());
            const uint32_t stop = uint32_t(mismatch.first - s1.begin());
            SCOPED_TRACE(::testing::Message() << mnemonic << " lengths " << s1.size() << ", " << s2.size());
            EXPECT_EQ(m.cpu.m_s, second_first ? 1 : 0);
            EXPECT_EQ(m.cpu.m_z, s1 == s2 ? 1 : 0);
            EXPECT_EQ(m.cpu.m_regs[28], s1.size() + stop * size);
            EXPECT_EQ(m.cpu.m_regs[27], s2.size() + stop * size);
        }
    }
}

// The compares hand the decoder the byte size even for halfword strings, so
// an autoincrement steps by 1; the halfword moves step by 2.
TEST(V60Compare, HalfwordCompareDecodesOperandsWithTheByteSize)
{
    string_machine m;
    m.cpu.m_regs[5] = A1;
    m.cpu.m_regs[6] = A2;
    m.run(encode("CMPC.H", {inc(5), len(1), inc(6), len(1)}));
    EXPECT_EQ(m.cpu.m_regs[5], A1 + 1);
    EXPECT_EQ(m.cpu.m_regs[6], A2 + 1);

    string_machine n;
    n.cpu.m_regs[5] = A1;
    n.cpu.m_regs[6] = A2;
    n.run(encode("MOVCU.H", {inc(5), len(1), inc(6), len(1)}));
    EXPECT_EQ(n.cpu.m_regs[5], A1 + 2);
    EXPECT_EQ(n.cpu.m_regs[6], A2 + 2);
}

// ---------------------------------------------------------------------------
// moves

struct move_case {
    const char* name;
    const char* mnemonic;
    H src;            // source elements (bytes use the low 8 bits)
    uint32_t l1, l2;
    uint32_t r26;
    H dst_after;      // destination from A2, guard included
    int32_t r28_off;  // R28 - A1
    int32_t r27_off;  // R27 - A2
};

class V60Move : public ::testing::TestWithParam<move_case> {};

TEST_P(V60Move, CopiesFillsAndLeavesTheEndState)
{
    const move_case& c = GetParam();
    const bool half = std::string(c.mnemonic).ends_with(".H");
    string_machine m;
    for (size_t i = 0; i < c.src.size(); ++i)
        half ? m.mem.poke16(A1 + 2 * uint32_t(i), c.src[i]) : m.mem.poke8(A1 + uint32_t(i), uint8_t(c.src[i]));
    m.cpu.m_regs[26] = c.r26;
    m.cpu.m_cy = m.cpu.m_ov = m.cpu.m_s = m.cpu.m_z = 1;
    m.run(encode(c.mnemonic, {ind(1), len(c.l1), ind(2), len(c.l2)}));
    H got(c.dst_after.size());
    for (size_t i = 0; i < got.size(); ++i)
        got[i] = half ? m.mem.peek16(A2 + 2 * uint32_t(i)) : m.mem.peek8(A2 + uint32_t(i));
    EXPECT_EQ(got, c.dst_after);
    EXPECT_EQ(int32_t(m.cpu.m_regs[28] - A1), c.r28_off);
    EXPECT_EQ(int32_t(m.cpu.m_regs[27] - A2), c.r27_off);
    EXPECT_TRUE(m.cpu.m_cy && m.cpu.m_ov && m.cpu.m_s && m.cpu.m_z) << "no flag changes";
}

constexpr uint16_t gg = 0xEEEE;  // guard halfword

const move_case move_cases[] = {
    {"up_copies_the_shorter_length", "MOVCU.B", {1, 2, 3, 4}, 4, 2, 0, {1, 2, guard}, 2, 2},
    {"up_source_shorter", "MOVCU.B", {1, 2}, 2, 4, 0, {1, 2, guard, guard}, 2, 2},
    {"up_empty", "MOVCU.B", {1}, 0, 3, 0, {guard}, 0, 0},
    // The stop element is copied, and R28/R27 point at it.
    {"stop_copies_the_stop_byte", "MOVCS.B", {7, 8, 0, 9}, 4, 4, 0xFF00, {7, 8, 0, guard}, 2, 2},
    {"stop_not_met", "MOVCS.B", {7, 8, 9}, 3, 5, 0x42, {7, 8, 9, guard}, 3, 3},
    {"fill_up_pads_to_the_second_length", "MOVCFU.B", {7, 8}, 2, 5, 0x5A, {7, 8, 0x5A, 0x5A, 0x5A, guard}, 2, 5},
    {"fill_up_source_longer_has_nothing_to_pad", "MOVCFU.B", {7, 8, 9}, 3, 2, 0x5A, {7, 8, guard}, 2, 2},
    {"fill_up_halfwords_r27_past_the_end", "MOVCFU.H", {0x1111, 0x2222}, 2, 5, 0x77AB,
     {0x1111, 0x2222, 0x77AB, 0x77AB, 0x77AB, gg}, 4, 10},
    {"stop_halfword_on_the_low_half_of_r26", "MOVCS.H", {0x0102, 0xBEEF, 0x0304}, 3, 3, 0xFFFFBEEF,
     {0x0102, 0xBEEF, gg}, 2, 2},
    // Downward: both end registers count from each string's own end.
    {"down_copies_the_low_part", "MOVCD.B", {1, 2, 3}, 3, 3, 0, {1, 2, 3, guard}, -1, -1},
    {"down_source_longer", "MOVCD.B", {1, 2, 3, 4}, 4, 2, 0, {1, 2, guard}, 1, -1},
    {"down_fill_pads_the_top_and_ends_below_the_string", "MOVCFD.B", {1, 2}, 2, 5, 0x99,
     {1, 2, 0x99, 0x99, 0x99, guard}, -1, -1},
    {"down_fill_halfwords", "MOVCFD.H", {0xAAAA}, 1, 3, 0x1234, {0xAAAA, 0x1234, 0x1234, gg}, -2, -2},
    {"down_halfwords_source_longer", "MOVCD.H", {5, 6, 7}, 3, 1, 0, {5, gg}, 2, -2},
};

INSTANTIATE_TEST_SUITE_P(Tables, V60Move, ::testing::ValuesIn(move_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The downward fill copies from the top of the copied part down, then fills
// from the highest element down.
TEST(V60Move, DownwardFillBusOrder)
{
    string_machine m;
    m.bytes_at(A1, {0x10, 0x20});
    m.cpu.m_regs[26] = 0x99;
    m.load(code_at, encode("MOVCFD.B", {ind(1), len(2), ind(2), len(5)}));
    m.start_logging();
    m.cpu.step();
    const std::vector<bus_access> expected = {
        {access_kind::read, 8, A1 + 1, 0x20}, {access_kind::write, 8, A2 + 1, 0x20},
        {access_kind::read, 8, A1 + 0, 0x10}, {access_kind::write, 8, A2 + 0, 0x10},
        {access_kind::write, 8, A2 + 4, 0x99}, {access_kind::write, 8, A2 + 3, 0x99},
        {access_kind::write, 8, A2 + 2, 0x99},
    };
    EXPECT_EQ(m.data.log_entries, expected);
}

// Element by element from the bottom: an overlapping upward move onto the
// next byte repeats the first byte, as the hardware's loop does.
TEST(V60Move, OverlappingUpwardMoveRepeatsTheFirstElement)
{
    string_machine m;
    m.bytes_at(A1, {1, 2, 3, 4, 5});
    m.cpu.m_regs[3] = A1 + 1;
    m.run(encode("MOVCU.B", {ind(1), len(4), ind(3), len(4)}));
    EXPECT_EQ(m.bytes(A1, 6), (B{1, 1, 1, 1, 1, guard}));
}

TEST(V60Move, RandomNonOverlappingMovesCopyTheShorterLength)
{
    std::mt19937 rng(7);
    for (int iter = 0; iter < 300; ++iter) {
        const bool half = iter & 1, down = iter & 2;
        const char* mnemonic = half ? (down ? "MOVCD.H" : "MOVCU.H") : (down ? "MOVCD.B" : "MOVCU.B");
        const uint32_t l1 = rng() % 40, l2 = rng() % 40;
        string_machine m;
        H src(l1);
        for (auto& e : src)
            e = uint16_t(half ? rng() : rng() & 0xFF);
        for (uint32_t i = 0; i < l1; ++i)
            half ? m.mem.poke16(A1 + 2 * i, src[i]) : m.mem.poke8(A1 + i, uint8_t(src[i]));
        m.cpu.m_regs[9] = l1;
        m.run(encode(mnemonic, {ind(1), len_reg(9), ind(2), len(l2)}));
        const uint32_t n = std::min(l1, l2);
        SCOPED_TRACE(::testing::Message() << mnemonic << " " << l1 << " into " << l2);
        for (uint32_t i = 0; i < l2 + 2; ++i) {
            const uint32_t got = half ? m.mem.peek16(A2 + 2 * i) : m.mem.peek8(A2 + i);
            const uint32_t want = i < n ? src[i] : (half ? gg : guard);
            ASSERT_EQ(got, want) << "element " << i;
        }
    }
}

// ---------------------------------------------------------------------------
// search and skip

struct walk_case {
    const char* name;
    const char* mnemonic;
    H string;       // elements from A1 (bytes use the low 8 bits)
    uint32_t l1;
    uint32_t v;
    int z;
    int32_t r28_off;  // R28 - A1
    uint32_t r27;
};

class V60Walk : public ::testing::TestWithParam<walk_case> {};

TEST_P(V60Walk, StopsAndLeavesTheEndState)
{
    const walk_case& c = GetParam();
    const bool half = std::string(c.mnemonic).ends_with(".H");
    string_machine m;
    for (size_t i = 0; i < c.string.size(); ++i)
        half ? m.mem.poke16(A1 + 2 * uint32_t(i), c.string[i]) : m.mem.poke8(A1 + uint32_t(i), uint8_t(c.string[i]));
    m.cpu.m_regs[4] = c.v;
    m.cpu.m_z = uint8_t(!c.z);
    m.cpu.m_s = m.cpu.m_cy = m.cpu.m_ov = 1;
    const auto code = encode(c.mnemonic, {ind(1), len(c.l1), R(4)});
    EXPECT_EQ(code.size(), 3u + 1 + 1);
    m.run(code);
    EXPECT_EQ(m.cpu.m_z, c.z);
    EXPECT_EQ(int32_t(m.cpu.m_regs[28] - A1), c.r28_off);
    EXPECT_EQ(m.cpu.m_regs[27], c.r27);
    EXPECT_TRUE(m.cpu.m_s && m.cpu.m_cy && m.cpu.m_ov) << "only Z changes";
}

const walk_case walk_cases[] = {
    {"search_up_finds_at_4", "SCHCU.B", {1, 2, 3, 4, 9, 9}, 6, 9, 0, 4, 4},
    {"search_up_not_found", "SCHCU.B", {1, 2, 3}, 3, 9, 1, 3, 3},
    {"search_up_empty", "SCHCU.B", {9}, 0, 9, 1, 0, 0},
    {"search_compares_the_low_byte_of_the_value", "SCHCU.B", {1, 0x34}, 2, 0x1234, 0, 1, 1},
    {"skip_up_stops_on_the_first_other", "SKPCU.B", {7, 7, 7, 8}, 4, 7, 0, 3, 3},
    {"skip_up_runs_out", "SKPCU.B", {7, 7}, 2, 7, 1, 2, 2},
    {"search_up_halfwords", "SCHCU.H", {0x100, 0x200, 0x300}, 3, 0x300, 0, 4, 2},
    {"skip_up_halfwords_run_out", "SKPCU.H", {5, 5}, 2, 5, 1, 4, 2},
    // The byte walk down starts one past the last byte; Z is set only when
    // it stops on that first byte.
    {"search_down_bytes_stops_inside", "SCHCD.B", {9, 1, 2, 3}, 4, 9, 0, 0, 0},
    {"search_down_bytes_first_examined_is_past_the_end", "SCHCD.B", {1, 2, 3, 4, 9}, 4, 9, 1, 4, 4},
    {"search_down_bytes_not_found", "SCHCD.B", {1, 2, 3, 4, 5}, 4, 9, 0, -1, 0xFFFFFFFF},
    {"skip_down_bytes", "SKPCD.B", {1, 2, 7, 7, 7}, 4, 7, 0, 1, 1},
    {"search_down_bytes_empty_examines_its_one_byte", "SCHCD.B", {9}, 0, 9, 1, 0, 0},
    // The halfword walk down starts at the last element; Z is always clear.
    {"search_down_halves", "SCHCD.H", {9, 1, 9, 2}, 4, 9, 0, 4, 2},
    {"search_down_halves_not_found", "SCHCD.H", {1, 2}, 2, 9, 0, -2, 0xFFFFFFFF},
    {"skip_down_halves", "SKPCD.H", {3, 4, 4}, 3, 4, 0, 0, 0},
    {"search_down_halves_empty", "SCHCD.H", {9}, 0, 9, 0, -2, 0xFFFFFFFF},
};

INSTANTIATE_TEST_SUITE_P(Tables, V60Walk, ::testing::ValuesIn(walk_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(V60Walk, DownwardByteSearchReadsOnePastTheEndFirst)
{
    string_machine m;
    m.bytes_at(A1, {5, 6, 7, 8, 9});
    m.cpu.m_regs[4] = 6;
    m.load(code_at, encode("SCHCD.B", {ind(1), len(4), R(4)}));
    m.start_logging();
    m.cpu.step();
    const std::vector<bus_access> expected = {
        {access_kind::read, 8, A1 + 4, 9}, {access_kind::read, 8, A1 + 3, 8},
        {access_kind::read, 8, A1 + 2, 7}, {access_kind::read, 8, A1 + 1, 6},
    };
    EXPECT_EQ(m.data.log_entries, expected);
    EXPECT_EQ(m.cpu.m_regs[28], A1 + 1);
}

// A register length with bit 31 set: nothing examined.
TEST(V60Walk, DownwardByteWalkWithNegativeLengthExaminesNothing)
{
    string_machine m;
    m.cpu.m_regs[7] = 0xFFFFFFFE;
    m.cpu.m_regs[4] = 0;
    m.load(code_at, encode("SKPCD.B", {ind(1), len_reg(7), R(4)}));
    m.start_logging();
    m.cpu.step();
    EXPECT_TRUE(m.data.log_entries.empty());
    EXPECT_EQ(m.cpu.m_z, 1);
    EXPECT_EQ(m.cpu.m_regs[28], A1 - 2);
    EXPECT_EQ(m.cpu.m_regs[27], 0xFFFFFFFEu);
}

// The element operand is a halfword for the .H forms: an immediate is two
// bytes long.
TEST(V60Walk, HalfwordElementImmediate)
{
    string_machine m;
    m.halves_at(A1, {0x1111, 0xABCD});
    const auto code = encode("SCHCU.H", {ind(1), len(2), imm(0xABCD)});
    EXPECT_EQ(code.size(), 3u + 1 + 3);
    m.run(code);
    EXPECT_EQ(m.cpu.m_regs[27], 1u);
    EXPECT_EQ(m.cpu.m_z, 0);
}

// ---------------------------------------------------------------------------
// operand fields and lengths

// A memory operand with a displacement and a register-named length on both
// sides: the fields and length bytes are found where the layout puts them.
TEST(V60StringLayout, LongFieldsAndRegisterLengths)
{
    string_machine m;
    m.bytes_at(A1 + 0x120, {1, 2, 3});
    m.cpu.m_regs[10] = 3;
    m.cpu.m_regs[11] = 3;
    m.cpu.m_regs[12] = A2 - 0x4000;
    const auto code = encode("MOVCU.B", {direct(A1 + 0x120), len_reg(10), disp(12, 0x4000), len_reg(11)});
    EXPECT_EQ(code.size(), 4u + 5 + 3);
    m.run(code);
    EXPECT_EQ(m.bytes(A2, 4), (B{1, 2, 3, guard}));
    EXPECT_EQ(m.cpu.m_regs[28], A1 + 0x123);
}

TEST(V60StringStopTest, UnassignedEntriesStop)
{
    const std::pair<std::vector<uint8_t>, const char*> cases[] = {
        {{0x58, 0x03, 0x61, 0x00, 0x62, 0x00}, "^Unhandled 58 opcode at PC: /001000\n$"},
        {{0x5A, 0x1C, 0x61, 0x00, 0x62}, "^Unhandled 5A opcode at PC: /001000\n$"},
    };
    for (const auto& [code, report] : cases) {
        machine m(1 << 16);
        m.load(code_at, code);
        EXPECT_V60_STOPS(m.cpu, m.cpu.step(), report);
    }
}

}  // namespace
