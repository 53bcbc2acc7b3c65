// Brawlka's geometry replacement on a board running the game: the words go
// in through the board's input FIFO one push at a time, as the main CPU's
// port writes send them, and the results come out of the output FIFO.

#include "bk_board.h"
#include "game/brawlka/gxu/bk_gxu_hle.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace {

using namespace game::bk;

// The op sits in bits 23 to 31 of a command word: command(0x68) is 0x34000000, and a word of all
// ones asks for op 0x1FF.
uint32_t command(uint32_t op) { return op << 23; }
// A float parameter travels as its raw bit pattern. The integer parameters of ops 0x59 and 0x62
// are pushed without this.
uint32_t word(float f) { return std::bit_cast<uint32_t>(f); }

// Each test gets a fresh board, so the op counts, the skip, the count and the random generator
// start from their reset values.
class bk_gxu : public ::testing::Test {
protected:
    void SetUp() override { b = bk_test::make_bk_board(); }
    corvin& board() { return *b.board; }
    void push(uint32_t w) { board().gxu_push_input(w); }
    void push_all(std::initializer_list<uint32_t> words)
    {
        for (uint32_t w : words)
            push(w);
    }
    // Empties the output FIFO as it reads it, so a call returns just the results that came out
    // since the one before.
    std::vector<uint32_t> take_output()
    {
        std::vector<uint32_t> out(board().gxu_output.words.begin(), board().gxu_output.words.end());
        board().gxu_output.words.clear();
        return out;
    }
    // Looks the op up with find, so an op that has not run reads 0 without an entry being added to
    // the map.
    uint64_t op_count(int op) const
    {
        const auto it = b.board->gxu_op_counts.find(op);
        return it == b.board->gxu_op_counts.end() ? 0 : it->second;
    }
    // The area x 0..10, z 0..10 (the command's first three words are read
    // by nothing).
    void set_area_ten()
    {
        // The seven parameter words follow in one go, so the last push runs the operation. The
        // three ignored words hold values far outside the area: one of them taken for a lower
        // bound would put the inside point outside.
        push_all({command(0x65), word(99.0f), word(98.0f), word(97.0f), word(10.0f), word(0.0f), word(10.0f),
                  word(0.0f)});
    }

    bk_test::bk_board b;
};

// The three groups make up the whole table: 54 + 5 + 45 is 104 entries, ops 0x00 to 0x67.
TEST(bk_gxu_table, binds_54_board_operations_overrides_5_and_leaves_45_empty)
{
    const gxu_op_table<bk_gxu_hle>& t = bk_gxu_op_table();
    int bound = 0, overridden = 0;
    std::vector<uint32_t> empty;
    for (uint32_t op = 0; op < t.size(); ++op) {
        const auto& e = t[op];
        // An entry has the board's function or the game's replacement, not both. Neither is
        // allowed too and marks an empty op.
        EXPECT_FALSE(e.function && e.replacement) << op;
        bound += e.function != nullptr;
        overridden += e.replacement != nullptr;
        if (!e.function && !e.replacement) {
            empty.push_back(op);
            EXPECT_EQ(e.arguments, 0u) << op;
        }
    }
    EXPECT_EQ(bound, 54);
    EXPECT_EQ(overridden, 5);
    std::vector<uint32_t> expected_empty;
    // Both ends of a range are included, so {0x2E, 0x42} alone stands for 21 ops.
    const std::pair<uint32_t, uint32_t> empty_ranges[] = {
        {0x04, 0x04}, {0x0B, 0x0E}, {0x17, 0x19}, {0x20, 0x23}, {0x2C, 0x2C}, {0x2E, 0x42}, {0x44, 0x47},
        {0x49, 0x49}, {0x4C, 0x4C}, {0x51, 0x51}, {0x53, 0x53}, {0x58, 0x58}, {0x5A, 0x5B}};
    for (const auto& [first, last] : empty_ranges)
        for (uint32_t op = first; op <= last; ++op)
            expected_empty.push_back(op);
    // Checks the expected list itself first, so a slip in the ranges shows up as such and not as a
    // difference in the table.
    ASSERT_EQ(expected_empty.size(), 45u);
    EXPECT_EQ(empty, expected_empty);

    const struct {
        uint32_t op;
        uint64_t words;
        void (bk_gxu_hle::*f)();
    } overrides[] = {
        {0x57, 3, &bk_gxu_hle::test_area},  {0x59, 4, &bk_gxu_hle::set_count},   {0x62, 1, &bk_gxu_hle::skip_block},
        {0x64, 0, &bk_gxu_hle::push_random}, {0x65, 7, &bk_gxu_hle::set_area},
    };
    for (const auto& o : overrides) {
        EXPECT_EQ(t[o.op].arguments, o.words) << o.op;
        EXPECT_TRUE(t[o.op].replacement == o.f) << o.op;
    }
    // A few of the board's: the matrix load waits for 12 words, the
    // translate-forward for 8.
    EXPECT_TRUE(t[0x07].function == &corvin::gxu_load_matrix);
    EXPECT_EQ(t[0x07].arguments, 12u);
    EXPECT_EQ(t[0x66].arguments, 8u);
}

