// Integer arithmetic and logic: add, subtract, compare, negate, logic,
// multiply, divide, remainder, shifts, rotates and single-bit operations.
//
// The references below work on wide signed and unsigned integers and say
// what each result means (a sum that does not fit, a difference below zero,
// a signed result outside the signed range, bits moved one place at a
// time), rather than copying the bit formulas of the handlers. The byte
// forms run exhaustively; the halfword and word forms run over a fixed
// pseudo-random sample and over tables of values worked out by hand.

#include "v60_ops_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

using namespace v60enc;
using v60_ops::flags;
using v60_ops::one_insn;
using v60_ops::parse_flags;
using v60_ops::size_info;
using v60_ops::sizes;

namespace {

// ---------------------------------------------------------------------------
// reference arithmetic

const size_info& byte_size = sizes[0];

// What an instruction leaves: the new value of operand 2 and the flags. A
// flag listed in `kept` must keep the byte it had.
struct outcome {
    uint32_t r = 0;
    flags f;
    std::string kept;
};

outcome from_result(const size_info& sz, uint32_t r)
{
    outcome o;
    o.r = r & sz.mask();
    o.f.s = sz.negative(o.r);
    o.f.z = o.r == 0;
    return o;
}

using reference = outcome (*)(const size_info&, uint32_t a, uint32_t b, bool cy);

outcome ref_add(const size_info& sz, uint32_t a, uint32_t b, bool cy, bool with_carry)
{
    const int c = with_carry && cy;
    const int64_t u = int64_t(a) + int64_t(b) + c;
    outcome o = from_result(sz, uint32_t(u));
    o.f.cy = u > int64_t(sz.mask());
    o.f.ov = !sz.fits_signed(sz.sx(a) + sz.sx(b) + c);
    return o;
}

outcome ref_sub(const size_info& sz, uint32_t a, uint32_t b, bool cy, bool with_carry)
{
    const int c = with_carry && cy;
    const int64_t u = int64_t(b) - int64_t(a) - c;
    outcome o = from_result(sz, uint32_t(u));
    o.f.cy = u < 0;
    o.f.ov = !sz.fits_signed(sz.sx(b) - sz.sx(a) - c);
    return o;
}

outcome ref_neg(const size_info& sz, uint32_t a, uint32_t, bool)
{
    const int64_t u = -int64_t(a);
    outcome o = from_result(sz, uint32_t(u));
    o.f.cy = u < 0;
    o.f.ov = !sz.fits_signed(-sz.sx(a));
    return o;
}

outcome ref_logic(const size_info& sz, uint32_t r)
{
    outcome o = from_result(sz, r);
    o.kept = "C";
    return o;
}

// MUL's OV: the double-width product's upper half, read as an unsigned
// number, is not zero; that is, the product is not in 0 .. 2^N - 1.
outcome ref_mul(const size_info& sz, uint32_t a, uint32_t b, bool)
{
    const int64_t p = sz.sx(a) * sz.sx(b);
    outcome o = from_result(sz, uint32_t(p));
    o.f.ov = !(p >= 0 && p <= int64_t(sz.mask()));
    o.kept = "C";
    return o;
}

outcome ref_mulu(const size_info& sz, uint32_t a, uint32_t b, bool)
{
    const uint64_t p = uint64_t(a & sz.mask()) * (b & sz.mask());
    outcome o = from_result(sz, uint32_t(p));
    o.f.ov = p > sz.mask();
    o.kept = "C";
    return o;
}

// Quotients truncate toward zero and remainders take the dividend's sign;
// a zero divisor leaves the dividend; the one signed quotient that does not
// fit leaves the dividend and sets OV.
outcome ref_divide(const size_info& sz, uint32_t a, uint32_t b, bool is_signed, bool remainder)
{
    a &= sz.mask();
    b &= sz.mask();
    uint32_t r = b;
    bool ov = false;
    if (a != 0) {
        if (is_signed) {
            const int64_t q = sz.sx(b) / sz.sx(a);
            if (remainder)
                r = uint32_t(sz.sx(b) % sz.sx(a));
            else if (sz.fits_signed(q))
                r = uint32_t(q);
            else
                ov = true;
        } else {
            r = remainder ? b % a : b / a;
        }
    }
    outcome o = from_result(sz, r);
    o.f.ov = ov;
    o.kept = "C";
    return o;
}

// ---------------------------------------------------------------------------
// the rig: "MN R1, R2", operand 1 in R1 and operand 2 in R2

constexpr uint32_t r1_upper = 0x5A5A5A00;  // ignored bits of operand 1
constexpr uint32_t r2_upper = 0xC3C3C300;  // bits a .B or .H result must keep

struct reg_rig : one_insn {
    explicit reg_rig(const std::string& mnemonic) : one_insn(mnemonic, {R(1), R(2)}) {}

