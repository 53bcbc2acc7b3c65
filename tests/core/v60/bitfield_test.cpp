// Bit-string (group 5B) and bit-field (group 5D) instructions, checked
// against a naive model that sees memory as one long array of bits: bit k of
// the 24-bit address space is bit (k mod 8) of the byte at k / 8, and a bit
// operand (B, O) is bit 8B + O, negative offsets included.

#include "v60_encoder.h"
#include "v60_fixture.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace v60enc;
using v60_test::access_kind;
using v60_test::bus_access;
using v60_test::machine;

namespace {

constexpr uint32_t code_at = 0x1000;
constexpr uint64_t space_bits = uint64_t(1) << 27;  // 2^24 bytes

// The bit array, read and written one bit at a time.
uint64_t bit_index(uint32_t base, int64_t offset)
{
    const int64_t k = int64_t(base & 0xFFFFFF) * 8 + offset;
    return uint64_t(((k % int64_t(space_bits)) + int64_t(space_bits)) % int64_t(space_bits));
}

int get_bit(const std::vector<uint8_t>& mem, uint64_t k)
{
    return (mem[k >> 3] >> (k & 7)) & 1;
}

void set_bit(std::vector<uint8_t>& mem, uint64_t k, int v)
{
    mem[k >> 3] = uint8_t((mem[k >> 3] & ~(1 << (k & 7))) | (v << (k & 7)));
}

// Test memory: the CPU's flat 16 MiB and a copy of it for the model. A test
// keeps one for all its iterations and rewrites the regions it uses.
struct bit_machine : machine {
    std::vector<uint8_t> model = std::vector<uint8_t>(full_memory);