TEST(bk_gxu_table, every_board_operation_waits_for_its_own_number_of_words)
{
    // The game's 54 operations of the board with their parameter words.
    const std::pair<uint32_t, uint64_t> bound[] = {
        {0x00, 2}, {0x01, 2}, {0x02, 2}, {0x03, 2}, {0x05, 0}, {0x06, 0}, {0x07, 12}, {0x08, 0}, {0x09, 12},
        {0x0A, 2}, {0x0F, 4}, {0x10, 0}, {0x11, 0}, {0x12, 3}, {0x13, 3}, {0x14, 1}, {0x15, 1}, {0x16, 1},
        {0x1A, 3}, {0x1B, 1}, {0x1C, 1}, {0x1D, 2}, {0x1E, 2}, {0x1F, 6}, {0x24, 1}, {0x25, 0}, {0x26, 1},
        {0x27, 1}, {0x28, 1}, {0x29, 1}, {0x2A, 3}, {0x2B, 6}, {0x2D, 1}, {0x43, 4}, {0x48, 12}, {0x4A, 1},
        {0x4B, 1}, {0x4D, 2}, {0x4E, 1}, {0x4F, 0}, {0x50, 0}, {0x52, 0}, {0x54, 1}, {0x55, 1}, {0x56, 1},
        {0x5C, 4}, {0x5D, 1}, {0x5E, 1}, {0x5F, 0}, {0x60, 1}, {0x61, 0}, {0x63, 0}, {0x66, 8}, {0x67, 1},
    };
    // With 54 different ops listed, each found bound below, and 54 bound entries counted in the
    // table test, no board operation is left out of this list.
    ASSERT_EQ(std::size(bound), 54u);
    const gxu_op_table<bk_gxu_hle>& t = bk_gxu_op_table();
    for (const auto& [op, words] : bound) {
        EXPECT_TRUE(t[op].function != nullptr) << std::hex << op;
        EXPECT_EQ(t[op].arguments, words) << std::hex << op;
    }
}

TEST_F(bk_gxu, a_command_waits_for_its_last_parameter_word_and_counts_only_then)
{
    // Op 0x65 takes seven words. Six of them leave seven words queued with the command, and the
    // next push completes it and empties the queue.
    push(command(0x65));
    for (int i = 0; i < 6; ++i)
        push(word(1.0f));
    EXPECT_EQ(op_count(0x65), 0u);
    EXPECT_EQ(board().gxu_input.words.size(), 7u) << "the command stays queued";
    push(word(-1.0f));
    EXPECT_EQ(op_count(0x65), 1u);
    EXPECT_TRUE(board().gxu_input.words.empty());
}

TEST_F(bk_gxu, the_area_test_maps_the_point_through_the_current_matrix)
{
    set_area_ten();
    // Under the identity matrix the mapped point is the point pushed, so the cases below can be
    // read straight against the area 0..10.
    push(command(0x10));  // the board's own identity load
    EXPECT_EQ(op_count(0x10), 1u);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // In the three result words the first is 1 for x outside the area and the third is 1 for z
    // outside. The second is 1 in each case here. The bounds belong to the area, and y has no
    // effect under the identity: 100 still gives inside.
    const struct {
        const char* why;
        float x, y, z;
        std::vector<uint32_t> out;
    } cases[] = {
        {"beyond z", 5, 0, 11, {0, 1, 1}},
        {"inside", 5, 0, 5, {0, 1, 0}},
        {"below x", -1, 0, 5, {1, 1, 0}},
        {"on the bounds", 10, 100, 0, {0, 1, 0}},
        {"NaN compares false: inside", nan, 0, nan, {0, 1, 0}},
    };
    for (const auto& c : cases) {
        push_all({command(0x57), word(c.x), word(c.y), word(c.z)});
        EXPECT_EQ(take_output(), c.out) << c.why;
    }

    // A matrix that moves x by 20 and takes z from y: x' = x + 20, z' = y.
    board().gxu_matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 20, 0, 0};
    // x' = -15 + 20 = 5 and z' = 5, both inside. The z of 50 pushed here is multiplied by zeros
    // and reaches neither.
    push_all({command(0x57), word(-15.0f), word(5.0f), word(50.0f)});
    EXPECT_EQ(take_output(), (std::vector<uint32_t>{0, 1, 0}));
    // x' = 0 + 20 = 20 lies above 10 and z' = -0.5 lies below 0, so both flags are set.
    push_all({command(0x57), word(0.0f), word(-0.5f), word(5.0f)});
    EXPECT_EQ(take_output(), (std::vector<uint32_t>{1, 1, 1}));
    // Five cases and the two points under the second matrix.
    EXPECT_EQ(op_count(0x57), 7u);
}