    // Runs once; all flag bytes start as `start` describes, in their PSW-load
    // form (CY 8, OV 4, S 2, Z 1) so that a handler that keeps one keeps
    // exactly that byte.
    void exec(const size_info& sz, uint32_t a, uint32_t b, const flags& start)
    {
        cpu.m_regs[1] = (r1_upper & ~sz.mask()) | (a & sz.mask());
        cpu.m_regs[2] = (r2_upper & ~sz.mask()) | (b & sz.mask());
        v60_ops::load_flags(cpu, start);
        run();
    }

    // True when R2 and the flags match; the first few mismatches are reported.
    bool check(const size_info& sz, const outcome& want, const flags& start, bool writes, uint32_t b,
               const std::string& what, int& reported)
    {
        const uint32_t want_r2 = (r2_upper & ~sz.mask()) | (writes ? want.r : b & sz.mask());
        flags want_f = want.f;
        bool kept_ok = true;
        for (char k : want.kept) {
            if (k == 'C') {
                want_f.cy = start.cy;
                kept_ok = kept_ok && cpu.m_cy == (start.cy ? 8 : 0);
            }
            if (k == 'V') {
                want_f.ov = start.ov;
                kept_ok = kept_ok && cpu.m_ov == (start.ov ? 4 : 0);
            }
        }
        const flags got = v60_ops::flags_of(cpu);
        const bool ok = cpu.m_regs[2] == want_r2 && got == want_f && kept_ok && cpu.PC() == v60_ops::code_at + 2 + 1;
        if (!ok && reported++ < 8) {
            char buf[160];
            std::snprintf(buf, sizeof buf, "R2 %08x (want %08x), PC +%u", cpu.m_regs[2], want_r2,
                          cpu.PC() - v60_ops::code_at);
            ADD_FAILURE() << what << ": " << buf << ", flags " << got << " (want " << want_f << ")"
                          << (kept_ok ? "" : ", a kept flag byte changed");
        }
        return ok;
    }
};

std::string describe(const std::string& mn, uint32_t a, uint32_t b, const flags& start)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s a=%x b=%x cy=%d", mn.c_str(), a, b, int(start.cy));
    return buf;
}

struct family {
    const char* name;  // without the size suffix
    bool writes;       // false: CMP
    reference ref;
};

// Runs a family over all byte pairs with CY clear and set (the other flag
// bytes set too, so nothing depends on them), or over `samples` random
// pairs plus the corner values for the wider sizes.
void run_family(const family& fam, const size_info& sz, int samples)
{
    const std::string mn = std::string(fam.name) + sz.suffix;
    reg_rig rig(mn);
    int reported = 0;
    const flags starts[] = {{false, false, false, false}, {true, true, true, true}};
    auto one = [&](uint32_t a, uint32_t b) {
        for (const flags& start : starts) {
            rig.exec(sz, a, b, start);
            rig.check(sz, fam.ref(sz, a, b, start.cy), start, fam.writes, b, describe(mn, a, b, start),
                      reported);
        }
    };
    if (sz.bits == 8) {
        for (uint32_t a = 0; a < 256; ++a)
            for (uint32_t b = 0; b < 256; ++b)
                one(a, b);
        return;
    }
    const uint32_t m = sz.mask(), top = 1u << (sz.bits - 1);
    const uint32_t corners[] = {0, 1, 2, top - 1, top, top + 1, m - 1, m};
    for (uint32_t a : corners)
        for (uint32_t b : corners)
            one(a, b);
    std::mt19937 rng(0xC0FFEE ^ uint32_t(sz.bits));
    for (int i = 0; i < samples; ++i)
        one(rng() & m, rng() & m);
}

const family add_sub_families[] = {
    {"ADD", true, [](const size_info& s, uint32_t a, uint32_t b, bool cy) { return ref_add(s, a, b, cy, false); }},
    {"ADDC", true, [](const size_info& s, uint32_t a, uint32_t b, bool cy) { return ref_add(s, a, b, cy, true); }},
    {"SUB", true, [](const size_info& s, uint32_t a, uint32_t b, bool cy) { return ref_sub(s, a, b, cy, false); }},
    {"SUBC", true, [](const size_info& s, uint32_t a, uint32_t b, bool cy) { return ref_sub(s, a, b, cy, true); }},
    {"CMP", false, [](const size_info& s, uint32_t a, uint32_t b, bool cy) { return ref_sub(s, a, b, cy, false); }},
    {"NEG", true, ref_neg},
};

const family logic_families[] = {
    {"AND", true, [](const size_info& s, uint32_t a, uint32_t b, bool) { return ref_logic(s, a & b); }},
    {"OR", true, [](const size_info& s, uint32_t a, uint32_t b, bool) { return ref_logic(s, a | b); }},
    {"XOR", true, [](const size_info& s, uint32_t a, uint32_t b, bool) { return ref_logic(s, a ^ b); }},
    {"NOT", true, [](const size_info& s, uint32_t a, uint32_t, bool) { return ref_logic(s, ~a); }},
};

