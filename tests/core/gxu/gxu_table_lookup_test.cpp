// The table-ROM lookups of both geometry paths over one ROM: the DSP's table
// ports on the low-level path and the library's table registers on the
// high-level one. Words of the ROM equal their index except a few planted
// ones, so a result names the word it came from. Reciprocal and inverse
// square root read the ROM alike on both paths; the sine and the arctangent
// pick their words by rules of each path's own, so the same operand may
// read a different word on each (the tables below carry such operands on
// both sides).

#include "board_fixture.h"
#include "core/gxu/gxu_hle.h"
#include "core/gxu/gxu_lle_tables.h"
#include "gxu_lle_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <set>

namespace {

using namespace board_test;
using namespace gxu_test;

// Arctangent operands: three sign words (the other bits play no part) and
// the table position.
std::array<uint32_t, 4> atan_operands(bool s0, bool s1, bool s2, uint32_t t)
{
    const uint32_t sign = 0x80000000;
    return {s0 ? sign | 5 : 5, s1 ? sign | 6 : 6, s2 ? sign | 7 : 7, t};
}

std::array<uint32_t, 4> one(uint32_t operand) { return {operand, 0, 0, 0}; }
std::array<uint32_t, 4> one(float operand) { return {bits(operand), 0, 0, 0}; }

std::string case_name(const ::testing::TestParamInfo<lookup_case>& info) { return info.param.name; }

// ---------------------------------------------------------------------------
// The DSP's table ports
// ---------------------------------------------------------------------------

// The operand goes to the lookup's first port (the arctangent's four to
// ports 36-39); the result comes from the first port plus the variant.
uint32_t through_ports(lle_board& t, const lookup_case& c)
{
    switch (c.kind) {
    case lookup::sine:
        return t.port(32, c.operands[0], 32 + c.variant);
    case lookup::reciprocal:
        return t.port(40, c.operands[0], 40 + c.variant);
    case lookup::inverse_sqrt:
        return t.port(42, c.operands[0], 42 + c.variant);
    case lookup::arctangent:
        for (uint32_t i = 0; i < 3; ++i)
            t.port(36 + i, c.operands[i], unused_port);
        return t.port(39, c.operands[3], 36 + c.variant);
    }
    return 0;
}

class gxu_dsp_table_port : public ::testing::TestWithParam<lookup_case> {};

TEST_P(gxu_dsp_table_port, reads_the_word_its_rule_selects)
{
    const lookup_case& c = GetParam();
    lle_board t(port_service, table_rom());
    EXPECT_EQ(through_ports(t, c), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    cases, gxu_dsp_table_port,
    ::testing::Values(
        lookup_case{"port_32_quarter_turn_reads_the_last_word", lookup::sine, one(0x4000u), 0, 0x3FFF},
        lookup_case{"port_33_adds_a_quarter_turn", lookup::sine, one(0u), 1, 0x3FFF},
        lookup_case{"port_34_adds_half_a_turn_flipping_the_sign", lookup::sine, one(0u), 2, 0x80000000},
        lookup_case{"port_35_adds_three_quarters", lookup::sine, one(0u), 3, 0x80003FFF},
        lookup_case{"first_quadrant_reads_forwards", lookup::sine, one(0x0123u), 0, 0x0123},
        lookup_case{"step_after_the_peak_reads_the_last_word_too", lookup::sine, one(0x4001u), 0, 0x3FFF},
        lookup_case{"falling_quadrant_reads_0x4000_minus_the_offset", lookup::sine, one(0x4002u), 0, 0x3FFE},
        lookup_case{"end_of_the_falling_quadrant_reads_word_1", lookup::sine, one(0x7FFFu), 0, 0x0001},
        lookup_case{"fourth_quadrant_negated", lookup::sine, one(0xC001u), 0, 0x80003FFF},
        lookup_case{"reciprocal_of_3", lookup::reciprocal, one(3.0f), 0, bits(1.0f / 3.0f)},
        lookup_case{"reciprocal_of_minus_3_flips_the_sign", lookup::reciprocal, one(-3.0f), 0, bits(-1.0f / 3.0f)},
        lookup_case{"inverse_sqrt_port_42_clears_the_sign", lookup::inverse_sqrt, one(4.0f), 0, bits(0.25f)},
        lookup_case{"inverse_sqrt_port_43_keeps_the_tables_sign", lookup::inverse_sqrt, one(4.0f), 1,
                    bits(-0.125f)},
        // Word 0x4010 holds 0x2EF01111, whose high half is adjusted to 0x2EEF.
        lookup_case{"atan_position_0x10_reads_word_0x4010", lookup::arctangent, atan_operands(0, 0, 0, 0x10), 0,
                    0x1111},
        lookup_case{"atan_s0_takes_the_adjusted_high_half", lookup::arctangent, atan_operands(1, 0, 0, 0x10), 0,
                    0xAEEF},
        lookup_case{"atan_s2_adds_a_quarter_turn", lookup::arctangent, atan_operands(0, 0, 1, 0x10), 0, 0x6EEF},
        lookup_case{"atan_s1_s2_add_three_quarters", lookup::arctangent, atan_operands(0, 1, 1, 0x10), 0, 0xD111},
        lookup_case{"atan_position_0x2000_reads_word_0x6000", lookup::arctangent, atan_operands(0, 0, 0, 0x2000), 0,
                    0x6000},
        lookup_case{"atan_ratio_one_saturates", lookup::arctangent, atan_operands(0, 0, 0, 0x4000), 0, 0x7FFF},
        lookup_case{"atan_past_one_saturates", lookup::arctangent, atan_operands(0, 0, 0, 0x8123), 0, 0x7FFF},
        // Word 0x4020, 0x22221111, adjusts to 0x21111111; every port reads it.
        lookup_case{"atan_bits_above_15_do_not_count", lookup::arctangent, atan_operands(0, 1, 0, 0x10020), 3,
                    0x2111}),
    case_name);

struct adjust_case {
    const char* name;
    uint32_t word;
    uint32_t adjusted;
};

class gxu_dsp_atan_adjust : public ::testing::TestWithParam<adjust_case> {};

TEST_P(gxu_dsp_atan_adjust, gives_back_the_unit_the_pair_has_too_many)
{
    const adjust_case& c = GetParam();
    EXPECT_EQ(gxu_lle_tables::atan_adjust(c.word), c.adjusted);
}

INSTANTIATE_TEST_SUITE_P(
    cases, gxu_dsp_atan_adjust,
    ::testing::Values(adjust_case{"well_formed_pair_unchanged", 0x2EEF1111, 0x2EEF1111},
                      adjust_case{"zero_angle_pair_unchanged", 0x40000000, 0x40000000},
                      adjust_case{"one_too_many_in_the_high_half", 0x2EF01111, 0x2EEF1111},
                      adjust_case{"one_too_many_in_a_low_half_ending_in_e", 0x2EE3111E, 0x2EE3111D},
                      adjust_case{"two_places", 0x2F001111, 0x2EEF1111},
                      adjust_case{"places_0_and_8", 0x2FEF1112, 0x2EEE1112},
                      adjust_case{"sum_0x3333", 0x22221111, 0x21111111}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The library's table registers
// ---------------------------------------------------------------------------

// The operand goes to the lookup's register (the arctangent's four to
// offsets 0-3); the result comes from the read at the variant's offset.
uint32_t through_registers(corvin& b, const lookup_case& c)
{
    const uint32_t all = 0xFFFFFFFF;
    switch (c.kind) {
    case lookup::sine:
        b.gxu_table_write_sine(0, c.operands[0], all);
        return b.gxu_table_read_sine(c.variant);
    case lookup::reciprocal:
        b.gxu_table_write_recip(0, c.operands[0], all);
        return b.gxu_table_read_recip(c.variant);
    case lookup::inverse_sqrt:
        b.gxu_table_write_isqrt(0, c.operands[0], all);
        return b.gxu_table_read_isqrt(c.variant);
    case lookup::arctangent:
        for (uint32_t i = 0; i < 4; ++i)
            b.gxu_table_write_atan(i, c.operands[i], all);
        return b.gxu_table_read_atan(c.variant);
    }
    return 0;
}

class gxu_library_table_register : public ::testing::TestWithParam<lookup_case> {};

TEST_P(gxu_library_table_register, reads_the_word_its_rule_selects)
{
    const lookup_case& c = GetParam();
    auto board = board_with_tables(table_rom());
    EXPECT_EQ(through_registers(*board, c), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    cases, gxu_library_table_register,
    ::testing::Values(
        lookup_case{"quarter_turn_reads_the_last_word", lookup::sine, one(0x4000u), 0, 0x3FFF},
        lookup_case{"offset_1_adds_a_quarter_turn", lookup::sine, one(0u), 1, 0x3FFF},
        lookup_case{"half_turn_reads_word_0_negated", lookup::sine, one(0x8000u), 0, 0x80000000},
        lookup_case{"fourth_quadrant_reads_backwards_negated", lookup::sine, one(0xC001u), 0, 0x80003FFE},
        lookup_case{"step_after_the_peak_reads_one_word_back", lookup::sine, one(0x4001u), 0, 0x3FFE},
        lookup_case{"end_of_the_falling_quadrant_reads_word_0", lookup::sine, one(0x7FFFu), 0, 0x0000},
        lookup_case{"offset_3_adds_three_quarters", lookup::sine, one(0x0001u), 3, 0x80003FFE},
        lookup_case{"rising_quadrant", lookup::sine, one(0x1234u), 0, 0x1234},
        lookup_case{"sine_bits_above_15_do_not_count", lookup::sine, one(0x71234u), 0, 0x1234},
        // 3.0 and 1.5 share their mantissa: the top thirteen bits pick pair
        // 0x1000, words 0xA000 and 0xA001.
        lookup_case{"reciprocal_of_3", lookup::reciprocal, one(3.0f), 0, bits(0.33333334f)},
        lookup_case{"reciprocal_of_minus_3", lookup::reciprocal, one(-3.0f), 0, bits(-0.33333334f)},
        lookup_case{"reciprocal_second_word_of_the_pair", lookup::reciprocal, one(3.0f), 1, 0x7F80A001},
        lookup_case{"reciprocal_only_bit_0_of_the_offset_counts", lookup::reciprocal, one(-3.0f), 2,
                    bits(-0.33333334f)},
        lookup_case{"reciprocal_of_1_reads_the_first_pair", lookup::reciprocal, one(1.0f), 0, 0x00008000},
        lookup_case{"inverse_sqrt_offset_0_clears_the_sign", lookup::inverse_sqrt, one(4.0f), 0, bits(0.25f)},
        lookup_case{"inverse_sqrt_offset_1_keeps_the_tables_sign", lookup::inverse_sqrt, one(4.0f), 1,
                    bits(-0.125f)},
        lookup_case{"inverse_sqrt_even_exponent_half", lookup::inverse_sqrt, one(2.0f), 0, 0x7F80E000},
        // Position 0x10 reads word 0x4020, 0x22221111; the signs place it.
        lookup_case{"atan_no_signs", lookup::arctangent, atan_operands(0, 0, 0, 0x10), 0, 0x1111},
        lookup_case{"atan_s0", lookup::arctangent, atan_operands(1, 0, 0, 0x10), 0, 0xA222},
        lookup_case{"atan_s1", lookup::arctangent, atan_operands(0, 1, 0, 0x10), 0, 0x2222},
        lookup_case{"atan_s2", lookup::arctangent, atan_operands(0, 0, 1, 0x10), 0, 0x6222},
        lookup_case{"atan_s0_s1", lookup::arctangent, atan_operands(1, 1, 0, 0x10), 0, 0x9111},
        lookup_case{"atan_s1_s2", lookup::arctangent, atan_operands(0, 1, 1, 0x10), 0, 0xD111},
        lookup_case{"atan_s0_s2", lookup::arctangent, atan_operands(1, 0, 1, 0x10), 0, 0x5111},
        lookup_case{"atan_all_signs", lookup::arctangent, atan_operands(1, 1, 1, 0x10), 0, 0xE222},
        lookup_case{"atan_0x2000_reads_the_last_word", lookup::arctangent, atan_operands(0, 0, 0, 0x2000), 0,
                    0x7FFF},
        lookup_case{"atan_0_reads_the_first_word", lookup::arctangent, atan_operands(0, 0, 0, 0), 0, 0x4000},
        lookup_case{"atan_counts_half_steps", lookup::arctangent, atan_operands(0, 0, 0, 0x1FFF), 0, 0x7FFE},
        lookup_case{"atan_past_a_ratio_of_one_wraps", lookup::arctangent, atan_operands(0, 0, 0, 0x2001), 0,
                    0x4002},
        lookup_case{"atan_0x8000_lands_past_the_table", lookup::arctangent, atan_operands(0, 0, 0, 0x8000), 0, 0},
        lookup_case{"atan_doubles_in_32_bits", lookup::arctangent, atan_operands(0, 0, 0, 0x80002000), 0, 0x7FFF},
        // Word 0x4010, 0x2EF01111, is used as it stands; the offset plays no part.
        lookup_case{"atan_word_is_not_adjusted", lookup::arctangent, atan_operands(1, 0, 0, 0x8), 3, 0xAEF0}),
    case_name);

// Each quadrant spends its 16,384 angles on the 16,384 words of the quarter,
// one each, and the falling quadrants are the rising ones read backwards.
TEST(gxu_library_table_register, every_sine_quadrant_uses_each_word_once_and_mirrors_exactly)
{
    auto board = board_with_tables(index_words(0x4000));
    corvin& b = *board;
    for (uint32_t quadrant = 0; quadrant < 4; ++quadrant) {
        SCOPED_TRACE(testing::Message() << "quadrant " << quadrant);
        std::set<uint32_t> words;
        for (uint32_t i = 0; i < 0x4000; ++i) {
            b.gxu_reg_sine = quadrant * 0x4000 + i;
            const uint32_t r = b.gxu_table_read_sine(0);
            ASSERT_EQ(r >> 31, quadrant >= 2 ? 1u : 0u);
            words.insert(r & 0x7FFFFFFF);
        }
        EXPECT_EQ(words.size(), 0x4000u);
    }
    for (uint32_t i = 0; i < 0x4000; ++i) {
        b.gxu_reg_sine = i;
        const uint32_t rising = b.gxu_table_read_sine(0);
        b.gxu_reg_sine = 0x7FFF - i;
        ASSERT_EQ(rising, b.gxu_table_read_sine(0)) << i;
    }
}

// A quarter wave sampled at the middle of each step, made with the C
// library's sine, gives the sine of the whole circle through the register.
TEST(gxu_library_table_register, a_mid_step_quarter_wave_gives_the_whole_circle)
{
    std::vector<uint8_t> rom(0x4000 * 4);
    const double step = 2.0 * std::numbers::pi / 65536.0;
    for (uint32_t i = 0; i < 0x4000; ++i)
        plant(rom, i, bits(float(std::sin((i + 0.5) * step))));
    auto board = board_with_tables(rom);
    corvin& b = *board;
    double worst = 0;
    for (uint32_t angle = 0; angle < 0x10000; ++angle) {
        b.gxu_reg_sine = angle;
        const double want = std::sin((angle + 0.5) * step);
        worst = std::max(worst, std::fabs(double(as_float(b.gxu_table_read_sine(0))) - want));
    }
    EXPECT_LT(worst, 1e-7);
}

// ---------------------------------------------------------------------------
// Both paths on one board
// ---------------------------------------------------------------------------

TEST(gxu_table_lookup, reciprocal_and_inverse_sqrt_agree_on_both_paths)
{
    std::vector<uint8_t> tables(0x40000);
    std::mt19937 rng(10);
    for (auto& byte : tables)
        byte = uint8_t(rng());
    lle_board t(port_service, tables);
    corvin& b = t.b();
    for (int i = 0; i < 40; ++i) {
        const uint32_t v = rng();
        const uint32_t k = uint32_t(i) & 1;
        b.gxu_reg_recip = v;
        b.gxu_reg_isqrt = v;
        EXPECT_EQ(t.port(40, v, 40 + k), b.gxu_table_read_recip(k)) << std::hex << v;
        EXPECT_EQ(t.port(42, v, 42 + k), b.gxu_table_read_isqrt(k)) << std::hex << v;
    }
}

}  // namespace
