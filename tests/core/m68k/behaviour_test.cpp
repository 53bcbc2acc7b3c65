// Behaviour the differential test cannot check against qemu: the memory
// shifts (where qemu 7.2 is wrong), decimal bytes with digits above 9
// (where qemu does not correct), divide overflow, MOVEM's register rules
// and the read that CLR and Scc make before they write.

#include "cpu_fixture.h"

#include <ostream>

#include <vector>

namespace m68k_test {
namespace {

using m68k::reg;

struct memory_shift_case {
    const char* name;
    uint16_t opcode;  // on (A0)
    uint16_t in;
    uint16_t ccr_in;
    uint16_t out;
    uint16_t ccr_out;  // X N Z V C
};

// Test output names the case only.
void PrintTo(const memory_shift_case& c, std::ostream* os)
{
    *os << c.name;
}

class memory_shift_test : public cpu_fixture, public ::testing::WithParamInterface<memory_shift_case> {};

TEST_P(memory_shift_test, shifts_word_by_one)
{
    const memory_shift_case& t = GetParam();
    program({t.opcode});
    mem.poke16(data_at, t.in);
    set(reg::a0, data_at);
    set(reg::sr, 0x2700u | t.ccr_in);
    step();
    EXPECT_EQ(mem.peek16(data_at), t.out);
    EXPECT_EQ(get(reg::sr) & 0x1F, t.ccr_out);
}

const memory_shift_case memory_shift_cases[] = {
    {"asr_keeps_sign", 0xE0D0, 0xE812, 0x00, 0xF409, 0x08},
    {"asr_carry_out", 0xE0D0, 0x0001, 0x00, 0x0000, 0x15},
    {"lsr_shifts_in_zero", 0xE2D0, 0xE812, 0x10, 0x7409, 0x00},
    {"lsr_carry_out", 0xE2D0, 0x8001, 0x00, 0x4000, 0x11},
    {"asl_sign_change_sets_v", 0xE1D0, 0x4812, 0x00, 0x9024, 0x0A},
    {"asl_no_sign_change", 0xE1D0, 0xC000, 0x00, 0x8000, 0x19},
    {"asl_to_zero_with_sign_change", 0xE1D0, 0x8000, 0x00, 0x0000, 0x17},
    {"lsl_carry_out", 0xE3D0, 0x8001, 0x00, 0x0002, 0x11},
    {"roxr_through_x", 0xE4D0, 0x0001, 0x10, 0x8000, 0x19},
    {"rol_keeps_x", 0xE7D0, 0x8000, 0x10, 0x0001, 0x11},
};

INSTANTIATE_TEST_SUITE_P(table, memory_shift_test, ::testing::ValuesIn(memory_shift_cases),
                         [](const auto& info) { return std::string(info.param.name); });

struct decimal_case {
    const char* name;
    uint16_t opcode;  // Dy = D1, Dx = D0
    uint8_t dst, src;
    bool x;
    uint8_t out;
    bool carry;
};

// Test output names the case only.
void PrintTo(const decimal_case& c, std::ostream* os)
{
    *os << c.name;
}

class decimal_test : public cpu_fixture, public ::testing::WithParamInterface<decimal_case> {};

// The decimal correction adds 6 to a digit that went above 9 (not only to
// one that carried) and 0x60 when the byte went above 99.
TEST_P(decimal_test, corrects_digits)
{
    const decimal_case& t = GetParam();
    program({t.opcode});
    set(reg::d0, 0xAABBCC00u | t.dst);
    set(reg::d1, t.src);
    set(reg::sr, 0x2704u | (t.x ? 0x10u : 0u));
    step();
    EXPECT_EQ(get(reg::d0), 0xAABBCC00u | t.out);
    EXPECT_EQ(bool(get(reg::sr) & m68k::sr_bits::c), t.carry);
    EXPECT_EQ(bool(get(reg::sr) & m68k::sr_bits::x), t.carry);
    EXPECT_EQ(bool(get(reg::sr) & m68k::sr_bits::z), t.out == 0) << "Z only cleared";
}

const decimal_case decimal_cases[] = {
    {"abcd_plain", 0xC101, 0x45, 0x38, false, 0x83, false},
    {"abcd_carry_out", 0xC101, 0x99, 0x01, false, 0x00, true},
    {"abcd_extend_in", 0xC101, 0x99, 0x99, true, 0x99, true},
    {"abcd_digit_above_nine", 0xC101, 0x00, 0x0A, false, 0x10, false},
    {"abcd_digit_above_nine_with_extend", 0xC101, 0x00, 0x0F, true, 0x16, false},
    {"abcd_both_digits_above_nine", 0xC101, 0x9A, 0x00, false, 0x00, true},
    {"sbcd_plain", 0x8101, 0x45, 0x38, false, 0x07, false},
    {"sbcd_borrow", 0x8101, 0x00, 0x01, false, 0x99, true},
    {"sbcd_extend_in", 0x8101, 0x10, 0x00, true, 0x09, false},
    {"nbcd_zero", 0x4800, 0x00, 0x00, false, 0x00, false},
    {"nbcd_value", 0x4800, 0x01, 0x00, false, 0x99, true},
    {"nbcd_extend", 0x4800, 0x00, 0x00, true, 0x99, true},
};

INSTANTIATE_TEST_SUITE_P(table, decimal_test, ::testing::ValuesIn(decimal_cases),
                         [](const auto& info) { return std::string(info.param.name); });

struct divide_case {
    const char* name;
    uint16_t opcode;  // Dx = D0, source D1
    uint32_t dividend;
    uint16_t divisor;
    uint32_t result;  // D0 afterwards
    bool overflow;
};

// Test output names the case only.
void PrintTo(const divide_case& c, std::ostream* os)
{
    *os << c.name;
}

class divide_test : public cpu_fixture, public ::testing::WithParamInterface<divide_case> {};

TEST_P(divide_test, quotient_low_remainder_high_or_overflow)
{
    const divide_case& t = GetParam();
    program({t.opcode});
    set(reg::d0, t.dividend);
    set(reg::d1, t.divisor);
    set(reg::sr, 0x2701);  // C set going in: always cleared
    step();
    EXPECT_EQ(get(reg::d0), t.result);
    EXPECT_EQ(bool(get(reg::sr) & m68k::sr_bits::v), t.overflow);
    EXPECT_FALSE(get(reg::sr) & m68k::sr_bits::c);
}

const divide_case divide_cases[] = {
    {"divu", 0x80C1, 100007, 10, 7u << 16 | 10000, false},
    {"divu_overflow_keeps_register", 0x80C1, 0x00100000, 0x10, 0x00100000, true},
    {"divs_negative_dividend", 0x81C1, uint32_t(-7), 2, 0xFFFFFFFD, false},
    {"divs_negative_divisor", 0x81C1, 7, 0xFFFE, 0x0001FFFD, false},
    {"divs_overflow_min_by_minus_one", 0x81C1, 0x80000000, 0xFFFF, 0x80000000, true},
    {"divs_overflow_quotient_32768", 0x81C1, 32768, 1, 32768, true},
    {"divs_min_quotient", 0x81C1, uint32_t(-32768), 1, 0x00008000, false},
};

INSTANTIATE_TEST_SUITE_P(table, divide_test, ::testing::ValuesIn(divide_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The published maxima bound every operand: DIVU 140, DIVS 158; and the
// fastest DIVU is 76 outside the overflow shortcut.
TEST_F(cpu_fixture, divide_times_stay_within_published_bounds)
{
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    for (int i = 0; i < 2000; ++i) {
        const bool is_signed = i & 1;
        program({uint16_t(is_signed ? 0x81C1 : 0x80C1)});
        uint32_t dividend = next();
        if (i & 2)
            dividend >>= 16;  // mostly no overflow
        uint16_t divisor = uint16_t(next() >> 16);
        if (divisor == 0)
            divisor = 1;
        set(reg::d0, dividend);
        set(reg::d1, divisor);
        set(reg::pc, code_at);
        const int cycles = step();
        const bool overflow = get(reg::sr) & m68k::sr_bits::v;
        if (is_signed) {
            EXPECT_LE(cycles, 158);
            if (!overflow) {
                EXPECT_GE(cycles, 120);
            }
        } else {
            EXPECT_LE(cycles, 140);
            if (!overflow) {
                EXPECT_GE(cycles, 76);
            }
        }
    }
}

TEST_F(cpu_fixture, movem_postincrement_load_of_its_own_register_keeps_final_address)
{
    program({0x4CD8, 0x0101});  // movem.l (a0)+,d0/a0
    mem.poke32(data_at, 0x11111111);
    mem.poke32(data_at + 4, 0x22222222);
    set(reg::a0, data_at);
    step();
    EXPECT_EQ(get(reg::d0), 0x11111111u);
    EXPECT_EQ(get(reg::a0), data_at + 8);
}

TEST_F(cpu_fixture, movem_word_loads_sign_extend_into_data_and_address_registers)
{
    program({0x4C90, 0x0201});  // movem.w (a0),d0/a1
    mem.poke16(data_at, 0x8001);
    mem.poke16(data_at + 2, 0x7FFF);
    set(reg::a0, data_at);
    step();
    EXPECT_EQ(get(reg::d0), 0xFFFF8001u);
    EXPECT_EQ(get(reg::a1), 0x00007FFFu);
}

TEST_F(cpu_fixture, movem_predecrement_stores_its_register_before_the_decrement)
{
    program({0x48E0, 0x0080});  // movem.l a0,-(a0)
    set(reg::a0, data_at + 8);
    step();
    EXPECT_EQ(get(reg::a0), data_at + 4);
    EXPECT_EQ(mem.peek32(data_at + 4), data_at + 8);
}

TEST_F(cpu_fixture, tas_tests_then_sets_the_top_bit)
{
    program({0x4AD0});  // tas (a0)
    mem.poke8(data_at, 0x00);
    set(reg::a0, data_at);
    set(reg::sr, 0x2700);
    step();
    EXPECT_EQ(mem.peek8(data_at), 0x80);
    EXPECT_EQ(get(reg::sr) & 0x0F, uint32_t(m68k::sr_bits::z));
}

// CLR and Scc on memory read the operand before writing it, as the chip
// does, and MOVEM to registers reads a word past its last register; a
// device register with a read side effect sees those reads.
TEST(m68k_bus_cycles, reads_the_chip_makes_besides_the_operands)
{
    struct counting {
        test_bus mem;
        int reads_at_port = 0;
    } b;
    constexpr uint32_t port = 0xC20001;
    m68k::bus bus = b.mem.bus();
    bus.user = &b;
    bus.read8 = [](void* u, uint32_t a) -> uint8_t {
        auto* c = static_cast<counting*>(u);
        if (a == port)
            ++c->reads_at_port;
        return c->mem.peek8(a);
    };
    bus.read16 = [](void* u, uint32_t a) -> uint16_t {
        auto* c = static_cast<counting*>(u);
        if (a == (port & ~1u))
            ++c->reads_at_port;
        return c->mem.peek16(a);
    };
    bus.read32 = [](void* u, uint32_t a) -> uint32_t { return static_cast<counting*>(u)->mem.peek32(a); };
    bus.write8 = [](void* u, uint32_t a, uint8_t v) { static_cast<counting*>(u)->mem.poke8(a, v); };
    bus.write16 = [](void* u, uint32_t a, uint16_t v) { static_cast<counting*>(u)->mem.poke16(a, v); };
    bus.write32 = [](void* u, uint32_t a, uint32_t v) { static_cast<counting*>(u)->mem.poke32(a, v); };
    b.mem.poke32(0, 0x8000);
    b.mem.poke32(4, 0x1000);
    // clr.b $C20001; st $C20001; move.b d0,$C20001;
    // movem.w $C1FFFE,d0 (its extra read lands on the port's word)
    b.mem.code(0x1000, {0x4239, 0x00C2, 0x0001, 0x50F9, 0x00C2, 0x0001, 0x13C0, 0x00C2, 0x0001,
                        0x4CB9, 0x0001, 0x00C1, 0xFFFE});
    m68k::cpu cpu(bus);
    cpu.pulse_reset();
    cpu.execute(1);
    EXPECT_EQ(b.reads_at_port, 1);
    cpu.execute(1);
    EXPECT_EQ(b.reads_at_port, 2);
    EXPECT_EQ(b.mem.peek8(port), 0xFF);
    cpu.execute(1);
    EXPECT_EQ(b.reads_at_port, 2) << "MOVE only writes";
    cpu.execute(1);
    EXPECT_EQ(b.reads_at_port, 3) << "MOVEM to registers reads one word past the last";
}

}  // namespace
}  // namespace m68k_test