const family multiply_divide_families[] = {
    {"MUL", true, ref_mul},
    {"MULU", true, ref_mulu},
    {"DIV", true, [](const size_info& s, uint32_t a, uint32_t b, bool) { return ref_divide(s, a, b, true, false); }},
    {"DIVU", true,
     [](const size_info& s, uint32_t a, uint32_t b, bool) { return ref_divide(s, a, b, false, false); }},
    {"REM", true, [](const size_info& s, uint32_t a, uint32_t b, bool) { return ref_divide(s, a, b, true, true); }},
    {"REMU", true,
     [](const size_info& s, uint32_t a, uint32_t b, bool) { return ref_divide(s, a, b, false, true); }},
};

constexpr int wide_samples = 3000;

TEST(V60Alu, AddSubtractCompareNegateAgainstWideIntegers)
{
    for (const family& fam : add_sub_families)
        for (const size_info& sz : sizes)
            run_family(fam, sz, wide_samples);
}

TEST(V60Alu, LogicAgainstReference)
{
    for (const family& fam : logic_families)
        for (const size_info& sz : sizes)
            run_family(fam, sz, wide_samples);
}

TEST(V60Alu, MultiplyDivideRemainderAgainstWideIntegers)
{
    for (const family& fam : multiply_divide_families)
        for (const size_info& sz : sizes)
            run_family(fam, sz, wide_samples);
}

// ---------------------------------------------------------------------------
// hand-worked values

struct worked {
    const char* name;
    const char* mnemonic;
    uint32_t a, b;  // R1, R2 before (whole registers)
    bool cy_in;
    uint32_t r2;        // R2 after (whole register)
    const char* set;    // the flags set afterwards, as letters C V S Z
    const char* kept;   // flags that keep their bytes, as letters
};

const worked worked_cases[] = {
    {"add_b_signed_overflow", "ADD.B", 0x01, 0x7F, false, 0x80, "VS", ""},
    {"add_b_carry_to_zero", "ADD.B", 0x01, 0xFF, false, 0x00, "CZ", ""},
    {"add_h_keeps_upper_half", "ADD.H", 0x0001, 0xABCDFFFF, false, 0xABCD0000, "CZ", ""},
    {"add_w_signed_overflow", "ADD.W", 1, 0x7FFFFFFF, false, 0x80000000, "VS", ""},
    {"add_w_carry", "ADD.W", 0x80000000, 0x80000000, false, 0, "CVZ", ""},
    {"addc_w_adds_the_carry", "ADDC.W", 0x10, 0x20, true, 0x31, "", ""},
    {"addc_w_carry_makes_the_carry", "ADDC.W", 0xFFFFFFFF, 0, true, 0, "CZ", ""},
    {"sub_b_borrow", "SUB.B", 0x01, 0x00, false, 0xFF, "CS", ""},
    {"sub_w_signed_overflow", "SUB.W", 1, 0x80000000, false, 0x7FFFFFFF, "V", ""},
    {"subc_w_zero_minus_zero_with_borrow", "SUBC.W", 0, 0, true, 0xFFFFFFFF, "CS", ""},
    {"subc_h_borrow_only_from_carry", "SUBC.H", 0x1234, 0x99991234, true, 0x9999FFFF, "CS", ""},
    {"cmp_w_equal_words", "CMP.W", 0x89ABCDEF, 0x89ABCDEF, true, 0x89ABCDEF, "Z", ""},
    {"cmp_w_less_unsigned", "CMP.W", 2, 1, false, 1, "CS", ""},
    {"cmp_h_less_signed", "CMP.H", 0x0001, 0x8000, false, 0x8000, "V", ""},
    {"neg_b_most_negative", "NEG.B", 0x80, 0x11, false, 0x80, "CVS", ""},
    {"neg_w_zero", "NEG.W", 0, 5, true, 0, "Z", ""},
    {"neg_h_one", "NEG.H", 1, 0x12340000, false, 0x1234FFFF, "CS", ""},
    {"not_h_keeps_carry_clears_ov", "NOT.H", 0x00FF, 0x77770000, true, 0x7777FF00, "CS", "C"},
    {"and_w_zero", "AND.W", 0xF0F0F0F0, 0x0F0F0F0F, false, 0, "Z", "C"},
    {"or_h_sign", "OR.H", 0x8000, 0xAAAA0001, true, 0xAAAA8001, "CS", "C"},
    {"xor_b_keeps_upper", "XOR.B", 0xFF, 0x123456F0, false, 0x1234560F, "", "C"},
    {"mul_b_minus_one_times_one", "MUL.B", 0x01, 0xFF, false, 0xFF, "VS", "C"},
    {"mul_b_positive_128_to_255_leaves_ov", "MUL.B", 0x08, 0x10, false, 0x80, "S", "C"},
    {"mulu_b_wraps_to_zero", "MULU.B", 0x10, 0x10, false, 0x00, "VZ", "C"},
    {"mul_h_negative_product_sets_ov", "MUL.H", 0xFFFE, 0x0003, false, 0xFFFA, "VS", "C"},
    {"mul_w_positive_in_range", "MUL.W", 0x10000, 0x7FFF, false, 0x7FFF0000, "", "C"},
    {"mul_w_2_pow_31_leaves_ov", "MUL.W", 0x10000, 0x8000, false, 0x80000000, "S", "C"},
    {"mul_w_minus_one_times_one", "MUL.W", 1, 0xFFFFFFFF, false, 0xFFFFFFFF, "VS", "C"},
    {"mulu_w_overflow", "MULU.W", 0x10000, 0x10000, false, 0, "VZ", "C"},
    {"div_b_most_negative_by_minus_one", "DIV.B", 0xFF, 0x80, false, 0x80, "VS", "C"},
    {"div_b_truncates_toward_zero", "DIV.B", 0x02, 0xF9, false, 0xFD, "S", "C"},
    {"rem_b_sign_of_dividend", "REM.B", 0x02, 0xF9, false, 0xFF, "S", "C"},
    {"div_w_most_negative_by_minus_one", "DIV.W", 0xFFFFFFFF, 0x80000000, true, 0x80000000, "CVS", "C"},
    {"rem_w_most_negative_by_minus_one", "REM.W", 0xFFFFFFFF, 0x80000000, false, 0, "Z", "C"},
    {"rem_h_most_negative_by_minus_one", "REM.H", 0xFFFF, 0x55558000, false, 0x55550000, "Z", "C"},
    {"divu_w_by_zero_keeps_dividend", "DIVU.W", 0, 0x87654321, false, 0x87654321, "S", "C"},
    {"div_h_by_zero_keeps_dividend", "DIV.H", 0xABCD0000, 0x00000000, false, 0, "Z", "C"},
    {"remu_w_large", "REMU.W", 0x10, 0xFFFFFFFF, false, 0xF, "", "C"},
    {"divu_w_large", "DIVU.W", 0x10, 0xFFFFFFFF, false, 0x0FFFFFFF, "", "C"},
};

