// The high-level geometry library's table-ROM register bank, over marker
// tables: words that equal their index (so a result names its word), and a
// few words planted where a lookup must land. The arctangent lookup, shared
// with the DSP's ports, is tested here once.

#include "board_fixture.h"
#include "core/gxu/gxu_arctangent.h"
#include "core/gxu/gxu_hle.h"
#include "gxu_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace board_test;
using namespace gxu_test;

std::vector<uint8_t> index_table(uint32_t words)
{
    std::vector<uint8_t> v(std::size_t(words) * 4);
    for (uint32_t i = 0; i < words; ++i)
        for (int k = 0; k < 4; ++k)
            v[4 * std::size_t(i) + k] = uint8_t(i >> (8 * k));
    return v;
}

void plant(std::vector<uint8_t>& table, uint32_t index, uint32_t word)
{
    for (int k = 0; k < 4; ++k)
        table[4 * std::size_t(index) + k] = uint8_t(word >> (8 * k));
}

std::unique_ptr<corvin> board_with_tables(std::vector<uint8_t> tables)
{
    corvin::regions r = tiny_regions();
    r.copro_tables = std::move(tables);
    return make_board(std::move(r));
}

// ---------------------------------------------------------------------------
// Sine, reciprocal, inverse square root
// ---------------------------------------------------------------------------

struct sine_case {
    const char* name;
    uint32_t reg;
    uint32_t offset;
    uint32_t expected;
};

class gxu_table_sine : public ::testing::TestWithParam<sine_case> {};

TEST_P(gxu_table_sine, reads_the_quarter_wave_word_of_the_angle)
{
    const sine_case& c = GetParam();
    auto board = board_with_tables(index_table(0x10000));
    board->gxu_table_write_sine(0, c.reg, 0xFFFFFFFF);
    EXPECT_EQ(board->gxu_table_read_sine(c.offset), c.expected);
}

