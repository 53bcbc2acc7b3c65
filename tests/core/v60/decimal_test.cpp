// Packed-decimal instructions (group 59): every pair of BCD bytes with and
// without carry against plain integer arithmetic, chains over multi-byte
// numbers, and the packed/zoned conversions over every byte.

#include "v60_encoder.h"
#include "v60_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace v60enc;
using v60_test::machine;

namespace {

// Load address used by every test here. The stop test at the end spells it out as 001000 in its
// expected message, so the two have to change together.
constexpr uint32_t code_at = 0x1000;

// Takes 0-99 and returns one packed byte: 47 gives 4 in the high nibble and 7 in the low one,
// 0x47. A larger value would push the tens part past its nibble, so callers reduce their numbers
// first.
uint32_t to_bcd(uint32_t v)
{
    return ((v / 10) << 4) | (v % 10);
}

// Operand order of each form: sub takes the source from the destination, subr takes the
// destination from the source. The carry is subtracted in both.
enum class op { add, sub, subr };

struct decimal_form {
    const char* mnemonic;
    op kind;
};

const decimal_form forms[] = {{"ADDDC", op::add}, {"SUBDC", op::sub}, {"SUBRDC", op::subr}};

// The integer result and carry (borrow) of a form on two values 0-99.
void integer_result(op kind, int s, int d, int carry, int& result, bool& cy)
{
    int r = 0;
    switch (kind) {
    case op::add: r = d + s + carry; break;
    case op::sub: r = d - s - carry; break;
    case op::subr: r = s - carry - d; break;
    }
    // r runs from -100 (0 - 99 - 1) to 199 (99 + 99 + 1), so one test covers both the borrow below
    // zero and the carry above 99.
    cy = r < 0 || r > 99;
    // The remainder of a negative int is zero or negative in C++, so 100 is added before reducing
    // again: 0 - 1 gives -1, then 99, with the borrow reported through cy.
    result = ((r % 100) + 100) % 100;
}

TEST(V60Decimal, EveryBcdPairWithAndWithoutCarry)
{
    for (const decimal_form& f : forms) {
        machine m(1 << 16);
        // Source R1, destination R2; the length byte is not used by the
        // arithmetic.
        const auto code = encode(f.mnemonic, {R(1), R(2), len(0)});
        // The length is checked up front because the PC check below is measured against
        // code.size().
        ASSERT_EQ(code.size(), 3u + 1 + 1);
        m.load(code_at, code);
        int failures = 0;
        // The failure limit is looked at once per source value, so a row already started still
        // runs to its end.
        for (int s = 0; s < 100 && failures < 10; ++s) {
            for (int d = 0; d < 100; ++d) {
                for (int carry = 0; carry < 2; ++carry) {
                    for (int z_before = 0; z_before < 2; ++z_before) {
                        // One machine and one loaded instruction serve the whole sweep, so PC,
                        // both registers and the flags must be put back before each step.
                        m.cpu.PC() = code_at;
                        // The upper 24 bits are filler: those of the source must not leak into the
                        // sum, and those of the destination must come through unchanged.
                        m.cpu.m_regs[1] = 0xABCDEF00 | to_bcd(uint32_t(s));
                        m.cpu.m_regs[2] = 0x12345600 | to_bcd(uint32_t(d));
                        m.cpu.m_cy = uint8_t(carry);
                        m.cpu.m_z = uint8_t(z_before);
                        // S and OV are not part of the result. They start at 1 and 0 and must
                        // still hold those values after the step.
                        m.cpu.m_s = 1;
                        m.cpu.m_ov = 0;
                        m.cpu.step();
                        int r;
                        bool cy;
                        integer_result(f.kind, s, d, carry, r, cy);
                        // Z is cumulative: a step can clear it but never set it. A zero result
                        // that came with a carry clears it too, so 50 + 50 leaves 00 with CY 1 and
                        // Z 0.
                        const bool z = z_before && r == 0 && !cy;
                        const uint32_t want = 0x12345600 | to_bcd(uint32_t(r));
                        if (m.cpu.m_regs[2] != want || m.cpu.m_cy != cy || m.cpu.m_z != z || m.cpu.m_s != 1 ||
                            m.cpu.m_ov != 0 || m.cpu.PC() != code_at + code.size()) {
                            ADD_FAILURE() << f.mnemonic << " s=" << s << " d=" << d << " carry=" << carry
                                          << " Z before=" << z_before << ": got " << std::hex << m.cpu.m_regs[2]
                                          << " CY" << int(m.cpu.m_cy) << " Z" << int(m.cpu.m_z) << ", want " << want
                                          << " CY" << cy << " Z" << z;
                            ++failures;
                        }
                    }
                }
            }
        }
    }
}

// Operands and result are raw bytes rather than numbers passed through to_bcd, so that rows can
// hold nibbles above 9.
struct decimal_case {
    const char* name;
    const char* mnemonic;
    uint8_t src, dst;
    int cy_before, z_before;
    uint8_t result;
    int cy, z;
};

class V60DecimalCases : public ::testing::TestWithParam<decimal_case> {};

TEST_P(V60DecimalCases, MemoryDestination)
{
    const decimal_case& c = GetParam();
    machine m;
    m.mem.poke8(0x2000, c.src);
    // The destination is the low byte of a filled word, so a write wider than one byte would
    // disturb the AA bytes above it.
    m.mem.poke32(0x3000, 0xAAAAAA00 | c.dst);
    m.cpu.m_regs[1] = 0x2000;
    m.cpu.m_regs[2] = 0x3000;
    m.cpu.m_cy = uint8_t(c.cy_before);
    m.cpu.m_z = uint8_t(c.z_before);
    const auto code = encode(c.mnemonic, {ind(1), ind(2), len(0)});
    m.load(code_at, code);
    m.cpu.step();
    EXPECT_EQ(m.mem.peek32(0x3000), 0xAAAAAA00u | c.result) << "only the destination byte changes";
    EXPECT_EQ(m.cpu.m_cy, c.cy);
    EXPECT_EQ(m.cpu.m_z, c.z);
    EXPECT_EQ(m.cpu.PC(), code_at + code.size());
}

// Columns follow decimal_case: source, destination, CY and Z before, then result, CY and Z after.
// For example, reverse_subtract computes 10 - 1 - 3 = 6 with no borrow, and
// add_invalid_units_digit counts 0F as 15, so 15 + 1 = 16.
const decimal_case decimal_cases[] = {
    {"add_with_decimal_carry", "ADDDC", 0x45, 0x67, 0, 1, 0x12, 1, 0},
    {"add_to_exactly_100", "ADDDC", 0x50, 0x50, 0, 1, 0x00, 1, 0},
    {"zero_plus_zero_keeps_z", "ADDDC", 0x00, 0x00, 0, 1, 0x00, 0, 1},
    {"zero_plus_zero_keeps_z_clear", "ADDDC", 0x00, 0x00, 0, 0, 0x00, 0, 0},
    {"subtract_borrows", "SUBDC", 0x01, 0x00, 0, 1, 0x99, 1, 0},
    {"reverse_subtract", "SUBRDC", 0x10, 0x03, 1, 1, 0x06, 0, 0},
    // Nibbles above 9 count with their values: A0 is 100, so 100 + 99 + 1 =
    // 200 leaves 100 after the decimal carry, written back as tens digit 10.
    {"add_invalid_digits_as_their_values", "ADDDC", 0xA0, 0x99, 1, 1, 0xA0, 1, 0},
    // FF is 165: 165 + 99 + 1 = 265 is held in a byte (9) before the carry.
    {"add_sum_held_in_a_byte", "ADDDC", 0xFF, 0x99, 1, 1, 0x09, 0, 0},
    {"add_invalid_units_digit", "ADDDC", 0x0F, 0x01, 0, 1, 0x16, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, V60DecimalCases, ::testing::ValuesIn(decimal_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Eight-digit numbers, least significant byte last in memory, added byte by
// byte from the bottom with autodecrement: CY chains the bytes and Z ends
// set only when every byte came out zero.
TEST(V60Decimal, ChainAddsMultiByteNumbers)
{
    // The pairs cover no carry at all, a carry through all four bytes (99999999 + 1), a carry out
    // of the top byte only (50000000 + 50000000), and one that starts at the third byte from the
    // bottom (99990000 + 10000).
    const uint32_t pairs[][2] = {
        {12345678, 87654321}, {99999999, 1}, {0, 0}, {50000000, 50000000}, {31415926, 27182818}, {99990000, 10000},
    };
    for (const auto& p : pairs) {
        machine m;
        for (int i = 0; i < 4; ++i) {
            const uint32_t scale = i == 0 ? 1 : i == 1 ? 100 : i == 2 ? 10000 : 1000000;
            // i counts from the least significant pair of digits, which goes to the highest
            // address: 12345678 is stored as 12 34 56 78 from 0x2000.
            m.mem.poke8(0x2003 - i, uint8_t(to_bcd(p[0] / scale % 100)));
            m.mem.poke8(0x3003 - i, uint8_t(to_bcd(p[1] / scale % 100)));
        }
        // Both pointers start one past the last byte because the decrement comes before the
        // access. Four steps bring them down to the first byte, as checked at the end.
        m.cpu.m_regs[1] = 0x2004;
        m.cpu.m_regs[2] = 0x3004;
        m.cpu.m_cy = 0;
        // Z has to start set, since the additions can only clear it; CY starts clear so that
        // nothing is added to the lowest byte.
        m.cpu.m_z = 1;
        assembler a(code_at);
        for (int i = 0; i < 4; ++i)
            a.emit("ADDDC", {dec(1), dec(2), len(0)});
        m.load(code_at, a.code());
        m.steps(4);
        const uint64_t sum = uint64_t(p[0]) + p[1];
        uint32_t got = 0;
        for (int i = 0; i < 4; ++i) {
            const uint8_t b = m.mem.peek8(0x3000 + i);
            got = got * 100 + (b >> 4) * 10 + (b & 0xF);
        }
        EXPECT_EQ(got, sum % 100000000) << p[0] << " + " << p[1];
        EXPECT_EQ(m.cpu.m_cy, sum >= 100000000 ? 1 : 0) << p[0] << " + " << p[1];
        // A zero sum is not enough for Z: in 99999999 + 1 each byte becomes 00 but also carries,
        // which clears Z. Only 0 + 0 keeps it.
        EXPECT_EQ(m.cpu.m_z, sum % 100000000 == 0 && sum < 100000000 ? 1 : 0) << p[0] << " + " << p[1];
        EXPECT_EQ(m.cpu.m_regs[1], 0x2000u);
        EXPECT_EQ(m.cpu.m_regs[2], 0x3000u);
    }
}

TEST(V60Decimal, NonzeroPatternIsLoggedOnlyWithTheSwitch)
{
    machine m;
    m.cpu.m_regs[1] = 0x45;
    m.cpu.m_regs[2] = 0x11;
    m.load(code_at, encode("SUBDC", {R(1), R(2), len(0x12)}));
    // Cleared explicitly, as the variable may already be set in the environment the tests run in.
    unsetenv("V60_LOG");
    ::testing::internal::CaptureStderr();
    m.cpu.step();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // 11 - 45 is -34, which wraps to 66; the 0x12 pattern has no part in it.
    EXPECT_EQ(m.cpu.m_regs[2] & 0xFF, 0x66u) << "the pattern does not enter the arithmetic";

    m.load(code_at, encode("ADDDC", {R(1), R(2), len(0x12)}));
    // The switch changes between two steps of the same machine, so this passes only if the setting
    // is not remembered from the first step.
    setenv("V60_LOG", "1", 1);
    ::testing::internal::CaptureStderr();
    m.cpu.step();
    const std::string log = ::testing::internal::GetCapturedStderr();
    unsetenv("V60_LOG");
    EXPECT_EQ(log, "ADDDC 45 (pat: 12)\n");
}

// ---------------------------------------------------------------------------
// CVTD.PZ and CVTD.ZP

TEST(V60Cvtd, PackedToZonedOverEveryByte)
{
    for (uint32_t zone : {0x30u, 0x00u, 0x70u}) {
        machine m(1 << 16);
        const auto code = encode("CVTD.PZ", {R(1), R(2), len(zone)});
        m.load(code_at, code);
        // Invalid digits are included: each nibble is carried over as it is, so AB with zone 0x30
        // becomes 0x3B3A.
        for (uint32_t p = 0; p < 256; ++p) {
            m.cpu.PC() = code_at;
            m.cpu.m_regs[1] = 0xFFFFFF00 | p;
            // Only the low halfword is the destination, so BEEF must survive in the upper half.
            m.cpu.m_regs[2] = 0xBEEF0000;
            // Z starts set so that every nonzero byte has to clear it.
            m.cpu.m_z = 1;
            m.cpu.step();
            // Tens digit in the low byte, units in the high byte, each under
            // the zone.
            const uint32_t tens = p >> 4, units = p & 0xF;
            const uint32_t want = 0xBEEF0000 | (zone | units) << 8 | (zone | tens);
            ASSERT_EQ(m.cpu.m_regs[2], want) << "P " << p << " zone " << zone;
            ASSERT_EQ(m.cpu.m_z, p == 0 ? 1 : 0) << "P " << p;
        }
    }
}

TEST(V60Cvtd, ZonedToPackedOverEveryValidDigitPair)
{
    machine m(1 << 16);
    const auto code = encode("CVTD.ZP", {R(1), R(2), len(0x30)});
    m.load(code_at, code);
    for (uint32_t tens = 0; tens < 10; ++tens) {
        for (uint32_t units = 0; units < 10; ++units) {
            m.cpu.PC() = code_at;
            // Units sit in the high byte and tens in the low one, so 42 is given as 0x3234 and
            // must pack to 0x42. The 5555 above them must not affect the result.
            m.cpu.m_regs[1] = 0x55550000 | (0x30 | units) << 8 | (0x30 | tens);
            m.cpu.m_regs[2] = 0xCCCCCCCC;
            m.cpu.m_z = 1;
            m.cpu.step();
            const uint32_t packed = tens << 4 | units;
            ASSERT_EQ(m.cpu.m_regs[2], 0xCCCCCC00 | packed);
            ASSERT_EQ(m.cpu.m_z, packed == 0 ? 1 : 0);
        }
    }
}

TEST(V60Cvtd, RoundTripThroughMemory)
{
    machine m;
    m.mem.poke8(0x2000, 0x42);
    m.cpu.m_regs[1] = 0x2000;
    m.cpu.m_regs[2] = 0x3000;
    m.cpu.m_regs[3] = 0x4000;
    assembler a(code_at);
    a.emit("CVTD.PZ", {ind(1), ind(2), len(0x30)});
    // Reads through the same register the first instruction wrote through, so the zoned halfword
    // at 0x3000 links the two conversions.
    a.emit("CVTD.ZP", {ind(2), ind(3), len(0x30)});
    m.load(code_at, a.code());
    m.steps(2);
    EXPECT_EQ(m.mem.peek16(0x3000), 0x3234u);
    EXPECT_EQ(m.mem.peek8(0x4000), 0x42u);
    EXPECT_EQ(m.mem.peek8(0x4001), 0x00u) << "a byte write";
    EXPECT_EQ(m.cpu.PC(), a.here());
}

// One CVTD.ZP run: the zoned source, the zone operand, the exact text expected on stderr (empty
// for none) and the packed low byte.
struct zp_log_case {
    const char* name;
    uint32_t zoned;
    uint32_t zone;
    const char* log;
    uint32_t packed;
};

class V60CvtdZpLog : public ::testing::TestWithParam<zp_log_case> {};

// Wrong zones and digits above 9 are reported to the log only; the
// conversion goes ahead.
TEST_P(V60CvtdZpLog, ReportsAndConverts)
{
    const zp_log_case& c = GetParam();
    machine m;
    m.cpu.m_regs[1] = c.zoned;
    m.load(code_at, encode("CVTD.ZP", {R(1), R(2), len(c.zone)}));
    setenv("V60_LOG", "1", 1);
    ::testing::internal::CaptureStderr();
    m.cpu.step();
    const std::string log = ::testing::internal::GetCapturedStderr();
    // Removed straight after the step so that later tests in this process do not log.
    unsetenv("V60_LOG");
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(m.cpu.m_regs[2] & 0xFF, c.packed);
}

// In both_reports, 0x413A has zone 4 in its high byte, which gives message #1, and digit A in its
// low byte, which gives #2. It still packs tens A and units 1 into A1.
const zp_log_case zp_log_cases[] = {
    {"matching_zone_is_silent", 0x3234, 0x30, "", 0x42},
    {"zone_only_the_upper_nibble_counts", 0x3234, 0x3F, "", 0x42},
    {"wrong_zone_in_the_low_byte", 0x3244, 0x30, "CVTD.ZP Decimal exception #1!\n", 0x42},
    {"wrong_zone_in_the_high_byte", 0x5234, 0x30, "CVTD.ZP Decimal exception #1!\n", 0x42},
    {"digit_above_nine_in_both_bytes_reported_once", 0x3B3C, 0x30, "CVTD.ZP Decimal exception #2!\n", 0xCB},
    {"both_reports", 0x413A, 0x30, "CVTD.ZP Decimal exception #1!\nCVTD.ZP Decimal exception #2!\n", 0xA1},
};

INSTANTIATE_TEST_SUITE_P(Cases, V60CvtdZpLog, ::testing::ValuesIn(zp_log_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The bytes are loaded raw instead of through encode, and the message must give the address where
// the instruction starts.
TEST(V60DecimalStopTest, UnassignedEntryStops)
{
    machine m(1 << 16);
    m.load(code_at, {0x59, 0x03, 0x61, 0x62, 0x00});
    EXPECT_V60_STOPS(m.cpu, m.cpu.step(), "^Unhandled 59 opcode at PC: /001000\n$");
}

}  // namespace