TEST(V60Alu, HandWorkedValues)
{
    for (const worked& w : worked_cases) {
        const flags want = parse_flags(w.set);
        const std::string kept = w.kept;
        for (bool others_set : {false, true}) {
            SCOPED_TRACE(std::string(w.name) + (others_set ? " (other flags set)" : ""));
            reg_rig rig(w.mnemonic);
            rig.cpu.m_regs[1] = w.a;
            rig.cpu.m_regs[2] = w.b;
            const flags start{w.cy_in, others_set, others_set, others_set};
            v60_ops::load_flags(rig.cpu, start);
            rig.run();
            EXPECT_EQ(rig.cpu.m_regs[2], w.r2) << std::hex << rig.cpu.m_regs[2];
            flags expect = want;
            if (kept.find('C') != std::string::npos) {
                expect.cy = start.cy;
                EXPECT_EQ(rig.cpu.m_cy, start.cy ? 8 : 0) << "CY byte kept";
            } else {
                EXPECT_TRUE(v60_ops::flags_normalized(rig.cpu));
            }
            EXPECT_EQ(v60_ops::flags_of(rig.cpu), expect);
        }
    }
}

// ---------------------------------------------------------------------------
// 64-bit multiply and divide

struct wide_case {
    const char* name;
    const char* mnemonic;
    uint32_t a;           // operand 1
    uint32_t lo, hi;      // the pair before
    uint32_t lo2, hi2;    // after
    const char* set;      // S and Z afterwards
};

const wide_case wide_cases[] = {
    {"mulx_minus_one_by_one", "MULX", 0xFFFFFFFF, 1, 0xDEAD, 0xFFFFFFFF, 0xFFFFFFFF, "S"},
    {"mulx_signed_large", "MULX", 0x80000000, 0x80000000, 0, 0, 0x40000000, ""},
    {"mulux_unsigned_large", "MULUX", 0xFFFFFFFF, 0xFFFFFFFF, 0, 1, 0xFFFFFFFE, "S"},
    {"mulux_zero", "MULUX", 0, 0x12345678, 0x9, 0, 0, "Z"},
    {"divx_ten_by_three", "DIVX", 3, 10, 0, 3, 1, ""},
    {"divx_negative_dividend", "DIVX", 3, 0xFFFFFFF6, 0xFFFFFFFF, 0xFFFFFFFD, 0xFFFFFFFF, "S"},
    {"divx_negative_divisor", "DIVX", 0xFFFFFFFD, 10, 0, 0xFFFFFFFD, 1, "S"},
    {"divux_64_by_32", "DIVUX", 0x10, 0x00000005, 0x00000001, 0x10000000, 5, ""},
    {"divux_quotient_cut_to_32_bits", "DIVUX", 1, 0x2, 0x1, 2, 0, ""},
    {"divx_quotient_cut_to_32_bits", "DIVX", 2, 0, 0x40000000, 0, 0, "Z"},
    {"divx_zero_divisor_keeps_dividend", "DIVX", 0, 0x80000001, 0x77, 0x80000001, 0x77, "S"},
    {"divux_zero_divisor_keeps_dividend", "DIVUX", 0, 0, 0x77, 0, 0x77, "Z"},
    {"divx_most_negative_by_minus_one", "DIVX", 0xFFFFFFFF, 0, 0x80000000, 0, 0, "Z"},
    {"divx_by_minus_one", "DIVX", 0xFFFFFFFF, 7, 0, 0xFFFFFFF9, 0, "S"},
};