INSTANTIATE_TEST_SUITE_P(cases, gxu_table_sine,
                         ::testing::Values(sine_case{"quarter_turn_reads_the_last_word", 0x4000, 0, 0x3FFF},
                                           sine_case{"offset_1_adds_a_quarter", 0x0000, 1, 0x3FFF},
                                           sine_case{"half_turn_reads_word_0_negated", 0x8000, 0, 0x80000000},
                                           sine_case{"falling_quadrant_reads_backwards", 0xC001, 0, 0x80003FFE},
                                           sine_case{"offset_3_adds_three_quarters", 0x0001, 3, 0x80003FFE},
                                           sine_case{"rising_quadrant", 0x1234, 0, 0x1234},
                                           sine_case{"high_bits_ignored", 0x71234, 0, 0x1234}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(gxu_table, reciprocal_follows_the_index_formula)
{
    std::vector<uint8_t> t = index_table(0x10000);
    // 3.0 has mantissa 0x400000: its top thirteen bits pick pair 0x1000,
    // word 0xA000. Word 0x8000 (pair 0) holds a decoy.
    plant(t, 0xA000, bits(1.0f / 1.5f));
    plant(t, 0x8000, bits(0.75f));
    auto board = board_with_tables(t);
    corvin& b = *board;
    b.gxu_table_write_recip(0, bits(3.0f), 0xFFFFFFFF);
    EXPECT_EQ(as_float(b.gxu_table_read_recip(0)), 0.33333334f);
    EXPECT_EQ(b.gxu_table_read_recip(1), 0x7F80A001u);  // word 0xA001, exponent 0 + 127 - 128
    b.gxu_table_write_recip(0, bits(-3.0f), 0xFFFFFFFF);
    EXPECT_EQ(as_float(b.gxu_table_read_recip(2)), -0.33333334f);  // only bit 0 of the offset counts
    b.gxu_table_write_recip(0, bits(1.0f), 0xFFFFFFFF);
    EXPECT_EQ(as_float(b.gxu_table_read_recip(0)), 0.75f);
}

TEST(gxu_table, inverse_sqrt_picks_the_half_by_exponent_parity)
{
    std::vector<uint8_t> t = index_table(0x10000);
    plant(t, 0xC000, bits(-0.5f));
    plant(t, 0xC001, bits(-0.25f));
    auto board = board_with_tables(t);
    corvin& b = *board;
    b.gxu_table_write_isqrt(0, bits(4.0f), 0xFFFFFFFF);
    EXPECT_EQ(as_float(b.gxu_table_read_isqrt(0)), 0.25f);    // the sign cleared
    EXPECT_EQ(as_float(b.gxu_table_read_isqrt(1)), -0.125f);  // the table's sign kept
    b.gxu_table_write_isqrt(0, bits(2.0f), 0xFFFFFFFF);      // even exponent
    EXPECT_EQ(b.gxu_table_read_isqrt(0) & 0x807FFFFF, 0xE000u);
}

TEST(gxu_table, lookups_past_a_short_region_answer_0)
{
    auto board = board_with_tables(index_table(0x100));
    corvin& b = *board;
    b.gxu_reg_sine = 0x4000;
    EXPECT_EQ(b.gxu_table_read_sine(0), 0u);
    b.gxu_reg_sine = 0x00FF;
    EXPECT_EQ(b.gxu_table_read_sine(0), 0xFFu);
    b.gxu_reg_recip = bits(3.0f);
    EXPECT_EQ(b.gxu_table_read_recip(0) & 0x807FFFFF, 0u);
    b.gxu_reg_atan = {0, 0, 0, 0x3FFF};
    EXPECT_EQ(b.gxu_table_read_atan(0), 0u);
}

// ---------------------------------------------------------------------------
// Arctangent
// ---------------------------------------------------------------------------

struct atan_case {
    const char* name;
    bool s0, s1, s2;
    uint32_t expected;
};

class gxu_table_atan : public ::testing::TestWithParam<atan_case> {};

// Word 0x4010 (t = 0x10) holds the angle 0x1111 and its complement 0x2EEF.
TEST_P(gxu_table_atan, signs_place_the_angle_in_its_octant)
{
    const atan_case& c = GetParam();
    std::vector<uint8_t> t = index_table(0x10000);
    plant(t, 0x4010, 0x2EEF1111);
    auto board = board_with_tables(t);
    corvin& b = *board;
    const uint32_t sign = 0x80000000;
    b.gxu_table_write_atan(0, c.s0 ? sign | 5 : 5, 0xFFFFFFFF);
    b.gxu_table_write_atan(1, c.s1 ? sign | 6 : 6, 0xFFFFFFFF);
    b.gxu_table_write_atan(2, c.s2 ? sign | 7 : 7, 0xFFFFFFFF);
    b.gxu_table_write_atan(3, 0x10, 0xFFFFFFFF);
    EXPECT_EQ(b.gxu_table_read_atan(0), c.expected);
    EXPECT_EQ(b.gxu_table_read_atan(3), c.expected);  // the offset plays no part
}

INSTANTIATE_TEST_SUITE_P(cases, gxu_table_atan,
                         ::testing::Values(atan_case{"none", false, false, false, 0x1111},
                                           atan_case{"s0", true, false, false, 0xAEEF},
                                           atan_case{"s1", false, true, false, 0x2EEF},
                                           atan_case{"s2", false, false, true, 0x6EEF},
                                           atan_case{"s0_s1", true, true, false, 0x9111},
                                           atan_case{"s1_s2", false, true, true, 0xD111},
                                           atan_case{"s0_s2", true, false, true, 0x5111},
                                           atan_case{"all", true, true, true, 0xEEEF}),
                         [](const auto& info) { return std::string(info.param.name); });

struct atan_position_case {
    const char* name;
    uint32_t t;
    uint32_t word;
};

class gxu_table_atan_position : public ::testing::TestWithParam<atan_position_case> {};

// One word per ratio step from 0x4000; a ratio of one or more saturates at
// the last word. Each word here is its own index in both halves' sum-safe
// form (low half = index & 0xFFF, high half = 0x4000 minus it).
TEST_P(gxu_table_atan_position, reads_one_word_per_step)
{
    const atan_position_case& c = GetParam();
    std::vector<uint8_t> t(0x40000, 0);
    for (uint32_t i = 0x4000; i < 0x8000; ++i)
        plant(t, i, (0x4000 - (i & 0xFFF)) << 16 | (i & 0xFFF));
    auto board = board_with_tables(t);
    board->gxu_reg_atan[3] = c.t;
    EXPECT_EQ(board->gxu_table_read_atan(0), c.word & 0xFFF);
}

INSTANTIATE_TEST_SUITE_P(cases, gxu_table_atan_position,
                         ::testing::Values(atan_position_case{"zero", 0x0000, 0x4000},
                                           atan_position_case{"step_0x10", 0x0010, 0x4010},
                                           atan_position_case{"half_ratio", 0x2000, 0x6000},
                                           atan_position_case{"last_step", 0x3FFF, 0x7FFF},
                                           atan_position_case{"ratio_one", 0x4000, 0x7FFF},
                                           atan_position_case{"past_one", 0x8123, 0x7FFF},
                                           atan_position_case{"high_bits_ignored", 0x10123, 0x4123}),
                         [](const auto& info) { return std::string(info.param.name); });

struct repair_case {
    const char* name;
    uint32_t word;
    uint32_t repaired;
};

class gxu_atan_repair_cases : public ::testing::TestWithParam<repair_case> {};

TEST_P(gxu_atan_repair_cases, gives_back_the_unit_the_pair_has_too_many)
{
    const repair_case& c = GetParam();
    EXPECT_EQ(gxu_atan_repair(c.word), c.repaired);
}

INSTANTIATE_TEST_SUITE_P(
    cases, gxu_atan_repair_cases,
    ::testing::Values(repair_case{"well_formed_pair_unchanged", 0x2EEF1111, 0x2EEF1111},
                      repair_case{"zero_angle_pair_unchanged", 0x40000000, 0x40000000},
                      repair_case{"one_too_many_in_the_high_half", 0x2EF01111, 0x2EEF1111},
                      repair_case{"one_too_many_in_a_low_half_ending_in_e", 0x2EE3111E, 0x2EE3111D},
                      repair_case{"two_places", 0x2F001111, 0x2EEF1111},
                      repair_case{"places_0_and_8", 0x2FEF1112, 0x2EEE1112},
                      repair_case{"sum_0x3333", 0x22221111, 0x21111111}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Data port, address register and data window
// ---------------------------------------------------------------------------

TEST(gxu_table, the_data_port_merges_by_mask_and_steps_the_address)
{
    auto board = make_board();
    corvin& b = *board;
    b.gxu_ram[1] = 0xAAAABBBB;
    b.gxu_table_write_address(0, 0x8001, 0xFFFFFFFF);
    b.gxu_table_write_data(0, 0x12345678, 0x0000FFFF);
    EXPECT_EQ(b.gxu_ram[1], 0xAAAA5678u);
    EXPECT_EQ(b.gxu_table_read_address(0), 0x8002u);
    b.gxu_table_write_address(0, 0x0000, 0x0000FFFF);
    b.gxu_table_write_address(0, 0xFFFF7FFF, 0xFFFF0000);  // 32-bit register, 15-bit index
    EXPECT_EQ(b.gxu_reg_address, 0xFFFF0000u);
    b.gxu_ram[0] = 0x11;
    b.gxu_ram[1] = 0x22;
    EXPECT_EQ(b.gxu_table_read_data(0), 0x11u);
    EXPECT_EQ(b.gxu_table_read_data(0), 0x22u);
    EXPECT_EQ(b.gxu_reg_address, 0xFFFF0002u);
    b.gxu_reg_address = 0xFFFFFFFF;
    b.gxu_table_write_data(0, 0x99, 0xFFFFFFFF);
    EXPECT_EQ(b.gxu_ram[0x7FFF], 0x99u);
    EXPECT_EQ(b.gxu_reg_address, 0u);
}

TEST(gxu_table, registers_merge_by_mask_and_extra_operand_offsets_reach_nothing)
{
    auto board = make_board();
    corvin& b = *board;
    b.gxu_table_write_sine(0, 0x12345678, 0x0000FFFF);
    b.gxu_table_write_sine(3, 0xABCD0000, 0xFF000000);
    EXPECT_EQ(b.gxu_reg_sine, 0xAB005678u);
    b.gxu_table_write_atan(2, 0x80000000, 0xFFFFFFFF);
    b.gxu_table_write_atan(4, 0xFFFFFFFF, 0xFFFFFFFF);
    b.gxu_table_write_atan(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
    EXPECT_EQ(b.gxu_reg_atan, (std::array<uint32_t, 4>{0, 0, 0x80000000, 0}));
    b.gxu_table_write_window(0, 0x12345, 0xFFFFFFFF);
    EXPECT_EQ(b.gxu_reg_window, 0x12345u);
}

struct window_case {
    const char* name;
    uint32_t words;
    uint32_t window;
    uint32_t offset;
    uint32_t expected;  // the word index read, or none
};

class gxu_table_window : public ::testing::TestWithParam<window_case> {};

TEST_P(gxu_table_window, reads_collision_words_inside_the_vector)
{
    const window_case& c = GetParam();
    auto board = make_board();
    corvin& b = *board;
    for (uint32_t i = 0; i < c.words; ++i)
        b.gxu_collision_data.push_back(0x1000 + i);
    b.gxu_reg_window = c.window;
    EXPECT_EQ(b.gxu_table_read_window(c.offset), c.expected);
}

INSTANTIATE_TEST_SUITE_P(cases, gxu_table_window,
                         ::testing::Values(window_case{"empty", 0, 0, 3, 0},
                                           window_case{"power_of_two", 0x10000, 0x18000, 5, 0x1000 + 0x8005},
                                           window_case{"low_window_bits_ignored", 0x10000, 0x7FFF, 5, 0x1000 + 5},
                                           window_case{"masked_into_range", 8, 0, 13, 0x1000 + 5},
                                           window_case{"other_size_stays_inside", 6, 0xFFFF8000, 7, 0x1000 + 5}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
