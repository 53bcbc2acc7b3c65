// Skyrend's hook table, its reset, the geometry-word patch, the two cheats
// on the game's reads and the bank cameras, on a board whose memory the test
// lays out as the game keeps it.

#include "game/skyrend/state/read_hooks.h"
#include "sky_board.h"

#include <gtest/gtest.h>

namespace {

using namespace sky_test;

// Address of the player record the tests work on. SetUp stores it at 0x40F32C, which makes it the
// current player, and the fields are plain offsets from it.
constexpr uint32_t player = 0x40B400;
constexpr uint32_t magazine_pc = 0x1FD6F;
constexpr uint32_t hit_pc = 0x1F142;

struct skyrend_reads : ::testing::Test {
    program p;
    std::unique_ptr<corvin> board;

    void SetUp() override
    {
        // Aircraft type 2's magazine entry at 0x250000 holds 4 missiles; type
        // 3's a size of 0 (a table the hook does not know). The table lies
        // in the banked ROM window at 0x100000, bank 0 after a reset.
        const uint32_t table = corvin::rom_bank_base + (0x1FEB18 - 0x100000);
        // Entries are 4 bytes wide, so type 2's pointer sits 8 bytes in, at 0x1FEB20 as the game
        // sees it. The size is the byte at offset 2 of the entry it points to.
        p.put32(table + 4 * 2, 0x250000);
        p.put8(0x250002, 4);
        p.put32(table + 4 * 3, 0x250010);
        p.put8(0x250012, 0);
        board = make_board(p);
        // RAM is filled after the board is built, because make_board hands it back cleared.
        board->write32(0x40F32C, player);
        board->write8(player + 0x54, 2);
    }