TEST(V60Alu, WideMultiplyAndDivideOnARegisterPair)
{
    for (const wide_case& w : wide_cases) {
        SCOPED_TRACE(w.name);
        one_insn m(w.mnemonic, {R(1), R(4)});
        m.cpu.m_regs[1] = w.a;
        m.cpu.m_regs[4] = w.lo;
        m.cpu.m_regs[5] = w.hi;
        m.cpu.m_regs[6] = 0x66666666;
        v60_ops::load_flags(m.cpu, {true, true, false, false});
        EXPECT_EQ(m.run(), 3u);
        EXPECT_EQ(m.cpu.m_regs[4], w.lo2);
        EXPECT_EQ(m.cpu.m_regs[5], w.hi2);
        EXPECT_EQ(m.cpu.m_regs[6], 0x66666666u) << "only the pair changes";
        const flags want = parse_flags(w.set);
        EXPECT_EQ(m.cpu.m_s != 0, want.s);
        EXPECT_EQ(m.cpu.m_z != 0, want.z);
        EXPECT_EQ(m.cpu.m_cy, 8) << "CY keeps its byte";
        EXPECT_EQ(m.cpu.m_ov, 4) << "OV keeps its byte";
    }
}

// In memory the low word is at the address and the high word 4 above; the
// result goes out low word first.
TEST(V60Alu, WideOperandInMemoryIsLowWordFirst)
{
    for (const wide_case& w : wide_cases) {
        SCOPED_TRACE(w.name);
        one_insn m(w.mnemonic, {R(1), direct(0x3000)});
        m.cpu.m_regs[1] = w.a;
        m.mem.poke32(0x3000, w.lo);
        m.mem.poke32(0x3004, w.hi);
        m.start_logging();
        m.run();
        EXPECT_EQ(m.mem.peek32(0x3000), w.lo2);
        EXPECT_EQ(m.mem.peek32(0x3004), w.hi2);
        using v60_test::access_kind;
        std::vector<v60_test::bus_access> writes;
        for (const auto& e : m.data.log_entries)
            if (e.kind == access_kind::write)
                writes.push_back(e);
        ASSERT_EQ(writes.size(), 2u);
        EXPECT_EQ(writes[0], (v60_test::bus_access{access_kind::write, 32, 0x3000, w.lo2}));
        EXPECT_EQ(writes[1], (v60_test::bus_access{access_kind::write, 32, 0x3004, w.hi2}));
    }
}

// A pair named R31 has PC as its high word: PC follows R31 in the register
// file. The instruction reads its own address there, and a result's high
// word lands in PC, to which the run loop adds the instruction's length.
TEST(V60Alu, PairStartingAtR31ReachesPc)
{
    one_insn m("DIVUX", {R(1), R(31)});
    m.cpu.m_regs[1] = 0x10;
    m.cpu.SP() = 0x20;
    m.run();
    // (PC:SP) = 0x00001000_00000020 / 0x10 = 0x100_00000002 rem 0: quotient
    // cut to 32 bits in SP, remainder 0 in PC, then PC + 3.
    EXPECT_EQ(m.cpu.SP(), 0x00000002u);
    EXPECT_EQ(m.cpu.PC(), 3u);

    one_insn n("MULUX", {R(1), R(31)});
    n.cpu.m_regs[1] = 0x20000;
    n.cpu.SP() = 0x30000;
    n.run();
    EXPECT_EQ(n.cpu.SP(), 0u);
    EXPECT_EQ(n.cpu.PC(), 0x6u + 3) << "high word 6, then the instruction's length";
}

// ---------------------------------------------------------------------------
// shifts and rotates

// One place at a time, the way the operation is defined.
enum class shift_op { shl, sha, rot, rotc };

struct shift_outcome {
    uint32_t r;
    bool cy, ov;
};

