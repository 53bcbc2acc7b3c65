// Brawlka's strand log over a RAM image laid out here: a task's line with
// its player block, the rise of its chains walked from the model record in
// the program image, and its first four segments.

#include "bk_board.h"
#include "game/brawlka/strands/strand_log.h"

#include <gtest/gtest.h>

#include <bit>

namespace {

using namespace game::bk;
using bk_test::poke;
using bk_test::put_rom;

constexpr uint32_t ram = 0x400000;
constexpr uint32_t task = 0x2000;  // RAM offset of the task's first live segment

void segment(corvin& board, uint32_t index, float x, float y, float z, uint32_t w2 = 0)
{
    const uint32_t at = ram + task + 24 * index;
    poke(board, at, std::bit_cast<uint32_t>(x), 4);
    poke(board, at + 4, std::bit_cast<uint32_t>(y), 4);
    poke(board, at + 8, std::bit_cast<uint32_t>(z), 4);
    poke(board, at + 12, 0, 4);
    poke(board, at + 16, w2, 4);
    poke(board, at + 20, 0, 4);
}

// A model record at `record` with one group of strands of these segment
// counts.
void strand_record(corvin& board, uint32_t record, std::vector<uint8_t> counts)
{
    std::vector<uint8_t> bytes(5 + 71, 0);
    bytes[4] = 1;
    bytes[5 + 70] = uint8_t(counts.size());
    for (uint8_t m : counts) {
        std::vector<uint8_t> header(14, 0);
        header[13] = m;
        bytes.insert(bytes.end(), header.begin(), header.end());
        bytes.insert(bytes.end(), std::size_t(m <= 32 ? m : 0) * 24, 0);
    }
    put_rom(board, record, bytes);
}

class bk_strands : public ::testing::Test {
protected:
    void SetUp() override
    {
        b = bk_test::make_bk_board();
        corvin& board = *b.board;
        board.frame_count = 42;
        poke(board, ram + task - 98, 0x01, 1);  // player 2
        poke(board, ram + task - 46, 0xFD1000, 4);
        poke(board, ram + task - 38, std::bit_cast<uint32_t>(0.75f), 4);
        poke(board, ram + 0x6B0 + 6144, 0x4ABCDE, 4);
        poke(board, ram + 0x6B4 + 6144, 0x05, 1);
        poke(board, ram + 0x750 + 6144, std::bit_cast<uint32_t>(2.5f), 4);
        // Two strands: 2 segments rising 0.5, then 3 rising 1.0 at the last.
        segment(board, 0, 0.0f, 1.0f, 0.0f);
        segment(board, 1, 0.0f, 1.5f, 0.0f, 0x3C000000);
        segment(board, 2, 0.0f, 2.0f, 0.0f);
        segment(board, 3, 0.0f, 2.25f, 0.0f);
        segment(board, 4, -1.0f, 3.0f, 4.0f);
    }
    corvin& board() { return *b.board; }
    bk_test::bk_board b;
};

TEST_F(bk_strands, a_record_task_lists_its_rise_and_first_four_segments)
{
    poke(board(), ram + task - 50, 0xFFC57B, 4);
    strand_record(board(), 0xFD1000, {2, 3});
    EXPECT_EQ(scan_strands(board()),
              "STRAND f42 task 0201a at ffc57b pl1 data fd1000 slot 05 rec 4abcde blk50 2.500 len 0.750:"
              " up 1.000 (chain 1) (0.00 1.00 0.00) (0.00 1.50 0.00 m) (0.00 2.00 0.00) (0.00 2.25 0.00)\n");
}

TEST_F(bk_strands, the_chain_walk_ends_at_a_strand_without_segments_and_at_the_end_of_ram)
{
    poke(board(), ram + task - 50, 0xFFC57B, 4);
    strand_record(board(), 0xFD1000, {2, 0, 3});
    EXPECT_NE(scan_strands(board()).find(" up 0.500 (chain 0) "), std::string::npos);

    // A strand of 32 segments from the last task place cannot be read
    // whole: the walk stops before it, the line still comes.
    strand_record(board(), 0xFD1000, {32});
    poke(board(), ram + task - 50, 0xFFFFFFFF, 4);
    const uint32_t last = 0x10000 - 464;  // the last place: last + 462 < 0x10000
    poke(board(), ram + last - 50, 0xFFC57B, 4);
    poke(board(), ram + last - 46, 0xFD1000, 4);
    const std::string log = scan_strands(board());
    EXPECT_NE(log.find(" up 0.000 (chain -1)"), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
}

TEST_F(bk_strands, other_tasks_list_no_rise_and_other_codes_are_no_tasks)
{
    poke(board(), ram + task - 50, 0xFFC49D, 4);
    const std::string log = scan_strands(board());
    EXPECT_EQ(log.rfind("STRAND f42 task 0201a at ffc49d pl1 data fd1000", 0), 0u) << log;
    EXPECT_EQ(log.find(" up "), std::string::npos);

    poke(board(), ram + task - 50, 0xFFC57C, 4);
    EXPECT_EQ(scan_strands(board()), "");
}

}  // namespace