    void randomise(std::mt19937& rng, uint32_t from, uint32_t to, int density)
    {
        for (uint32_t a = from; a < to; ++a) {
            // Sparse or dense bits, so that searches run for a while.
            uint8_t b = 0;
            for (int i = 0; i < 8; ++i)
                b |= uint8_t(int(rng() % 100) < density) << i;
            mem.poke8(a, b);
            model[a] = b;
        }
    }
    void expect_memory_matches(uint32_t from, uint32_t to)
    {
        for (uint32_t a = from; a < to; ++a)
            ASSERT_EQ(mem.peek8(a), model[a]) << "byte " << std::hex << a;
    }
    void run(const std::vector<uint8_t>& code)
    {
        load(code_at, code);
        cpu.step();
        EXPECT_EQ(cpu.PC(), code_at + code.size());
    }
};

// The byte address the CPU forms for (B, O): B plus O's 32-bit pattern
// shifted right by 3, all 32 bits kept (the bus cuts to 24).
uint32_t byte_address(uint32_t base, int32_t offset)
{
    return base + (uint32_t(offset) >> 3);
}

// A random bit operand within a region, and its encoding: alternately
// [Rb](Rx), whose offset is the whole index register, and a 16-bit signed
// displacement from Rb.
struct bit_operand {
    uint32_t base;
    int32_t offset;
};

operand encode_bit_operand(machine& m, const bit_operand& b, int rb, int rx, bool indexed)
{
    m.cpu.m_regs[rb] = b.base;
    if (indexed) {
        m.cpu.m_regs[rx] = uint32_t(b.offset);
        return ind_idx(rb, rx);
    }
    return disp(rb, b.offset, 16);
}

bit_operand random_bit_operand(std::mt19937& rng)
{
    return {uint32_t(0x40000 + rng() % 0x400), int32_t(rng() % 4001) - 2000};
}

// ---------------------------------------------------------------------------
// SCH0BSU, SCH1BSU

TEST(V60BitSearch, RandomStringsAgainstTheBitArray)
{
    std::mt19937 rng(91);
    bit_machine m;
    for (int iter = 0; iter < 400; ++iter) {
        const int wanted = iter & 1;
        // Mostly the other value, so that the first wanted bit lies far out.
        m.randomise(rng, 0x3FE00, 0x40600, wanted ? 2 : 98);
        const bit_operand b = random_bit_operand(rng);
        const uint32_t length = (iter & 2) ? rng() % 128 : rng() % 300;
        m.cpu.m_regs[9] = length;
        m.cpu.m_regs[28] = 0xDEAD;
        const operand field = encode_bit_operand(m, b, 1, 2, iter & 4);
        const operand len_op = length < 128 && (iter & 8) ? len(length) : len_reg(9);
        m.cpu.m_z = uint8_t(iter & 16 ? 1 : 0);
        m.run(encode(wanted ? "SCH1BSU" : "SCH0BSU", {field, len_op, R(3)}));

        uint32_t i = 0;
        while (i < length && get_bit(m.model, bit_index(b.base, int64_t(b.offset) + i)) != wanted)
            ++i;
        SCOPED_TRACE(::testing::Message() << "iteration " << iter << " B " << std::hex << b.base << std::dec
                                          << " O " << b.offset << " L " << length);
        EXPECT_EQ(m.cpu.m_regs[3], i);
        EXPECT_EQ(m.cpu.m_z, i == length ? 1 : 0);
        // R28 follows the byte that holds the last bit looked at.
        const uint32_t last = i < length ? i : length - 1;
        const uint32_t r28 = length == 0 ? 0xDEAD : byte_address(b.base, b.offset) + ((b.offset & 7) + last) / 8;
        EXPECT_EQ(m.cpu.m_regs[28], r28);
    }
}

struct search_case {
    const char* name;
    const char* mnemonic;
    std::vector<uint8_t> bytes;  // at 0x2000
    int32_t offset;
    uint32_t length;
    uint32_t found;
    int z;
    uint32_t r28;
};

class V60BitSearchCases : public ::testing::TestWithParam<search_case> {};

TEST_P(V60BitSearchCases, CountZAndR28)
{
    const search_case& c = GetParam();
    machine m;
    m.mem.load(0x2000, c.bytes);
    m.cpu.m_regs[1] = 0x2000;
    m.cpu.m_regs[2] = uint32_t(c.offset);
    m.cpu.m_regs[28] = 0xDEAD;
    m.cpu.m_z = uint8_t(!c.z);
    m.load(code_at, encode(c.mnemonic, {ind_idx(1, 2), len(c.length), R(3)}));
    m.cpu.step();
    EXPECT_EQ(m.cpu.m_regs[3], c.found);
    EXPECT_EQ(m.cpu.m_z, c.z);
    EXPECT_EQ(m.cpu.m_regs[28], c.r28);
}

const search_case search_cases[] = {
    {"one_in_the_second_byte", "SCH1BSU", {0x00, 0x04}, 3, 16, 7, 0, 0x2001},
    {"zero_in_a_run_of_ones", "SCH0BSU", {0xFF, 0xFF}, 0, 8, 8, 1, 0x2000},
    {"found_at_once", "SCH0BSU", {0xFE}, 0, 8, 0, 0, 0x2000},
    {"empty_string_leaves_r28", "SCH1BSU", {0xFF}, 0, 0, 0, 1, 0xDEAD},
    // O = -1 is bit 7 of the byte below B (0x1FFF, which holds 0); R28 keeps
    // the shifted offset's full 32 bits.
    {"negative_offset_reaches_below", "SCH0BSU", {0xFF}, -1, 4, 0, 0, 0x2000 + 0x1FFFFFFF},
    {"negative_offset_walks_up_into_b", "SCH1BSU", {0x04}, -1, 8, 3, 0, 0x2000 + 0x1FFFFFFF + 1},
};

INSTANTIATE_TEST_SUITE_P(Tables, V60BitSearchCases, ::testing::ValuesIn(search_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// MOVBSU, MOVBSD

TEST(V60BitMove, RandomMovesAgainstTheBitArray)
{
    std::mt19937 rng(5);
    bit_machine m;
    for (int iter = 0; iter < 400; ++iter) {
        m.randomise(rng, 0x3FE00, 0x40600, 50);
        m.randomise(rng, 0x7FE00, 0x80600, 50);
        const bit_operand src = random_bit_operand(rng);
        bit_operand dst = random_bit_operand(rng);
        dst.base += 0x40000;
        const uint32_t length = rng() % 200;
        const bool down = iter & 1;
        m.cpu.m_regs[9] = length;
        m.cpu.m_regs[27] = m.cpu.m_regs[28] = 0xDEAD;
        const operand f1 = encode_bit_operand(m, src, 1, 2, iter & 2);
        const operand f2 = encode_bit_operand(m, dst, 3, 4, iter & 4);
        m.run(encode(down ? "MOVBSD" : "MOVBSU", {f1, len_reg(9), f2}));

        for (uint32_t k = 0; k < length; ++k)
            set_bit(m.model, bit_index(dst.base, int64_t(dst.offset) + k),
                    get_bit(m.model, bit_index(src.base, int64_t(src.offset) + k)));
        SCOPED_TRACE(::testing::Message() << (down ? "MOVBSD" : "MOVBSU") << " iteration " << iter << " L "
                                          << length);
        m.expect_memory_matches(0x3FE00, 0x40600);
        m.expect_memory_matches(0x7FE00, 0x80600);
        // R28 and R27 end at the bytes of the last bit copied: the top bit
        // moving up, bit 0 moving down.
        if (length == 0) {
            EXPECT_EQ(m.cpu.m_regs[28], 0xDEADu);
            EXPECT_EQ(m.cpu.m_regs[27], 0xDEADu);
        } else {
            const uint32_t last = down ? 0 : length - 1;
            EXPECT_EQ(m.cpu.m_regs[28] & 0xFFFFFF, bit_index(src.base, int64_t(src.offset) + last) >> 3);
            EXPECT_EQ(m.cpu.m_regs[27] & 0xFFFFFF, bit_index(dst.base, int64_t(dst.offset) + last) >> 3);
        }
    }
}

// Three bits from offset 6 into offset 7: the first destination byte is
// written when the walk leaves it, the second at the end. Bytes are read as
// the walk enters them.
TEST(V60BitMove, UpwardWalkWritesEachDestinationByteOnLeavingIt)
{
    machine m;
    m.mem.load(0x2000, {0b1100'0000, 0b0000'0001});  // source bits 6, 7, 8 = 1, 1, 1
    m.mem.load(0x3000, {0x00, 0xF0});
    m.cpu.m_regs[1] = 0x2000;
    m.cpu.m_regs[2] = 0x3000;
    m.load(code_at, encode("MOVBSU", {disp(1, 6), len(3), disp(2, 7)}));
    m.start_logging();
    m.cpu.step();
    const std::vector<bus_access> expected = {
        {access_kind::read, 8, 0x2000, 0xC0}, {access_kind::read, 8, 0x3000, 0x00},
        {access_kind::write, 8, 0x3000, 0x80}, {access_kind::read, 8, 0x3001, 0xF0},
        {access_kind::read, 8, 0x2001, 0x01}, {access_kind::write, 8, 0x3001, 0xF3},
    };
    EXPECT_EQ(m.data.log_entries, expected);
    EXPECT_EQ(m.cpu.m_regs[28], 0x2001u);
    EXPECT_EQ(m.cpu.m_regs[27], 0x3001u);
}

TEST(V60BitMove, DownwardSingleBitWritesTheDestinationOnce)
{
    for (int32_t dst_offset : {0, 3, 7}) {
        machine m;
        m.mem.load(0x2000, {0x20});  // bit 5
        m.cpu.m_regs[1] = 0x2000;
        m.cpu.m_regs[2] = 0x3000;
        m.load(code_at, encode("MOVBSD", {disp(1, 5), len(1), disp(2, dst_offset)}));
        m.start_logging();
        m.cpu.step();
        int writes = 0;
        for (const bus_access& a : m.data.log_entries)
            writes += a.kind == access_kind::write;
        EXPECT_EQ(writes, 1) << "offset " << dst_offset;
        EXPECT_EQ(m.mem.peek8(0x3000), 1u << dst_offset);
    }
}

// ---------------------------------------------------------------------------
// EXTBFS, EXTBFZ, EXTBFL

// The field: up to L bits from bit position p of the 32-bit word at the
// operand's byte; bits beyond the word read as 0.
uint32_t model_field(const std::vector<uint8_t>& mem, uint32_t base, int32_t offset, uint32_t length)
{
    const uint32_t word_at = byte_address(base, offset);
    const uint32_t p = uint32_t(offset) & 7;
    uint32_t f = 0;
    for (uint32_t k = 0; k < length && k < 32; ++k)
        if (p + k < 32)
            f |= uint32_t(get_bit(mem, bit_index(word_at, p + k))) << k;
    return f;
}

TEST(V60BitField, RandomExtractsAgainstTheBitArray)
{
    std::mt19937 rng(17);
    bit_machine m;
    for (int iter = 0; iter < 600; ++iter) {
        m.randomise(rng, 0x3FE00, 0x40600, 50);
        const bit_operand b = random_bit_operand(rng);
        const uint32_t length = rng() % 33;
        m.cpu.m_regs[1] = b.base;
        m.cpu.m_regs[2] = uint32_t(b.offset);
        const char* mnemonic = iter % 3 == 0 ? "EXTBFZ" : iter % 3 == 1 ? "EXTBFS" : "EXTBFL";
        m.run(encode(mnemonic, {ind_idx(1, 2), len(length), R(3)}));

        const uint32_t f = model_field(m.model, b.base, b.offset, length);
        uint32_t want = f;
        if (iter % 3 == 1 && length > 0 && length < 32 && (f >> (length - 1)) & 1)
            want = f | (0xFFFFFFFFu << length);
        if (iter % 3 == 2)
            want = length == 0 ? 0 : length == 32 ? f : f << (32 - length);
        EXPECT_EQ(m.cpu.m_regs[3], want) << mnemonic << " iteration " << iter << " L " << length;
    }
}

struct extract_case {
    const char* name;
    const char* mnemonic;
    uint32_t word;  // at 0x2000
    uint8_t offset; // 8-bit bit displacement from R1 (zero-extended)
    uint32_t length;
    uint32_t result;
};

class V60Extract : public ::testing::TestWithParam<extract_case> {};

TEST_P(V60Extract, Result)
{
    const extract_case& c = GetParam();
    machine m;
    m.mem.poke32(0x2000, c.word);
    m.mem.poke32(0x2004, 0xFFFFFFFF);
    m.cpu.m_regs[1] = 0x2000;
    m.cpu.m_regs[3] = 0x12345678;
    m.cpu.m_regs[8] = c.length;
    const uint8_t flags_before = 1;
    m.cpu.m_cy = m.cpu.m_z = flags_before;
    m.load(code_at, encode(c.mnemonic, {disp(1, c.offset, 8), len_reg(8), R(3)}));
    m.cpu.step();
    EXPECT_EQ(m.cpu.m_regs[3], c.result);
    EXPECT_EQ(m.cpu.m_cy, flags_before) << "no flag changes";
    EXPECT_EQ(m.cpu.m_z, flags_before);
}

const extract_case extract_cases[] = {
    {"signed_negative_field", "EXTBFS", 0x0000'0080, 4, 4, 0xFFFFFFF8},
    {"zero_extended_field", "EXTBFZ", 0x0000'0080, 4, 4, 8},
    {"left_justified_field", "EXTBFL", 0x0000'0080, 4, 4, 0x80000000},
    {"signed_positive_field", "EXTBFS", 0x0000'0070, 4, 4, 7},
    {"whole_word", "EXTBFZ", 0x89AB'CDEF, 0, 32, 0x89ABCDEF},
    {"whole_word_signed", "EXTBFS", 0x89AB'CDEF, 0, 32, 0x89ABCDEF},
    {"empty_field", "EXTBFS", 0xFFFF'FFFF, 0, 0, 0},
    {"empty_field_left", "EXTBFL", 0xFFFF'FFFF, 0, 0, 0},
    // The offset's whole bytes move the word: offset 12 is bit 4 of the word
    // at 0x2001.
    {"offset_beyond_a_byte", "EXTBFZ", 0x0000'F000, 12, 4, 0xF},
    // Bits past the word's bit 31 read as 0, not from the next word.
    {"field_past_the_word_reads_zero", "EXTBFZ", 0xF000'0000, 4, 32, 0x0F000000},
    // Lengths above 32 (from a register) take the whole word.
    {"length_above_32_is_the_word", "EXTBFZ", 0x1234'5678, 0, 40, 0x12345678},
};

INSTANTIATE_TEST_SUITE_P(Cases, V60Extract, ::testing::ValuesIn(extract_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// INSBFR, INSBFL

TEST(V60BitField, RandomInsertsAgainstTheBitArray)
{
    std::mt19937 rng(33);
    bit_machine m;
    for (int iter = 0; iter < 600; ++iter) {
        m.randomise(rng, 0x3FE00, 0x40600, 50);
        const bit_operand b = random_bit_operand(rng);
        const uint32_t length = rng() % 33;
        const uint32_t v = rng();
        const bool left = iter & 1;
        m.cpu.m_regs[5] = v;
        const operand field = encode_bit_operand(m, b, 1, 2, iter & 2);
        m.run(encode(left ? "INSBFL" : "INSBFR", {R(5), field, len(length)}));

        // INSBFL takes the value's top L bits, INSBFR its low L bits; they go
        // from bit p of the word at the operand's byte, as far as bit 31.
        const uint32_t word_at = byte_address(b.base, b.offset);
        const uint32_t p = uint32_t(b.offset) & 7;
        for (uint32_t k = 0; k < length && p + k < 32; ++k) {
            const uint32_t source_bit = left ? 32 - length + k : k;
            set_bit(m.model, bit_index(word_at, p + k), (v >> source_bit) & 1);
        }
        SCOPED_TRACE(::testing::Message() << (left ? "INSBFL" : "INSBFR") << " iteration " << iter << " L "
                                          << length << " O " << b.offset);
        m.expect_memory_matches(0x3FE00, 0x40600);
        EXPECT_EQ(m.cpu.m_regs[5], v);
    }
}

TEST(V60BitField, InsertWithLengthZeroWritesTheWordBackUnchanged)
{
    machine m;
    m.mem.poke32(0x2000, 0xCAFEBABE);
    m.cpu.m_regs[1] = 0x2000;
    const auto code = encode("INSBFR", {imm(0xFFFFFFFF), disp(1, 0), len(0)});
    ASSERT_EQ(code.size(), 3u + 5 + 2);
    m.load(code_at, code);
    m.start_logging();
    m.cpu.step();
    const std::vector<bus_access> expected = {
        {access_kind::read, 32, 0x2000, 0xCAFEBABE},
        {access_kind::write, 32, 0x2000, 0xCAFEBABE},
    };
    EXPECT_EQ(m.data.log_entries, expected);
    EXPECT_EQ(m.cpu.PC(), code_at + code.size());
}

// At the top of the 24-bit space the word's bytes wrap to address 0.
TEST(V60BitField, NegativeOffsetWrapsBelowAddressZero)
{
    machine m;
    m.mem.poke8(0xFFFFFF, 0x00);
    m.mem.poke8(0x000000, 0x00);
    m.cpu.m_regs[1] = 0x000000;
    m.cpu.m_regs[2] = uint32_t(-4);  // bit 4 of the byte at 0xFFFFFF
    m.load(code_at, encode("INSBFR", {imm(0xFF), ind_idx(1, 2), len(8)}));
    m.cpu.step();
    EXPECT_EQ(m.mem.peek8(0xFFFFFF), 0xF0);
    EXPECT_EQ(m.mem.peek8(0x000000), 0x0F);
}

TEST(V60BitFieldStopTest, UnassignedEntriesStop)
{
    struct case_t {
        std::vector<uint8_t> code;
        const char* report;
    };
    const case_t cases[] = {
        {{0x5B, 0x01, 0x61, 0x08, 0x62}, "^Unhandled 5B opcode at PC: /001000\n$"},  // SCH0BSD
        {{0x5B, 0x10, 0x61, 0x08, 0x62}, "^Unhandled 5B opcode at PC: /001000\n$"},  // ANDBSU
        {{0x5D, 0x01, 0x61, 0x08, 0x62}, "^Unhandled 5D opcode at PC: /001000\n$"},  // CMPBFZ
        // A bit operand cannot be a register.
        {encode("EXTBFZ", {R(1), len(4), R(3)}, form::automatic), "^CPU - BAM1 - 6 \\(PC=001000\\)\n$"},
    };
    for (const case_t& c : cases) {
        machine m(1 << 16);
        m.load(code_at, c.code);
        EXPECT_V60_STOPS(m.cpu, m.cpu.step(), c.report);
    }
}

}  // namespace