shift_outcome ref_shift(shift_op op, const size_info& sz, uint32_t v, int count, bool cy_in)
{
    const uint32_t m = sz.mask(), top = 1u << (sz.bits - 1);
    v &= m;
    const uint32_t sign = v & top;
    const int n = count < 0 ? -count : count;
    bool cy = false, ov = false;
    if (op == shift_op::rotc)
        cy = cy_in;
    for (int i = 0; i < n; ++i) {
        if (count > 0) {
            const bool out = v & top;
            if (op == shift_op::rot) {
                v = ((v << 1) | out) & m;
                cy = v & 1;
            } else if (op == shift_op::rotc) {
                v = ((v << 1) | cy) & m;
                cy = out;
            } else {
                // SHL and SHA alike; SHA's OV: a bit other than a copy of the
                // sign went out (past N places only v's own bits count)
                if (op == shift_op::sha && i < sz.bits && out != (sign != 0))
                    ov = true;
                v = (v << 1) & m;
                cy = out;
            }
        } else {
            const bool out = v & 1;
            if (op == shift_op::rot) {
                v = (v >> 1) | (out ? top : 0);
                cy = v & top;
            } else if (op == shift_op::rotc) {
                v = (v >> 1) | (cy ? top : 0);
                cy = out;
            } else if (op == shift_op::sha) {
                v = (v >> 1) | sign;
                cy = out;
            } else {
                v = v >> 1;
                cy = out;
            }
        }
    }
    // Shifting by more than N places leaves CY clear (what the instruction
    // defines, not the last bit that moved), and so does a count of 0.
    if ((op == shift_op::shl || op == shift_op::sha) && n > sz.bits)
        cy = false;
    if (count == 0)
        cy = false;
    return {v, cy, ov};
}

struct shift_family {
    const char* name;
    shift_op op;
};
const shift_family shift_families[] = {
    {"SHL", shift_op::shl}, {"SHA", shift_op::sha}, {"ROT", shift_op::rot}, {"ROTC", shift_op::rotc}};

void run_shift(const shift_family& fam, const size_info& sz, const std::vector<uint32_t>& values)
{
    const std::string mn = std::string(fam.name) + sz.suffix;
    reg_rig rig(mn);
    int reported = 0;
    for (uint32_t v : values) {
        for (int count = -128; count <= 127; ++count) {
            for (bool cy_in : {false, true}) {
                const flags start{cy_in, true, false, false};
                // The count is R1's low byte; the bits above it are ignored.
                rig.cpu.m_regs[1] = r1_upper | uint8_t(count);
                rig.cpu.m_regs[2] = (r2_upper & ~sz.mask()) | v;
                v60_ops::load_flags(rig.cpu, start);
                rig.run();
                const shift_outcome want = ref_shift(fam.op, sz, v, count, cy_in);
                outcome o = from_result(sz, want.r);
                o.f.cy = want.cy;
                o.f.ov = want.ov;
                rig.check(sz, o, start, true, v, describe(mn, uint32_t(count), v, start), reported);
            }
        }
    }
}

TEST(V60Alu, ShiftsAndRotatesOfEveryByteByEveryCount)
{
    std::vector<uint32_t> all_bytes;
    for (uint32_t v = 0; v < 256; ++v)
        all_bytes.push_back(v);
    for (const shift_family& fam : shift_families)
        run_shift(fam, byte_size, all_bytes);
}

TEST(V60Alu, ShiftsAndRotatesOfWiderValuesByEveryCount)
{
    for (const size_info& sz : {sizes[1], sizes[2]}) {
        const uint32_t m = sz.mask(), top = 1u << (sz.bits - 1);
        std::vector<uint32_t> values = {0, 1, m, top, top | 1, top - 1, 0x5A5A5A5A & m, 0xC0000003 & m};
        std::mt19937 rng(0xBADC0DE ^ uint32_t(sz.bits));
        for (int i = 0; i < 24; ++i)
            values.push_back(rng() & m);
        for (const shift_family& fam : shift_families)
            run_shift(fam, sz, values);
    }
}

uint32_t mask_of(const std::string& mnemonic)
{
    const char size = mnemonic.back();
    return size == 'B' ? 0xFF : size == 'H' ? 0xFFFF : 0xFFFFFFFF;
}

struct shift_case {
    const char* name;
    const char* mnemonic;
    int count;
    uint32_t v;
    bool cy_in;
    uint32_t r;
    const char* set;
};

