// Single-precision floating point (group 5C) and the word/single
// conversions (group 5F), checked against the host's IEEE arithmetic: the
// expected values below are computed by the host FPU, and the rounding of
// CVT.SW by the host's own rounding modes under fesetround.

#include "v60_encoder.h"
#include "v60_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

using namespace v60enc;
using v60_test::machine;

namespace {

namespace rg = v60_reg;

// run_registers and the tests that load their own code place the instruction here. The reports in
// fatal_cases spell this address out as 00001000, so the two must change together.
constexpr uint32_t code_at = 0x1000;

// Results are compared as patterns through this, because == on floats takes -0 and +0 as equal and
// a NaN as different from itself.
uint32_t bits(float f)
{
    return std::bit_cast<uint32_t>(f);
}
float value(uint32_t b)
{
    return std::bit_cast<float>(b);
}

// The host computes through a volatile so that nothing is folded at compile
// time under a rounding assumption.
float host(float a, float b, char op)
{
    volatile float x = a, y = b;
    switch (op) {
    case '+': return x + y;
    case '-': return x - y;
    case '*': return x * y;
    default: return x / y;
    }
}

const uint32_t qnan = 0x7FC00000;
// The exponent bits are all ones and bit 22 is clear. Setting that bit to quiet it gives
// 0xFFE12345, and the rest of the payload stays.
const uint32_t nan_payload = 0xFFA12345;  // a signalling NaN with the sign bit set
const uint32_t inf = 0x7F800000;
const uint32_t ninf = 0xFF800000;
const uint32_t pzero = 0x00000000;
const uint32_t nzero = 0x80000000;
const uint32_t denormal = 0x00000003;
const uint32_t max_float = 0x7F7FFFFF;

// Operands that exercise signed zeros, NaNs, infinities, denormals,
// overflow, cancellation and rounding.
const uint32_t samples[] = {
    pzero, nzero, bits(1.0f), bits(-1.0f), bits(2.5f), bits(-2.5f), bits(3.0e9f), bits(1.0e-40f),
    denormal, max_float, bits(0.1f), bits(-7.75f), bits(16777217.0f), bits(1.0f / 3.0f),
    inf, ninf, qnan, nan_payload,
};

// Each flag is 0 or 1 here, while the core's own bytes may hold other non-zero values for a set
// flag. flags_of does the narrowing, so that expectations can be written as plain {z, s, ov, cy}
// lists.
struct flags {
    int z, s, ov, cy;
    bool operator==(const flags&) const = default;
};

flags flags_of(const v60& c)
{
    return {c.m_z != 0, c.m_s != 0, c.m_ov != 0, c.m_cy != 0};
}

// GoogleTest finds this operator through the type's namespace and prints the flags by name on a
// mismatch; without it the message would show raw bytes.
std::ostream& operator<<(std::ostream& o, const flags& f)
{
    return o << "Z" << f.z << " S" << f.s << " OV" << f.ov << " CY" << f.cy;
}

// Runs `mnemonic R1, R2` with R1 = a and R2 = b; the sub-operation byte's
// m bits come from the register fields.
machine& run_registers(machine& m, const char* mnemonic, uint32_t a, uint32_t b, int cy = 1, int ov = 1)
{
    const auto code = encode(mnemonic, {R(1), R(2)});
    // Loading on each call also puts PC back at code_at, so a loop can run many cases on one
    // machine.
    m.load(code_at, code);
    m.cpu.m_regs[1] = a;
    m.cpu.m_regs[2] = b;
    // CY and OV start out set unless the caller says otherwise, so an instruction that should
    // clear them can't pass by leaving them alone.
    m.cpu.m_cy = uint8_t(cy);
    m.cpu.m_ov = uint8_t(ov);
    m.cpu.step();
    EXPECT_EQ(m.cpu.PC(), code_at + code.size());
    return m;
}

// ---------------------------------------------------------------------------
// ADDF.S, SUBF.S, MULF.S, DIVF.S

struct arith_op {
    const char* mnemonic;
    char op;
};

TEST(V60FloatArithmetic, EveryPairOfSamplesMatchesTheHost)
{
    const arith_op ops[] = {{"ADDF.S", '+'}, {"SUBF.S", '-'}, {"MULF.S", '*'}, {"DIVF.S", '/'}};
    machine m(1 << 16);
    for (const arith_op& op : ops) {
        for (uint32_t a : samples) {
            for (uint32_t b : samples) {
                run_registers(m, op.mnemonic, a, b);
                // Operand 2 is the left-hand side: b op a.
                uint32_t r = bits(host(value(b), value(a), op.op));
                SCOPED_TRACE(::testing::Message() << op.mnemonic << " " << std::hex << a << ", " << b);
                // With two NaN operands IEEE leaves open whose payload comes
                // through (and the compiler may swap the operands of + and *);
                // either one, quieted, is right.
                if (std::isnan(value(a)) && std::isnan(value(b))) {
                    const uint32_t got = m.cpu.m_regs[2];
                    EXPECT_TRUE(got == (a | 0x00400000) || got == (b | 0x00400000)) << std::hex << got;
                    // Z and S below are then checked against the NaN that came through. For qnan
                    // with nan_payload the two allowed results are 0x7FC00000 and 0xFFE12345, and
                    // their signs differ.
                    r = got;
                }
                EXPECT_EQ(m.cpu.m_regs[2], r);
                // Z and S are expected from the result's pattern, so -0 means Z clear and S set.
                // OV and CY must end clear although run_registers set both.
                EXPECT_EQ(flags_of(m.cpu), (flags{r == 0, (r >> 31) != 0, 0, 0}));
                EXPECT_EQ(m.cpu.m_regs[1], a);
            }
        }
    }
}

// One hand-written case, run as the instruction with a in R1 and b in R2, so result is b op a.
struct arith_case {
    // Becomes part of the test's name, so it must be unique in its table and hold just letters,
    // digits and underscores. The same goes for the other case tables.
    const char* name;
    const char* mnemonic;
    uint32_t a, b;  // operand 1, operand 2
    uint32_t result;
    flags f;
};

class V60FloatArithmeticCases : public ::testing::TestWithParam<arith_case> {};

TEST_P(V60FloatArithmeticCases, ResultAndFlags)
{
    const arith_case& c = GetParam();
    machine m(1 << 16);
    run_registers(m, c.mnemonic, c.a, c.b);
    EXPECT_EQ(m.cpu.m_regs[2], c.result);
    EXPECT_EQ(flags_of(m.cpu), c.f);
}

// These pin results without the host's arithmetic. The operand order shows in the last case:
// SUBF.S with 1 and 5 gives 5 - 1 = 4, where the other order would give -4.
const arith_case arith_cases[] = {
    {"add_to_zero_is_positive_zero", "ADDF.S", bits(-1.0f), bits(1.0f), pzero, {1, 0, 0, 0}},
    // Z looks at the pattern: a negative zero result leaves it clear.
    {"negative_zero_minus_zero_keeps_the_sign", "SUBF.S", pzero, nzero, nzero, {0, 1, 0, 0}},
    {"divide_by_zero_gives_infinity", "DIVF.S", pzero, bits(-3.0f), ninf, {0, 1, 0, 0}},
    {"overflow_to_infinity", "MULF.S", bits(2.0f), max_float, inf, {0, 0, 0, 0}},
    {"subtract_order_is_second_minus_first", "SUBF.S", bits(1.0f), bits(5.0f), bits(4.0f), {0, 0, 0, 0}},
};

INSTANTIATE_TEST_SUITE_P(Cases, V60FloatArithmeticCases, ::testing::ValuesIn(arith_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(V60FloatArithmetic, MemoryDestinationIsReadAndWrittenInPlace)
{
    machine m;
    m.cpu.m_regs[3] = 0x2000;
    m.mem.poke32(0x2010, bits(1.5f));
    m.mem.poke32(0x3000, bits(0.25f));
    // First operand through memory, immediate-free: [/0x3000]; destination 16[R3].
    const auto code = encode("ADDF.S", {direct(0x3000), disp(3, 0x10)});
    m.load(code_at, code);
    m.start_logging();
    m.cpu.step();
    EXPECT_EQ(m.mem.peek32(0x2010), bits(1.75f));
    EXPECT_EQ(m.cpu.PC(), code_at + code.size());
    using v60_test::access_kind;
    // The whole log is compared, so order and count both matter: operand 1 is read first, then the
    // destination is read once and written once at the same address.
    const std::vector<v60_test::bus_access> expected = {
        {access_kind::read, 32, 0x3000, bits(0.25f)},
        {access_kind::read, 32, 0x2010, bits(1.5f)},
        {access_kind::write, 32, 0x2010, bits(1.75f)},
    };
    EXPECT_EQ(m.data.log_entries, expected);
}

TEST(V60FloatArithmetic, ImmediateFirstOperandIsAWord)
{
    machine m;
    const auto code = encode("MULF.S", {imm(bits(-0.5f)), R(7)});
    // Two bytes of opcode and format, a field byte with the four-byte immediate, and one register
    // field make 8 bytes.
    ASSERT_EQ(code.size(), 2u + 5 + 1);
    m.load(code_at, code);
    m.cpu.m_regs[7] = bits(6.0f);
    m.cpu.step();
    EXPECT_EQ(m.cpu.m_regs[7], bits(-3.0f));
    EXPECT_EQ(m.cpu.PC(), code_at + code.size());
}

// ---------------------------------------------------------------------------
// CMPF.S

TEST(V60Cmpf, FlagsFollowTheDifferenceAndNothingIsWritten)
{
    machine m(1 << 16);
    for (uint32_t a : samples) {
        for (uint32_t b : samples) {
            run_registers(m, "CMPF.S", a, b);
            const float d = host(value(b), value(a), '-');
            SCOPED_TRACE(::testing::Message() << std::hex << a << ", " << b);
            // Unlike the arithmetic group, these flags compare by value: a difference of -0 still
            // sets Z and leaves S clear, and a NaN difference fails both tests, so both flags stay
            // clear.
            EXPECT_EQ(flags_of(m.cpu), (flags{d == 0.0f, d < 0.0f, 0, 0}));
            EXPECT_EQ(m.cpu.m_regs[1], a);
            EXPECT_EQ(m.cpu.m_regs[2], b);
        }
    }
}

TEST(V60Cmpf, EdgeCases)
{
    machine m(1 << 16);
    run_registers(m, "CMPF.S", qnan, bits(1.0f));
    EXPECT_EQ(flags_of(m.cpu), (flags{0, 0, 0, 0})) << "NaN compares with nothing";
    run_registers(m, "CMPF.S", inf, inf);
    EXPECT_EQ(flags_of(m.cpu), (flags{0, 0, 0, 0})) << "inf - inf is NaN";
    run_registers(m, "CMPF.S", nzero, pzero);
    EXPECT_EQ(flags_of(m.cpu), (flags{1, 0, 0, 0})) << "both zeros are equal";
    run_registers(m, "CMPF.S", bits(2.0f), bits(1.0f));
    EXPECT_EQ(flags_of(m.cpu), (flags{0, 1, 0, 0})) << "second below first";
}

// ---------------------------------------------------------------------------
// MOVF.S, NEGF.S, ABSF.S

struct unary_case {
    const char* name;
    const char* mnemonic;
    uint32_t a;
    uint32_t result;
    flags f;
};

class V60FloatUnary : public ::testing::TestWithParam<unary_case> {};

// The destination is only written: a memory destination is not read.
TEST_P(V60FloatUnary, WritesTheResultWithoutReadingTheDestination)
{
    const unary_case& c = GetParam();
    machine m;
    m.cpu.m_regs[3] = 0x2000;
    m.mem.poke32(0x2000, 0x12345678);
    m.cpu.m_regs[1] = c.a;
    // The four flags start set, so each zero in a case's flags proves that the instruction wrote
    // that flag.
    m.cpu.m_cy = 1;
    m.cpu.m_ov = 1;
    m.cpu.m_s = 1;
    m.cpu.m_z = 1;
    const auto code = encode(c.mnemonic, {R(1), ind(3)});
    m.load(code_at, code);
    m.start_logging();
    m.cpu.step();
    EXPECT_EQ(m.mem.peek32(0x2000), c.result);
    EXPECT_EQ(flags_of(m.cpu), c.f);
    using v60_test::access_kind;
    EXPECT_EQ(m.data.log_entries,
              (std::vector<v60_test::bus_access>{{access_kind::write, 32, 0x2000, c.result}}));
    EXPECT_EQ(m.cpu.PC(), code_at + code.size());
}

// Z goes by value here: NEGF.S of +0 gives -0 with Z and S both set, where the arithmetic group
// would leave Z clear. S follows the sign bit for ABSF.S even on a NaN. For NEGF.S, CY is set when
// the result is below zero, so 2.5 sets it and +0 does not. NEGF.S changes just the sign bit of
// the NaN, 0xFFA12345 to 0x7FA12345, so it isn't quieted.
const unary_case unary_cases[] = {
    {"movf_keeps_flags", "MOVF.S", bits(-2.0f), bits(-2.0f), {1, 1, 1, 1}},
    {"movf_keeps_nan_payload", "MOVF.S", nan_payload, nan_payload, {1, 1, 1, 1}},
    {"negf_positive_zero", "NEGF.S", pzero, nzero, {1, 1, 0, 0}},
    {"negf_negative_zero", "NEGF.S", nzero, pzero, {1, 0, 0, 0}},
    {"negf_positive_sets_carry", "NEGF.S", bits(2.5f), bits(-2.5f), {0, 1, 0, 1}},
    {"negf_negative", "NEGF.S", bits(-7.75f), bits(7.75f), {0, 0, 0, 0}},
    {"negf_nan_flips_only_the_sign", "NEGF.S", nan_payload, nan_payload & 0x7FFFFFFF, {0, 0, 0, 0}},
    {"negf_infinity", "NEGF.S", inf, ninf, {0, 1, 0, 1}},
    {"absf_negative", "ABSF.S", bits(-7.75f), bits(7.75f), {0, 0, 0, 0}},
    {"absf_positive_unchanged", "ABSF.S", bits(3.0f), bits(3.0f), {0, 0, 0, 0}},
    // -0 does not compare below zero, and neither does a NaN.
    {"absf_negative_zero_unchanged", "ABSF.S", nzero, nzero, {1, 1, 0, 0}},
    {"absf_negative_nan_unchanged", "ABSF.S", nan_payload, nan_payload, {0, 1, 0, 0}},
    {"absf_negative_infinity", "ABSF.S", ninf, inf, {0, 0, 0, 0}},
};

INSTANTIATE_TEST_SUITE_P(Cases, V60FloatUnary, ::testing::ValuesIn(unary_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// SCLF.S

struct sclf_case {
    const char* name;
    // Signed, and encoded as a halfword immediate: -1 goes into the code as 0xFFFF.
    int16_t count;
    uint32_t x;
};

class V60Sclf : public ::testing::TestWithParam<sclf_case> {};

TEST_P(V60Sclf, ScalesByTheExactPowerOfTwo)
{
    const sclf_case& c = GetParam();
    machine m(1 << 16);
    const auto code = encode("SCLF.S", {imm(uint16_t(c.count)), R(2)});
    ASSERT_EQ(code.size(), 2u + 3 + 1) << "the count is a halfword";
    m.load(code_at, code);
    m.cpu.m_regs[2] = c.x;
    m.cpu.m_cy = 1;
    m.cpu.m_ov = 1;
    m.cpu.step();
    // The host's scaling: 2^count in double is exact, and the product rounded
    // once to single is the correctly rounded scaled value.
    volatile double scaled = double(value(c.x)) * std::ldexp(1.0, c.count);
    const uint32_t r = bits(float(scaled));
    EXPECT_EQ(m.cpu.m_regs[2], r);
    // A count of -32768 makes std::ldexp return 0, and -5 * 0 is -0, so that case expects the
    // pattern 0x80000000 with Z clear and S set.
    EXPECT_EQ(flags_of(m.cpu), (flags{r == 0, (r >> 31) != 0, 0, 0}));
    EXPECT_EQ(m.cpu.PC(), code_at + code.size());
}

// by_minus_140 gives 3 * 2^-140, which is 1536 * 2^-149 and so a denormal with the pattern 0x600.
const sclf_case sclf_cases[] = {
    {"by_31_keeps_the_sign", 31, bits(-1.5f)},
    {"by_minus_1_halves", -1, bits(3.0f)},
    {"by_0_sets_flags_from_the_value", 0, nzero},
    {"by_minus_31", -31, bits(1.0f)},
    {"into_the_denormals_rounds_once", -20, bits(1.0e-35f)},
    {"by_31_overflows", 31, max_float},
    {"zero_stays_zero", 12, pzero},
    {"nan_stays_nan", 5, qnan},
    // Beyond 31 the scale is still the true power of two.
    {"by_40", 40, bits(1.25f)},
    {"by_minus_140_underflows_to_a_denormal", -140, bits(3.0f)},
    {"by_300_overflows", 300, bits(1.0f)},
    {"by_minus_32768_gives_zero", -32768, bits(-5.0f)},
};

INSTANTIATE_TEST_SUITE_P(Counts, V60Sclf, ::testing::ValuesIn(sclf_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// CVT.WS

TEST(V60CvtWs, ConvertsSignedWordsToTheNearestSingle)
{
    // Above 2^24 a single can't hold odd integers. 16777217 lies halfway and goes to the even
    // neighbour 16777216, 16777219 goes up to 16777220, and 0xFEFFFFFF is -16777217, the negative
    // tie.
    const uint32_t words[] = {0, 1, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 16777217, 16777219, 0xFEFFFFFF, 100};
    machine m(1 << 16);
    for (uint32_t w : words) {
        run_registers(m, "CVT.WS", w, 0xDEADBEEF);
        volatile int32_t i = int32_t(w);
        const float f = float(i);
        SCOPED_TRACE(::testing::Message() << std::hex << w);
        EXPECT_EQ(m.cpu.m_regs[2], bits(f));
        EXPECT_EQ(flags_of(m.cpu), (flags{f == 0.0f, f < 0.0f, 0, f < 0.0f}));
    }
    run_registers(m, "CVT.WS", 0x80000000, 0);
    EXPECT_EQ(m.cpu.m_regs[2], 0xCF000000u) << "-2^31";
    run_registers(m, "CVT.WS", 16777217, 0);
    EXPECT_EQ(m.cpu.m_regs[2], bits(16777216.0f)) << "ties to even";
}

// ---------------------------------------------------------------------------
// CVT.SW

// The host's rounding to an integral value. Modes 1, 2 and 3-7 are the
// host's own rounding modes; mode 0 (to nearest, halfway cases away from
// zero) exists in no host mode, so it is done in double, where adding a
// half to any single value is exact.
double host_round(float x, uint32_t mode)
{
    volatile float v = x;
    if (mode == 0) {
        volatile double d = double(v) + std::copysign(0.5, double(v));
        // 0.49999997 shows why the sum is done in double: there it stays below 1 and truncates to
        // 0, while in single it would round up to 1. -2.5 becomes -3.0.
        return std::trunc(d);
    }
    const int saved = std::fegetround();
    // The rounding mode belongs to the whole thread, so it is put back before returning. The
    // volatile variables keep the rounding between the two fesetround calls.
    std::fesetround(mode == 1 ? FE_DOWNWARD : mode == 2 ? FE_UPWARD : FE_TOWARDZERO);
    volatile float r = std::nearbyint(v);
    std::fesetround(saved);
    return r;
}

struct sw_expect {
    uint32_t word;
    flags f;  // CY is what it was before
};

sw_expect host_cvt_sw(float x, uint32_t mode, int cy_before)
{
    const double r = host_round(x, mode);
    uint32_t word = 0;
    // Casting a double outside the int64_t range is undefined, so such values skip it and give 0.
    // -2^63 itself is still inside, 2^63 is not, and a NaN fails both comparisons.
    if (r >= -9223372036854775808.0 && r < 9223372036854775808.0)
        word = uint32_t(uint64_t(int64_t(r)));
    const bool s = word >> 31;
    // OV compares the sign of the word with the sign of the rounded value rather than testing the
    // range. 3e9 gives 0xB2D05E00, which reads as negative, so OV is set; 4294967296 gives the
    // word 0 with OV clear; negative infinity gives 0 with OV set.
    return {word, {word == 0, s, (s && r >= 0) || (!s && r <= -1), cy_before}};
}

const float cvt_samples[] = {
    0.0f, -0.0f, 2.5f, -2.5f, 0.5f, -0.5f, 1.5f, -1.5f, 3.0e9f, -3.0e9f, -1.0f, 0.49999997f, 8388607.5f,
    -8388607.5f, 2147483648.0f, -2147483648.0f, 4294967296.0f, 1.0e20f, -9223372036854775808.0f,
    9223372036854775808.0f, 1.0e-40f, -1.0e-40f, 123.456f, -987654.3f,
    std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
    std::numeric_limits<float>::quiet_NaN(),
};

TEST(V60CvtSw, EverySampleInEveryTkcwModeMatchesTheHost)
{
    machine m(1 << 16);
    for (uint32_t mode = 0; mode < 8; ++mode) {
        for (float x : cvt_samples) {
            for (int cy : {0, 1}) {
                m.cpu.m_regs[rg::TKCW] = 0xE000 | mode;  // only bits 0-2 choose
                // OV goes in set and must be worked out afresh, while CY goes in both ways and
                // must come out unchanged.
                run_registers(m, "CVT.SW", bits(x), 0xDEADBEEF, cy, 1);
                const sw_expect e = host_cvt_sw(x, mode, cy);
                SCOPED_TRACE(::testing::Message() << "mode " << mode << " x " << x);
                EXPECT_EQ(m.cpu.m_regs[2], e.word);
                EXPECT_EQ(flags_of(m.cpu), e.f);
            }
        }
    }
}

struct sw_case {
    const char* name;
    float x;
    int32_t by_mode[4];  // modes 0 (nearest, away), 1 (down), 2 (up), 3 (toward zero)
};

class V60CvtSwModes : public ::testing::TestWithParam<sw_case> {};

TEST_P(V60CvtSwModes, RoundsByTkcw)
{
    const sw_case& c = GetParam();
    machine m(1 << 16);
    for (uint32_t mode = 0; mode < 4; ++mode) {
        m.cpu.m_regs[rg::TKCW] = mode;
        run_registers(m, "CVT.SW", bits(c.x), 0);
        EXPECT_EQ(int32_t(m.cpu.m_regs[2]), c.by_mode[mode]) << "mode " << mode;
    }
}

// The halves tell mode 0 from ties-to-even rounding: 2.5 gives 3 rather than 2, and 0.5 gives 1
// rather than 0. -1.25 tells nearest (-1) from down (-2).
const sw_case sw_cases[] = {
    {"plus_2_5", 2.5f, {3, 2, 3, 2}},
    {"minus_2_5", -2.5f, {-3, -3, -2, -2}},
    {"plus_0_5", 0.5f, {1, 0, 1, 0}},
    {"minus_1_25", -1.25f, {-1, -2, -1, -1}},
};

INSTANTIATE_TEST_SUITE_P(Modes, V60CvtSwModes, ::testing::ValuesIn(sw_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(V60CvtSw, OverflowAndSignCases)
{
    machine m(1 << 16);
    m.cpu.m_regs[rg::TKCW] = 0;
    run_registers(m, "CVT.SW", bits(3.0e9f), 0, 0);
    EXPECT_EQ(m.cpu.m_regs[2], 3000000000u);
    EXPECT_EQ(flags_of(m.cpu), (flags{0, 1, 1, 0})) << "3e9 does not fit a signed word";
    run_registers(m, "CVT.SW", bits(-1.0f), 0, 1);
    EXPECT_EQ(m.cpu.m_regs[2], 0xFFFFFFFFu);
    EXPECT_EQ(flags_of(m.cpu), (flags{0, 1, 0, 1})) << "-1 fits; CY untouched";
    // R2 starts at 0x55, so the 0 read back must have been written.
    run_registers(m, "CVT.SW", qnan, 0x55, 0);
    EXPECT_EQ(m.cpu.m_regs[2], 0u);
    EXPECT_EQ(flags_of(m.cpu), (flags{1, 0, 0, 0})) << "NaN gives 0";
    run_registers(m, "CVT.SW", inf, 0x55, 0);
    EXPECT_EQ(m.cpu.m_regs[2], 0u) << "beyond 64 bits gives 0";
}

// The conversion neither depends on nor changes the caller's rounding mode.
TEST(V60CvtSw, LeavesTheCallersRoundingModeAlone)
{
    machine m(1 << 16);
    m.cpu.m_regs[rg::TKCW] = 0;
    const int saved = std::fegetround();
    // Upward rounding would turn -2.5 into -2, so the -3 expected below shows that mode 0 was
    // followed instead.
    std::fesetround(FE_UPWARD);
    run_registers(m, "CVT.SW", bits(-2.5f), 0);
    const int during = std::fegetround();
    // The mode is restored before the checks so that they and later tests run under the usual one.
    std::fesetround(saved);
    EXPECT_EQ(during, FE_UPWARD);
    EXPECT_EQ(int32_t(m.cpu.m_regs[2]), -3);
}

TEST(V60CvtSw, WritesAWordToMemory)
{
    machine m;
    // Mode 3 cuts -77.9 to -77; mode 0 or 1 would give -78.
    m.cpu.m_regs[rg::TKCW] = 3;
    m.cpu.m_regs[4] = 0x2000;
    m.mem.poke32(0x3000, bits(-77.9f));
    const auto code = encode("CVT.SW", {direct(0x3000), inc(4)});
    m.load(code_at, code);
    m.cpu.step();
    EXPECT_EQ(m.mem.peek32(0x2000), uint32_t(-77));
    EXPECT_EQ(m.cpu.m_regs[4], 0x2004u) << "a word autoincrement";
    EXPECT_EQ(m.cpu.PC(), code_at + code.size());
}

// ---------------------------------------------------------------------------
// what is not carried out

struct fatal_case {
    const char* name;
    std::vector<uint8_t> code;
    // A regular expression anchored at both ends, so the report must match as a whole, including
    // its newline.
    const char* report;
};

class V60FloatStopTest : public ::testing::TestWithParam<fatal_case> {};

TEST_P(V60FloatStopTest, StopsWithTheReport)
{
    const fatal_case& c = GetParam();
    machine m(1 << 16);
    m.load(code_at, c.code);
    EXPECT_V60_STOPS(m.cpu, m.cpu.step(), c.report);
}

const fatal_case fatal_cases[] = {
    {"double_precision_add", encode("ADDF.L", {R(1), R(2)}), "^Unhandled OpCode found : [0-9a-f]+5e at 00001000\n$"},
    {"cvt_ls", encode("CVT.LS", {R(1), R(2)}), "^Unhandled 5F opcode at 00001000\n$"},
    {"cvt_wl", encode("CVT.WL", {R(1), R(2)}), "^Unhandled 5F opcode at 00001000\n$"},
    {"group_5c_entry_1", {0x5C, 0x01, 0x61, 0x62}, "^Unhandled 5C opcode at 00001000\n$"},
    {"group_5c_entry_1f", {0x5C, 0x1F, 0x61, 0x62}, "^Unhandled 5C opcode at 00001000\n$"},
};

INSTANTIATE_TEST_SUITE_P(Reports, V60FloatStopTest, ::testing::ValuesIn(fatal_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
