// Brawlka's program patches on a synthetic program image holding the
// guarded bytes at the game's addresses: switched on they write the bytes
// given, the CRC-checked set is undone exactly, and a guard that does not
// hold changes nothing, quietly.

#include "bk_board.h"
#include "crc_forge.h"
#include "game/brawlka/patches/patch_digests.h"
#include "game/brawlka/patches/rom_patches.h"

#include <gtest/gtest.h>

#include <zlib.h>

namespace {

using namespace game::bk;
using bk_test::put_rom;
using bk_test::rom_bytes;
using bytes = std::vector<uint8_t>;

// The four guarded bytes and the u16 values 220, 200, 180, 160 after them.
bytes guarded_block(bytes four) { return {four[0], four[1], four[2], four[3], 220, 0, 200, 0, 180, 0, 160, 0}; }

class bk_patches : public ::testing::Test {
protected:
    void SetUp() override { b = bk_test::make_bk_board(); }
    corvin& board() { return *b.board; }
    gameplay_state& state() { return *b.state; }
    bk_test::bk_board b;
};

TEST_F(bk_patches, guarded_bytes_take_a_twentieth_of_the_value_and_zero_writes_the_supported_sets_bytes)
{
    // The second image holds 25 and 250, the two ends of the guard, and both are accepted.
    const struct {
        const char* why;
        bytes original;
    } images[] = {
        {"the supported set's bytes", {75, 70, 65, 60}},
        {"another set's bytes within the guard", {25, 130, 250, 99}},
    };
    for (const auto& image : images) {
        put_rom(board(), 0xFCC9F6, guarded_block(image.original));
        // 1500 / 20 is 75 and 2000 / 20 is 100. Both lie within 25 to 250, so the guard still
        // holds for the call after.
        ASSERT_TRUE(set_guarded_rom_bytes(state(), 1500)) << image.why;
        EXPECT_EQ(rom_bytes(board(), 0xFCC9F6, 4), bytes(4, 75)) << image.why;
        ASSERT_TRUE(set_guarded_rom_bytes(state(), 2000)) << image.why;
        EXPECT_EQ(rom_bytes(board(), 0xFCC9F6, 4), bytes(4, 100)) << image.why;
        // Zero writes the fixed bytes 75, 70, 65, 60 even where the image began with others.
        // Comparing all 12 bytes also shows that the pattern behind them was not touched.
        ASSERT_TRUE(set_guarded_rom_bytes(state(), 0)) << image.why;
        EXPECT_EQ(rom_bytes(board(), 0xFCC9F6, 12), guarded_block({75, 70, 65, 60})) << image.why;
    }
}

TEST_F(bk_patches, bytes_written_outside_the_guard_refuse_every_later_change)
{
    put_rom(board(), 0xFCC9F6, guarded_block({75, 70, 65, 60}));
    // The guard looks at the bytes already in the image, not at the new ones, so 400 / 20 = 20 is
    // written although it lies outside.
    ASSERT_TRUE(set_guarded_rom_bytes(state(), 400));
    EXPECT_EQ(rom_bytes(board(), 0xFCC9F6, 4), bytes(4, 20));
    EXPECT_FALSE(set_guarded_rom_bytes(state(), 1500)) << "20 lies below the guard's 25";
    // Zero goes through the same guard, so it cannot bring the first bytes back from here either.
    EXPECT_FALSE(set_guarded_rom_bytes(state(), 0));
    EXPECT_EQ(rom_bytes(board(), 0xFCC9F6, 4), bytes(4, 20));
}

TEST_F(bk_patches, a_guard_that_does_not_hold_changes_nothing_quietly)
{
    // 251 and 24 are each one step outside 25 to 250. The third block has good bytes, but its last
    // value is 161 where the pattern has 160.
    const struct {
        const char* why;
        bytes block;
    } cases[] = {
        {"a guarded byte of 251", guarded_block({75, 251, 65, 60})},
        {"a guarded byte of 24", guarded_block({24, 70, 65, 60})},
        {"the pattern after them differs", {75, 70, 65, 60, 220, 0, 200, 0, 180, 0, 161, 0}},
    };
    for (const auto& c : cases) {
        put_rom(board(), 0xFCC9F6, c.block);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(set_guarded_rom_bytes(state(), 1500)) << c.why;
        EXPECT_FALSE(set_guarded_rom_bytes(state(), 0)) << c.why;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.why;
        EXPECT_EQ(rom_bytes(board(), 0xFCC9F6, 12), c.block) << c.why;
    }
}

TEST(bk_patches_short_image, a_program_loaded_short_of_the_pattern_is_refused)
{
    // Loaded one byte short of the pattern's end: the board pads the image
    // with 0xFF, but the pattern written into the padding is not the game's.
    bk_test::bk_board b = bk_test::make_bk_board(false, 0xFCCA01);
    put_rom(*b.board, 0xFCC9F6, guarded_block({75, 70, 65, 60}));
    EXPECT_FALSE(set_guarded_rom_bytes(*b.state, 1500));
    EXPECT_EQ(rom_bytes(*b.board, 0xFCC9F6, 4), (bytes{75, 70, 65, 60}));
    // The 12 bytes from 0xFCC9F6 end at 0xFCCA01, so a program of 0xFCCA02 bytes is the shortest
    // that holds them all.
    bk_test::bk_board whole = bk_test::make_bk_board(false, 0xFCCA02);
    put_rom(*whole.board, 0xFCC9F6, guarded_block({75, 70, 65, 60}));
    EXPECT_TRUE(set_guarded_rom_bytes(*whole.state, 1500));
}

TEST_F(bk_patches, the_toggled_byte_moves_between_its_two_values_under_its_guard)
{
    // The first byte is the one that moves, 0xD2 when off and 0xF2 when on. The bytes behind it
    // are compared as the guard and stay as they are.
    put_rom(board(), 0xFE2190, {0xD2, 0xF2, 0xF5, 0xF0, 0x51, 0xFF});
    // The result says whether the byte was changed, so asking for the value it already has returns
    // false.
    EXPECT_TRUE(toggle_program_byte(state(), true));
    EXPECT_EQ(rom_bytes(board(), 0xFE2190, 1), bytes{0xF2});
    EXPECT_FALSE(toggle_program_byte(state(), true)) << "already on";
    EXPECT_TRUE(toggle_program_byte(state(), false));
    EXPECT_EQ(rom_bytes(board(), 0xFE2190, 6), (bytes{0xD2, 0xF2, 0xF5, 0xF0, 0x51, 0xFF}));
    EXPECT_FALSE(toggle_program_byte(state(), false)) << "already off";

    // One guard byte differs, 0xFE for 0xFF, and that is enough to refuse the change without a
    // message.
    put_rom(board(), 0xFE2190, {0xD2, 0xF2, 0xF5, 0xF0, 0x51, 0xFE});
    testing::internal::CaptureStderr();
    EXPECT_FALSE(toggle_program_byte(state(), true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(rom_bytes(board(), 0xFE2190, 1), bytes{0xD2});
}

// The two ranges of the CRC-checked set, made to the given CRC-32 (or left
// as pattern bytes with another).
void lay_ranges(corvin& board, bool table_matches, bool text_matches)
{
    bytes table(40), text(9);
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = uint8_t(0x30 + i);
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = uint8_t('A' + i);
    // Each range is forced separately, so a test can let one match while the other is refused.
    if (table_matches)
        test_support::force_crc(table, table_range_digest);
    if (text_matches)
        test_support::force_crc(text, text_range_digest);
    put_rom(board, 0x13C01C2, table);
    put_rom(board, 0xFD080F, text);
}

TEST_F(bk_patches, the_crc_checked_set_patches_matching_ranges_and_is_undone_whole)
{
    lay_ranges(board(), true, false);
    // Taken after the CRCs were forced, since these are the bytes the undo has to bring back.
    const bytes table_before = rom_bytes(board(), 0x13C01C2, 40), text_before = rom_bytes(board(), 0xFD080F, 9);
    testing::internal::CaptureStderr();
    // The result counts the ranges patched: the table matches, the text does not.
    EXPECT_EQ(prepare_crc_patches(state()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a range that differs is left quietly";

    // The patched table is all zeros except for bytes 0, 4 and 8.
    bytes patched(40, 0);
    patched[0] = 0x20;
    patched[4] = 2;
    patched[8] = 14;
    EXPECT_EQ(rom_bytes(board(), 0x13C01C2, 40), patched);
    EXPECT_EQ(rom_bytes(board(), 0xFD080F, 9), text_before) << "its CRC-32 differs";
    // Saving again at this point would take the patched bytes for the originals, and the undo
    // would be lost.
    EXPECT_EQ(prepare_crc_patches(state()), 0) << "a set is saved already";

    // With a set saved, this call writes the saved bytes back and empties the list. The empty list
    // is what lets the set be prepared again.
    apply_rom_patches(state());
    EXPECT_EQ(rom_bytes(board(), 0x13C01C2, 40), table_before);
    EXPECT_EQ(rom_bytes(board(), 0xFD080F, 9), text_before);
    EXPECT_TRUE(state().saved_rom_bytes.empty());
    EXPECT_EQ(prepare_crc_patches(state()), 1) << "saved and patched again";
}

TEST_F(bk_patches, both_ranges_matching_are_both_patched)
{
    lay_ranges(board(), true, true);
    const bytes text_before = rom_bytes(board(), 0xFD080F, 9);
    EXPECT_EQ(prepare_crc_patches(state()), 2);
    // The patch blanks the text range with nine spaces.
    EXPECT_EQ(rom_bytes(board(), 0xFD080F, 9), bytes(9, ' '));
    apply_rom_patches(state());
    EXPECT_EQ(rom_bytes(board(), 0xFD080F, 9), text_before);
}

TEST_F(bk_patches, a_short_image_saves_and_patches_only_what_it_holds)
{
    lay_ranges(board(), true, true);
    // The table's 40 bytes from 0x13C01C2 need an image of 0x13C01EA bytes. The text lies lower
    // and is still whole, so it alone is saved and patched.
    board().roms.maincpu.resize(0x13C01E9);  // one byte short of the table range
    EXPECT_EQ(prepare_crc_patches(state()), 1);
    ASSERT_EQ(state().saved_rom_bytes.size(), 1u);
    EXPECT_EQ(state().saved_rom_bytes[0].offset, 0xFD080Fu);
}

TEST_F(bk_patches, patch_if_crc_needs_the_whole_range_and_its_crc)
{
    const bytes here = {1, 2, 3, 4, 5};
    put_rom(board(), 0x100, here);
    const uint32_t crc = uint32_t(crc32(0, here.data(), uInt(here.size())));
    const bytes next = {9, 9, 9, 9, 9};
    // A CRC-32 that is off by a single bit must leave the bytes alone.
    EXPECT_FALSE(patch_if_crc(state(), 0x100, crc ^ 1, next));
    EXPECT_EQ(rom_bytes(board(), 0x100, 5), here);
    // Five bytes starting four before the end reach one byte past the image.
    EXPECT_FALSE(patch_if_crc(state(), board().roms.maincpu.size() - 4, crc, next));
    EXPECT_TRUE(patch_if_crc(state(), 0x100, crc, next));
    EXPECT_EQ(rom_bytes(board(), 0x100, 5), next);
}

TEST(bk_patches_short_image, patch_if_crc_reads_only_a_range_inside_the_loaded_program)
{
    // A program of 0x1000 bytes: the board pads it with 0xFF, whose CRC-32
    // the range across the program's end would match.
    bk_test::bk_board b = bk_test::make_bk_board(false, 0x1000);
    const bytes next = {9, 9, 9, 9, 9, 9, 9, 9};
    // Eight bytes from 0x0FF8 end exactly at the program's end, 0x1000. From 0x0FF9 the last one
    // falls into the padding. The final offset, near the top of 64 bits, must be refused without a
    // read.
    const struct {
        uint64_t offset;
        bool fits;
    } cases[] = {{0x0FF8, true}, {0x0FF9, false}, {0x1000, false}, {0xFFFFFFFFFFFFFFF0ull, false}};
    for (const auto& c : cases) {
        const bytes before = rom_bytes(*b.board, c.offset, 8);
        // The CRC-32 is taken from the bytes as they stand, so a readable range always matches and
        // only the bounds can refuse it.
        const uint32_t crc = before.empty() ? 0 : uint32_t(crc32(0, before.data(), uInt(before.size())));
        EXPECT_EQ(patch_if_crc(*b.state, c.offset, crc, next), c.fits) << std::hex << c.offset;
        if (!before.empty()) {
            EXPECT_EQ(rom_bytes(*b.board, c.offset, 8), c.fits ? next : before) << std::hex << c.offset;
        }
    }
}

TEST_F(bk_patches, the_cpu_reads_the_patched_program)
{
    put_rom(board(), 0xFCC9F6, guarded_block({75, 70, 65, 60}));
    ASSERT_TRUE(set_guarded_rom_bytes(state(), 1800));
    // Reads through the board's CPU access instead of the image: 1800 / 20 is 90. Both bytes of
    // the 16-bit read are 90, so its result does not depend on byte order.
    EXPECT_EQ(board().read8(0xFCC9F7), 90);
    EXPECT_EQ(board().read16(0xFCC9F8), 90 | 90 << 8);
}

}  // namespace