// Values worked out by hand for each form; the exhaustive runs above check
// them against the one-place-at-a-time reference as well.
const shift_case shift_cases[] = {
    {"shl_b_left_one", "SHL.B", 1, 0x81, false, 0x02, "C"},
    {"shl_b_right_one_clears_s", "SHL.B", -1, 0x81, false, 0x40, "C"},
    {"shl_b_by_8_keeps_bit_0_in_cy", "SHL.B", 8, 0x01, false, 0x00, "CZ"},
    {"shl_b_by_9_clears_cy", "SHL.B", 9, 0xFF, true, 0x00, "Z"},
    {"sha_b_right_copies_sign", "SHA.B", -1, 0x81, false, 0xC0, "CS"},
    {"sha_b_right_past_width", "SHA.B", -9, 0x80, false, 0xFF, "S"},
    {"sha_b_left_sign_copies_out", "SHA.B", 2, 0xC0, false, 0x00, "CZ"},
    {"sha_b_left_other_bits_out", "SHA.B", 2, 0xA0, false, 0x80, "VS"},
    {"sha_b_left_one_never_overflows", "SHA.B", 1, 0x40, false, 0x80, "S"},
    {"shl_w_by_32", "SHL.W", 32, 0x00000001, false, 0, "CZ"},
    {"sha_w_by_32", "SHA.W", 32, 0x00000001, false, 0, "CVZ"},
    {"sha_w_by_32_of_all_ones", "SHA.W", 32, 0xFFFFFFFF, false, 0, "CZ"},
    {"shl_w_by_minus_32", "SHL.W", -32, 0x80000000, false, 0, "CZ"},
    {"sha_w_by_minus_32", "SHA.W", -32, 0x80000000, false, 0xFFFFFFFF, "CS"},
    {"shl_w_by_minus_40_clears_cy", "SHL.W", -40, 0xFFFFFFFF, true, 0, "Z"},
    {"sha_w_by_100_all_out", "SHA.W", 100, 0x12345678, true, 0, "VZ"},
    {"sha_w_by_minus_128", "SHA.W", -128, 0x80000000, true, 0xFFFFFFFF, "S"},
    {"shl_h_zero_count_clears_cy", "SHL.H", 0, 0x8000, true, 0x8000, "S"},
    {"rot_b_left", "ROT.B", 1, 0x81, false, 0x03, "C"},
    {"rot_b_right", "ROT.B", -1, 0x81, false, 0xC0, "CS"},
    {"rot_h_by_17_is_by_1", "ROT.H", 17, 0x8001, false, 0x0003, "C"},
    {"rot_w_by_minus_36", "ROT.W", -36, 0x0000000F, false, 0xF0000000, "CS"},
    {"rotc_b_through_carry", "ROTC.B", 1, 0x80, false, 0x00, "CZ"},
    {"rotc_b_by_9_is_a_full_turn", "ROTC.B", 9, 0x80, false, 0x80, "S"},
    {"rotc_b_carry_comes_in", "ROTC.B", 1, 0x00, true, 0x01, ""},
    {"rotc_b_right_carry_comes_in_at_top", "ROTC.B", -1, 0x00, true, 0x80, "S"},
    {"rotc_b_minus_128_rotates_128_right", "ROTC.B", -128, 0x01, false, 0x80, "S"},  // 128 = 2 mod 9
    {"rotc_w_zero_count_clears_cy", "ROTC.W", 0, 5, true, 5, ""},
};

TEST(V60Alu, ShiftAndRotateWorkedValues)
{
    for (const shift_case& c : shift_cases) {
        SCOPED_TRACE(c.name);
        reg_rig rig(c.mnemonic);
        rig.cpu.m_regs[1] = uint32_t(c.count);
        rig.cpu.m_regs[2] = c.v;
        v60_ops::load_flags(rig.cpu, {c.cy_in, true, false, false});
        rig.run();
        EXPECT_EQ(rig.cpu.m_regs[2] & mask_of(c.mnemonic), c.r);
        EXPECT_EQ(v60_ops::flags_of(rig.cpu), parse_flags(c.set));
        EXPECT_TRUE(v60_ops::flags_normalized(rig.cpu));
    }
}

// ROTC with a PSW-loaded CY byte of 8 brings in one bit, not eight.
TEST(V60Alu, RotcTakesALoadedCarryByteAsOneBit)
{
    reg_rig rig("ROTC.W");
    rig.cpu.m_regs[1] = 1;
    rig.cpu.m_regs[2] = 0;
    rig.cpu.m_cy = 8;
    rig.cpu.m_ov = 4;
    rig.run();
    EXPECT_EQ(rig.cpu.m_regs[2], 1u);
    EXPECT_EQ(rig.cpu.m_ov, 0);
}

// ---------------------------------------------------------------------------
// single-bit instructions

struct bit_case {
    const char* name;
    const char* mnemonic;
    uint32_t bit_number;  // operand 1 as given
    uint32_t word;
    uint32_t after;
    bool old_bit;
};

const bit_case bit_cases[] = {
    {"test1_bit_35_is_bit_3", "TEST1", 35, 0x00000008, 0x00000008, true},
    {"test1_clear_bit", "TEST1", 31, 0x7FFFFFFF, 0x7FFFFFFF, false},
    {"set1_top_bit_of_the_whole_register", "SET1", 31, 0x00000001, 0x80000001, false},
    {"set1_already_set", "SET1", 0, 0x00000001, 0x00000001, true},
    {"clr1_bit_16", "CLR1", 16, 0xFFFFFFFF, 0xFFFEFFFF, true},
    {"clr1_number_above_31_wraps", "CLR1", 0xFFFFFFE4, 0x00000010, 0x00000000, true},
    {"not1_sets", "NOT1", 7, 0x00000000, 0x00000080, false},
    {"not1_clears", "NOT1", 7, 0x00000080, 0x00000000, true},
};