    // Puts pc into the CPU as well as passing it, so the hook sees one PC wherever it looks. value
    // is what memory would have given; the answer is what the game gets instead.
    uint16_t read(uint32_t pc, uint32_t address, uint16_t value)
    {
        set_pc(*board, pc);
        return board->gameplay.read16(pc, address, value);
    }
    // Bit 0 covers the damage and hit-table reads, bit 1 the missile magazine.
    void cheats(uint32_t bits) { state(*board).cheats = bits; }
};

TEST_F(skyrend_reads, hook_table)
{
    const game::gameplay_callbacks& g = board->gameplay;
    EXPECT_EQ(g.supported_cheats, 3u);
    // The range runs from the hit-table read to the magazine read; the two damage reads at 0x1FB9C
    // and 0x1FBA1 fall between them.
    EXPECT_EQ(g.read_pc_range.low, 0x1F142u);
    EXPECT_EQ(g.read_pc_range.high, 0x1FD6Fu);
    EXPECT_TRUE(g.reset && g.geometry_read && g.read16 && g.bank_camera && g.layer_spans_wide && g.layer_reuse);
    EXPECT_FALSE(g.frame_begin || g.frame_end || g.read32 || g.geometry_write || g.decide_wide || g.fill_layer_sides);
    const game::skyrend::gameplay_state& s = state(*board);
    EXPECT_EQ(s.geometry_patch_off, 0);
    EXPECT_EQ(s.draw_distance_on, 1);
}

TEST_F(skyrend_reads, geometry_word_becomes_256_until_switched_off_also_after_a_reset)
{
    game::gameplay_callbacks& g = board->gameplay;
    // As floats, 0x3F800000 is 1.0 and 0x43800000 is 256.0. The next check reads the word 2 below
    // and must get its own value back.
    EXPECT_EQ(g.geometry_read(0x2FC8E, 0x3F800000), 0x43800000u);
    EXPECT_EQ(g.geometry_read(0x2FC8C, 0x3F800000), 0x3F800000u);
    state(*board).geometry_patch_off = 1;
    EXPECT_EQ(g.geometry_read(0x2FC8E, 0x3F800000), 0x3F800000u);
    board->reset();
    EXPECT_EQ(g.geometry_read(0x2FC8E, 0x3F800000), 0x3F800000u);
    // The rule on its own: its first argument is the off switch. With it false the incoming 7 is
    // ignored, with it true the 7 comes back.
    EXPECT_EQ(game::skyrend::geometry_word_rule(false, 0x2FC8E, 7), 0x43800000u);
    EXPECT_EQ(game::skyrend::geometry_word_rule(true, 0x2FC8E, 7), 7u);
}

TEST_F(skyrend_reads, without_cheats_every_hooked_read_passes)
{
    // Registers and addresses match the ones the cheat tests use, so the cleared cheat bits are
    // what lets these reads through.
    set_reg(*board, 0, player);
    set_reg(*board, 24, player);
    set_reg(*board, 15, 3);
    // The player's index at offset 0x4C is 0 in cleared RAM, so this is the player's own hit-table
    // entry.
    board->write16(0x502B00, 9);
    EXPECT_EQ(read(0x1FB9C, player + 0xB8, 10), 10);
    EXPECT_EQ(read(0x1FBA1, player + 0xBC, 10), 10);
    EXPECT_EQ(read(hit_pc, 0x502B00, 9), 9);
    EXPECT_EQ(read(magazine_pc, player + 0xEA, 1), 1);
    EXPECT_EQ(board->read16(0x502B00), 9);
}

TEST_F(skyrend_reads, damage_reads_of_the_current_player_lose_the_added_damage)
{
    cheats(1);
    set_reg(*board, 0, player);
    set_reg(*board, 15, 0x10003);  // only the low 16 bits count
    set_reg(*board, 17, 5);
    // The read at this PC takes its added damage from register 15: 10 - 3 = 7. The next one takes
    // it from register 17: 10 - 5 = 5.
    EXPECT_EQ(read(0x1FB9C, player + 0xB8, 10), 7);
    EXPECT_EQ(read(0x1FBA1, player + 0xBC, 10), 5);
    EXPECT_EQ(read(0x1FB9C, player + 0xBC, 10), 10);  // the other field
    set_reg(*board, 0, 0x40B800);  // a player record, but not the current one
    EXPECT_EQ(read(0x1FB9C, 0x40B800 + 0xB8, 10), 10);
}

TEST_F(skyrend_reads, magazine_refills_for_the_current_player_only)
{
    cheats(2);
    set_reg(*board, 24, player);
    EXPECT_EQ(read(magazine_pc, player + 0xEA, 1), 4);
    // The refill is also stored in the record, not just handed to the read.
    EXPECT_EQ(board->read8(player + 0xEA), 4);
    // Register 24 now names another record while 0x40F32C still holds the first, so the count of 1
    // stands.
    set_reg(*board, 24, 0x40BC00);
    EXPECT_EQ(read(magazine_pc, 0x40BC00 + 0xEA, 1), 1);
    // Bit 0 alone does not refill.
    cheats(1);
    set_reg(*board, 24, player);
    board->write8(player + 0xEA, 0);
    EXPECT_EQ(read(magazine_pc, player + 0xEA, 0), 0);
}

TEST_F(skyrend_reads, a_bad_magazine_size_is_reported_and_the_read_passes)
{
    cheats(2);
    set_reg(*board, 24, player);
    // Type 3 leads to the entry whose size byte is 0.
    board->write8(player + 0x54, 3);
    testing::internal::CaptureStderr();
    EXPECT_EQ(read(magazine_pc, player + 0xEA, 1), 1);
    // The second identical read shows that the message is not repeated.
    EXPECT_EQ(read(magazine_pc, player + 0xEA, 1), 1);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Skyrend: invalid missile magazine size 0 at 00250010"), std::string::npos) << log;
    // Searching from position 10 steps over the first message's own "Skyrend", so a match would
    // mean a second message.
    EXPECT_EQ(log.find("Skyrend", 10), std::string::npos) << "said once: " << log;
    EXPECT_EQ(board->read8(player + 0xEA), 0);
}

TEST_F(skyrend_reads, hit_table_entry_of_the_player_is_cleared_and_the_hit_undone)
{
    cheats(1);
    set_reg(*board, 24, player);
    // Entries are 16-bit words from 0x502B00, so index 5 gives 0x502B00 + 2 * 5 = 0x502B0A.
    board->write16(player + 0x4C, 5);  // the player's entry: 0x502B0A
    const struct {
        uint32_t state, after;
        bool replaced;
    } cases[] = {{0x2C285, 0x2C1A4, true}, {0x2A9F7, 0x2A90A, true}, {0x30000, 0x30000, false}};
    for (const auto& c : cases) {
        // The hook clears this entry and, for two of the states, the record's fields, so every
        // case writes them all again.
        board->write16(0x502B0A, 7);
        board->write32(player + 0xF8, c.state);
        board->write32(player + 0x50, 0xFFFFFFFF);
        for (uint32_t k : {0x70u, 0x71u, 0x72u, 0x73u, 0x74u, 0x9Au, 0x9Bu})
            board->write8(player + k, 0x55);
        board->write16(player + 0xF6, 0x1234);

        // The entry reads as 0 and is cleared in all three cases; the record is put back only for
        // the two states that have a replacement.
        EXPECT_EQ(read(hit_pc, 0x502B0A, 7), 0) << std::hex << c.state;
        EXPECT_EQ(board->read16(0x502B0A), 0);
        EXPECT_EQ(board->read32(player + 0xF8), c.after);
        // 0xFFFFFFFF to 0xFFFFDFFF is bit 13 cleared with every other bit kept.
        EXPECT_EQ(board->read32(player + 0x50), c.replaced ? 0xFFFFDFFFu : 0xFFFFFFFFu);
        for (uint32_t k : {0x70u, 0x71u, 0x72u, 0x73u, 0x74u, 0x9Au, 0x9Bu})
            EXPECT_EQ(board->read8(player + k), c.replaced ? 0 : 0x55) << k;
        EXPECT_EQ(board->read16(player + 0xF6), c.replaced ? 0 : 0x1234);
    }
    // Another entry of the table is left alone.
    board->write16(0x502B0C, 7);
    EXPECT_EQ(read(hit_pc, 0x502B0C, 7), 7);
    EXPECT_EQ(board->read16(0x502B0C), 7);
}

TEST_F(skyrend_reads, bank_camera_lasts_two_frames_after_its_store)
{
    game::skyrend::gameplay_state& s = state(*board);
    s.bank_cameras[1].matrix[9] = 5.0f;
    s.bank_cameras[1].valid = true;
    s.bank_cameras[1].frame = 100;
    // 99 comes last to cover a frame count below the stored one: 99 - 100 must not pass for a
    // small age.
    for (uint64_t frame : {100u, 101u, 102u, 103u, 99u}) {
        board->frame_count = frame;
        const auto camera = board->gameplay.bank_camera(1);
        EXPECT_EQ(camera.has_value(), frame >= 100 && frame <= 102) << frame;
        if (camera) {
            EXPECT_EQ((*camera)[9], 5.0f);
        }
    }
    // Frame 100 is inside bank 1's window, so bank 0 fails for want of a store and bank 1, below,
    // for its valid flag alone.
    board->frame_count = 100;
    EXPECT_FALSE(board->gameplay.bank_camera(0));
    s.bank_cameras[1].valid = false;
    EXPECT_FALSE(board->gameplay.bank_camera(1));
}

TEST_F(skyrend_reads, reset_clears_the_run_but_keeps_the_switches)
{
    // The reference is used again after the reset, so the reset has to clear this state in place.
    game::skyrend::gameplay_state& s = state(*board);
    s.cheats = 3;
    s.geometry_patch_off = 1;
    s.draw_distance_on = 0;
    s.bank_cameras[0].valid = true;
    s.bank_cameras[0].frame = 9;
    s.scenery_banks[1].armed = 1;
    s.scenery_banks[1].drawn_records.insert(0x250000);
    s.credits_points[0].points.resize(3);
    s.credits_points[0].frame = 4;
    board->reset();
    EXPECT_EQ(s.cheats, 0u);
    EXPECT_EQ(s.geometry_patch_off, 1);
    EXPECT_EQ(s.draw_distance_on, 0);
    EXPECT_FALSE(s.bank_cameras[0].valid);
    EXPECT_EQ(s.bank_cameras[0].frame, 0u);
    EXPECT_EQ(s.scenery_banks[1].armed, 0);
    EXPECT_TRUE(s.scenery_banks[1].drawn_records.empty());
    EXPECT_TRUE(s.credits_points[0].points.empty());
    EXPECT_EQ(s.credits_points[0].frame, 0u);
}

}  // namespace