TEST_F(bk_gxu, an_unknown_op_is_counted_and_dropped_and_the_next_command_waits_for_the_next_push)
{
    // Both words queued before one push runs the dispatcher.
    board().gxu_input.words = {command(0x04), command(0x10)};
    // The words were assigned directly, so the dispatcher has to be called by hand. It drops the
    // unknown op and stops there, with the identity load still queued.
    board().gxu_input.on_push();
    EXPECT_EQ(board().gxu_unhandled_ops[0x04], 1u);
    EXPECT_EQ(board().gxu_input.words, std::deque<uint32_t>{command(0x10)});
    EXPECT_EQ(op_count(0x10), 0u);
    // One push can run several known commands: the waiting load goes first, then this one.
    push(command(0x50));  // a no-op behind it
    EXPECT_EQ(op_count(0x10), 1u);
    EXPECT_EQ(op_count(0x50), 1u);

    // Ops past the table's last entry, 0x67, must be counted as unhandled and must not index the
    // table.
    push(0xFFFFFFFF);
    EXPECT_EQ(board().gxu_unhandled_ops[0x1FF], 1u);
    push(0x34000000);  // op 0x68, past the table
    EXPECT_EQ(board().gxu_unhandled_ops[0x68], 1u);
    EXPECT_TRUE(board().gxu_input.words.empty());
}

TEST_F(bk_gxu, a_skip_drops_the_counted_words_across_pushes)
{
    // The last of the four words, 3, is the count that the skip will use; 7, 8 and 9 do not affect
    // it.
    push_all({command(0x59), 7, 8, 9, 3});
    // The skip's own word is 0 and three words are still dropped: the number comes from op 0x59.
    push_all({command(0x62), 0});
    const uint64_t ops_before = op_count(0x10);
    push(command(0x10));
    push(command(0x10));
    // Read as a command, this would stay queued waiting for its three parameters, so the empty
    // queue shows that it was dropped.
    push(command(0x57));
    EXPECT_TRUE(board().gxu_input.words.empty());
    EXPECT_EQ(op_count(0x10), ops_before) << "skipped words are no commands";
    EXPECT_EQ(op_count(0x57), 0u);
    push(command(0x10));
    EXPECT_EQ(op_count(0x10), ops_before + 1) << "the fourth word is read again";
}

TEST_F(bk_gxu, random_numbers_follow_the_count_and_the_c_librarys_sample_generator)
{
    push(command(0x64));
    EXPECT_TRUE(take_output().empty()) << "count 0 after reset";
    push_all({command(0x59), 0, 0, 0, 2});
    push(command(0x64));
    // The sample rand() of the C standard from seed 1 gives 16838, 5758, ...
    const std::vector<uint32_t> out = take_output();
    ASSERT_EQ(out.size(), 2u);
    // A number is the generator's value modulo 1000, in hundredths: 16838 gives 838 and so 8.38,
    // 5758 gives 7.58. The results lie from 0 to 9.99.
    EXPECT_EQ(std::bit_cast<float>(out[0]), float(838 / 100.0));
    EXPECT_EQ(std::bit_cast<float>(out[1]), float(758 / 100.0));
    push(command(0x64));
    const std::vector<uint32_t> more = take_output();
    ASSERT_EQ(more.size(), 2u);
    EXPECT_EQ(std::bit_cast<float>(more[0]), float(113 / 100.0)) << "10113";
    EXPECT_EQ(std::bit_cast<float>(more[1]), float(515 / 100.0)) << "17515";

    // The board's reset clears the count and the skip; the generator runs on.
    board().reset();
    push(command(0x64));
    EXPECT_TRUE(take_output().empty());
    // The count has to be set again after the reset. The draw then takes the generator's fifth
    // value, 31051, which shows that the reset did not go back to seed 1.
    push_all({command(0x59), 0, 0, 0, 1, command(0x64)});
    const std::vector<uint32_t> after = take_output();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(std::bit_cast<float>(after[0]), float(51 / 100.0)) << "31051";
}

TEST_F(bk_gxu, an_empty_fifo_under_an_operation_reads_zero_and_sets_underflow)
{
    // Called directly, the operation skips the dispatcher's wait for seven words and reads a FIFO
    // that holds none. The random state stays at its starting seed, 1.
    bk_gxu_hle direct(board());
    direct.set_area();
    EXPECT_TRUE(board().gxu_input.underflow);
    EXPECT_EQ(direct.x_max, 0.0f);
    EXPECT_EQ(direct.random_state, 1u);
}

}  // namespace