TEST(V60Alu, SingleBitOperationsOnARegister)
{
    for (const bit_case& c : bit_cases) {
        SCOPED_TRACE(c.name);
        reg_rig rig(c.mnemonic);
        rig.cpu.m_regs[1] = c.bit_number;
        rig.cpu.m_regs[2] = c.word;
        v60_ops::load_flags(rig.cpu, {!c.old_bit, true, true, c.old_bit});
        rig.run();
        EXPECT_EQ(rig.cpu.m_regs[2], c.after);
        EXPECT_EQ(rig.cpu.m_cy, c.old_bit ? 1 : 0);
        EXPECT_EQ(rig.cpu.m_z, c.old_bit ? 0 : 1);
        EXPECT_EQ(rig.cpu.m_ov, 4) << "OV keeps its byte";
        EXPECT_EQ(rig.cpu.m_s, 2) << "S keeps its byte";
    }
}

TEST(V60Alu, SingleBitOperationsOnAMemoryWord)
{
    using v60_test::access_kind;
    using v60_test::bus_access;
    for (const bit_case& c : bit_cases) {
        SCOPED_TRACE(c.name);
        one_insn m(c.mnemonic, {R(1), direct(0x3000)});
        m.cpu.m_regs[1] = c.bit_number;
        m.mem.poke32(0x3000, c.word);
        m.start_logging();
        m.run();
        EXPECT_EQ(m.mem.peek32(0x3000), c.after);
        EXPECT_EQ(m.cpu.m_cy != 0, c.old_bit);
        std::vector<bus_access> want = {{access_kind::read, 32, 0x3000, c.word}};
        if (std::string(c.mnemonic) != "TEST1")
            want.push_back({access_kind::write, 32, 0x3000, c.after});
        EXPECT_EQ(m.data.log_entries, want);
    }
}

// ---------------------------------------------------------------------------
// the read-modify-write shape on memory

struct rmw_case {
    const char* mnemonic;
    int width;
    uint32_t a, old_value, new_value;
    bool writes;
};

// Memory destinations are read and then written at the same address with
// the instruction's width, even when the value does not change; CMP only
// reads.
TEST(V60Alu, MemoryDestinationIsReadThenWrittenAtTheSameAddress)
{
    using v60_test::access_kind;
    using v60_test::bus_access;
    const rmw_case cases[] = {
        {"ADD.B", 8, 1, 0x7F, 0x80, true},       {"ADD.H", 16, 1, 0xFFFF, 0, true},
        {"SUBC.W", 32, 1, 3, 2, true},           {"AND.W", 32, 0xFFFFFFFF, 5, 5, true},
        {"OR.B", 8, 0, 0x5A, 0x5A, true},        {"MUL.H", 16, 3, 7, 21, true},
        {"DIVU.W", 32, 0, 0x1234, 0x1234, true}, {"REM.B", 8, 3, 7, 1, true},
        {"SHL.H", 16, 4, 0x0F0F, 0xF0F0, true},  {"ROTC.W", 32, 0, 9, 9, true},
        {"CMP.W", 32, 9, 9, 9, false},           {"CMP.B", 8, 1, 0, 0, false},
    };
    for (const rmw_case& c : cases) {
        SCOPED_TRACE(c.mnemonic);
        one_insn m(c.mnemonic, {R(1), direct(0x3001)});
        m.cpu.m_regs[1] = c.a;
        if (c.width == 8)
            m.mem.poke8(0x3001, uint8_t(c.old_value));
        else if (c.width == 16)
            m.mem.poke16(0x3001, uint16_t(c.old_value));
        else
            m.mem.poke32(0x3001, c.old_value);
        m.start_logging();
        EXPECT_EQ(m.run(), 7u) << "opcode, format byte and a five-byte direct field";
        std::vector<bus_access> want = {{access_kind::read, c.width, 0x3001, c.old_value}};
        if (c.writes)
            want.push_back({access_kind::write, c.width, 0x3001, c.new_value});
        EXPECT_EQ(m.data.log_entries, want);
    }
}

// Operand 1 may come from anywhere: here memory through an index, with
// operand 2 a register in format II.
TEST(V60Alu, FormatTwoWithAMemorySourceAndARegisterDestination)
{
    one_insn m("SUB.H", {idx(3, 0x10, 4), R(2)}, form::II);
    m.cpu.m_regs[3] = 0x3000;
    m.cpu.m_regs[4] = 2;  // scaled by 2 for a halfword
    m.mem.poke16(0x3014, 0x0005);
    m.cpu.m_regs[2] = 0xAAAA0003;
    const uint32_t length = m.run();
    EXPECT_EQ(length, 2u + 3u + 1u);
    EXPECT_EQ(m.cpu.m_regs[2], 0xAAAAFFFEu);
    EXPECT_EQ(v60_ops::flags_of(m.cpu), parse_flags("CS"));
}

}  // namespace
