// The high-level geometry library's table-ROM register bank: its registers,
// the data port and address register, the data window, and lookups on a
// short region. The lookups' rules are tested beside the DSP ports' in
// gxu_table_lookup_test.

#include "board_fixture.h"
#include "core/gxu/gxu_hle.h"
#include "gxu_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace board_test;
using namespace gxu_test;

// ---------------------------------------------------------------------------
// Lookups (their rules: gxu_table_lookup_test)
// ---------------------------------------------------------------------------

TEST(gxu_table, lookups_past_a_short_region_answer_0)
{
    // The region holds only words 0 to 0xFF, so a result of 0 below means the lookup chose a word
    // beyond it.
    auto board = board_with_tables(index_words(0x100));
    corvin& b = *board;
    b.gxu_reg_sine = 0x4000;
    EXPECT_EQ(b.gxu_table_read_sine(0), 0u);
    // The last word present: in the rising quadrant the angle is the word index, so 0xFF still
    // reads its own value.
    b.gxu_reg_sine = 0x00FF;
    EXPECT_EQ(b.gxu_table_read_sine(0), 0xFFu);
    b.gxu_reg_recip = bits(3.0f);
    // The mask drops the exponent field, which the lookup derives from the operand's exponent even
    // when the table word is 0; only sign and mantissa must be 0.
    EXPECT_EQ(b.gxu_table_read_recip(0) & 0x807FFFFF, 0u);
    b.gxu_reg_atan = {0, 0, 0, 0x3FFF};
    EXPECT_EQ(b.gxu_table_read_atan(0), 0u);
}

// ---------------------------------------------------------------------------
// Data port, address register and data window
// ---------------------------------------------------------------------------

TEST(gxu_table, the_data_port_merges_by_mask_and_steps_the_address)
{
    auto board = make_board();
    corvin& b = *board;
    b.gxu_ram[1] = 0xAAAABBBB;
    // Bit 15 plays no part in the index, so 0x8001 selects word 1, yet it stays in the register:
    // after the step the address reads 0x8002.
    b.gxu_table_write_address(0, 0x8001, 0xFFFFFFFF);
    b.gxu_table_write_data(0, 0x12345678, 0x0000FFFF);
    EXPECT_EQ(b.gxu_ram[1], 0xAAAA5678u);
    EXPECT_EQ(b.gxu_table_read_address(0), 0x8002u);
    b.gxu_table_write_address(0, 0x0000, 0x0000FFFF);
    // Only the high half is merged here; the 0x7FFF in the low half is masked out, leaving index
    // 0.
    b.gxu_table_write_address(0, 0xFFFF7FFF, 0xFFFF0000);  // 32-bit register, 15-bit index
    EXPECT_EQ(b.gxu_reg_address, 0xFFFF0000u);
    b.gxu_ram[0] = 0x11;
    b.gxu_ram[1] = 0x22;
    EXPECT_EQ(b.gxu_table_read_data(0), 0x11u);
    EXPECT_EQ(b.gxu_table_read_data(0), 0x22u);
    EXPECT_EQ(b.gxu_reg_address, 0xFFFF0002u);
    // All index bits set selects the last word, 0x7FFF, and the step then carries through all 32
    // bits to 0.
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
    // Offset 3 reaches the same single sine register; the mask lets only the byte 0xAB in, over
    // the 0x5678 written before.
    b.gxu_table_write_sine(3, 0xABCD0000, 0xFF000000);
    EXPECT_EQ(b.gxu_reg_sine, 0xAB005678u);
    b.gxu_table_write_atan(2, 0x80000000, 0xFFFFFFFF);
    // Cut to two bits, offsets 4 and 0xFFFFFFFF would land on operands 0 and 3; both staying 0
    // shows the writes are dropped.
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
    // Each word is 0x1000 plus its index, so a real read of word 0 differs from the 0 an empty
    // vector answers.
    for (uint32_t i = 0; i < c.words; ++i)
        b.gxu_collision_data.push_back(0x1000 + i);
    b.gxu_reg_window = c.window;
    EXPECT_EQ(b.gxu_table_read_window(c.offset), c.expected);
}

// The index is the window without its low 15 bits, plus the offset, ANDed with the size minus one.
// For 0x10000 words, 0x18005 becomes 0x8005; for 8 words, 13 becomes 5; for 6 words the mask is 5,
// so 0xFFFF8007 gives 5, still inside the vector.
INSTANTIATE_TEST_SUITE_P(cases, gxu_table_window,
                         ::testing::Values(window_case{"empty", 0, 0, 3, 0},
                                           window_case{"power_of_two", 0x10000, 0x18000, 5, 0x1000 + 0x8005},
                                           window_case{"low_window_bits_ignored", 0x10000, 0x7FFF, 5, 0x1000 + 5},
                                           window_case{"masked_into_range", 8, 0, 13, 0x1000 + 5},
                                           window_case{"other_size_stays_inside", 6, 0xFFFF8000, 7, 0x1000 + 5}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
