// Record operations and the tables published into the program image.

#include "cast_fixture.h"
#include "game/brawlka/builder/builder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace game::bk;
using bk_test::peek32_rom;
using bk_test::rom_bytes;

class bk_records : public bk_test::collected_cast_test {
protected:
    // This reads the live bytes in the image; pristine() gives the copy taken when the tables were
    // collected.
    std::vector<uint8_t> record(uint32_t r) { return rom_bytes(board(), r, 374); }
};

TEST_F(bk_records, kind_swaps_copy_the_extra_of_the_same_side)
{
    // RENKO has two records, and each takes the source's record of its own side: 0xFD4F99 gets
    // 0xFD3C7B and 0xFD3F6F gets 0xFD4CA5.
    swap_to_kind(state(), 0xFD4F99, 2);
    EXPECT_EQ(record(0xFD4F99), pristine(0xFD3C7B));
    EXPECT_EQ(state().source_names.at(0xFD4F99), "OSTO");
    EXPECT_EQ(state().source_moves_override.at(0xFD4F99), peek32_rom(board(), 0xFD3C7B + 4));
    swap_to_kind(state(), 0xFD3F6F, 2);
    EXPECT_EQ(record(0xFD3F6F), pristine(0xFD4CA5));

    const std::vector<uint8_t> before = record(0xFD2F45);
    // Kinds 0 and 8 lie just outside the valid range and must change nothing.
    swap_to_kind(state(), 0xFD2F45, 0);
    swap_to_kind(state(), 0xFD2F45, 8);
    EXPECT_EQ(record(0xFD2F45), before);
}

TEST_F(bk_records, a_source_without_a_head_table_gives_a_made_head)
{
    swap_to_kind(state(), 0xFD4F99, 4);  // KORVEL
    // KORVEL has no head table to point to, so one is built in the scratch area. Its first word
    // leads to a list of 32 pointers, all to KORVEL's single head part from offset 22, so any
    // index into the list finds that part.
    EXPECT_EQ(peek32_rom(board(), 0xFD4F99 + 114), 0xF80200u);
    EXPECT_EQ(peek32_rom(board(), 0xF80200), 0xF80280u);
    EXPECT_EQ(peek32_rom(board(), 0xF80200 + 60), peek32_rom(board(), bk_test::head_tables + 0x100 * 22 + 60))
        << "RENKO's own head's carried value";
    for (uint32_t k = 0; k < 32; ++k)
        ASSERT_EQ(peek32_rom(board(), 0xF80280 + 4 * k), peek32_rom(board(), 0xFD510F + 22));
    EXPECT_EQ(peek32_rom(board(), 0xF80200 + 4), 0u);
}

TEST_F(bk_records, kind_one_changes_the_guarded_byte)
{
    // This swap also writes outside the record, to a byte elsewhere in the program image.
    swap_to_kind(state(), 0xFD3F6F, 1);
    EXPECT_EQ(rom_bytes(board(), 0xFC7ACC, 1)[0], 0x7D);
}

TEST_F(bk_records, head_kinds)
{
    set_record_mode(state(), 0xFD4F99, 3, 5);
    EXPECT_EQ(head_kind(state(), 0xFD4F99), 5);
    EXPECT_EQ(head_kind(state(), 0xFD3F6F), 0) << "RENKO's own";
    // An entry in made_names marks the record as a made fighter. Its kind is then read from the
    // head pointer instead of the mode: 0xF80300 in the scratch area gives 7, and ULVEN's own
    // table gives 1.
    state().made_names[0xFD3F6F] = "X";
    bk_test::put_rom(board(), 0xFD3F6F + 114, {0x00, 0x03, 0xF8, 0x00});
    EXPECT_EQ(head_kind(state(), 0xFD3F6F), 7);
    const uint32_t ulven_head = peek32_rom(board(), 0xFD4843 + 114);
    bk_test::put_rom(board(), 0xFD3F6F + 114,
                     {uint8_t(ulven_head), uint8_t(ulven_head >> 8), uint8_t(ulven_head >> 16), 0});
    EXPECT_EQ(head_kind(state(), 0xFD3F6F), 1);
}

TEST_F(bk_records, mode_zero_puts_the_record_back_and_forgets_it)
{
    set_record_mode(state(), 0xFD4F99, 3, 2);
    state().made_names[0xFD4F99] = "X";
    state().outfit_theme[0xFD4F99] = 3;
    // The choice 9 means nothing with mode 0 and is stored as 0.
    set_record_mode(state(), 0xFD4F99, 0, 9);
    EXPECT_EQ(record(0xFD4F99), pristine(0xFD4F99));
    EXPECT_EQ(state().made_names.count(0xFD4F99), 0u);
    EXPECT_EQ(state().outfit_theme.count(0xFD4F99), 0u);
    EXPECT_EQ(state().source_moves_override.count(0xFD4F99), 0u);
    EXPECT_EQ(state().record_modes.at(0xFD4F99), (record_mode{0, 0}));
}

TEST_F(bk_records, without_id_tables_only_the_id_bytes_are_published)
{
    state().made_names[0xFD2F45] = "X";
    const std::vector<uint8_t> scratch = rom_bytes(board(), 0xF80A00, 0x300);
    publish_record_tables(state());
    // Only bit 1 of the ID byte may differ from the pristine value. The three 256-byte blocks read
    // above must stay as they were while the ID tables are off.
    EXPECT_EQ(rom_bytes(board(), 0xFD2F45 + 13, 1)[0], uint8_t(pristine(0xFD2F45)[13] & ~2));
    EXPECT_EQ(rom_bytes(board(), 0xF80A00, 0x300), scratch);
}

TEST_F(bk_records, id_tables_map_each_id_to_its_record)
{
    state().id_tables_on = 1;
    swap_to_kind(state(), 0xFD4F99, 1);
    publish_record_tables(state());
    // Bit 1 is added when the record's +86 is set, so the published ID can differ from the
    // collected one. The tables must be indexed with the published value.
    const uint8_t id = state().cast.id_bytes.at(0xFD4F99) | 2;  // ULVEN's +86 is set
    EXPECT_EQ(rom_bytes(board(), 0xFD4F99 + 13, 1)[0], id);
    // Entries here are four bytes wide, hence 4 * id. The other tables hold one byte per ID, and
    // 0xF90000 starts rows of 256 bytes each.
    EXPECT_EQ(peek32_rom(board(), 0xF80C00 + 4 * id), state().fighter_entry_override.at(0xFD4F99));
    EXPECT_EQ(rom_bytes(board(), 0xF80A00 + id, 1)[0], rom_bytes(board(), 0xFD4F99 + 12, 1)[0]);
    EXPECT_EQ(rom_bytes(board(), 0xF80B00 + id, 1)[0], 3) << "ULVEN's moves table is the fourth of the list";
    EXPECT_EQ(rom_bytes(board(), 0xF90000 + 256 * 5 + id, 1)[0], rom_bytes(board(), 0xFD4F99 + 12, 1)[0]);
    EXPECT_EQ(rom_bytes(board(), 0xF80AFF, 1)[0], 0x0B) << "an unused ID";
}

TEST_F(bk_records, strand_table_follows_heads)
{
    // The flags are set by hand, so the rebuild runs without the stance mode's patches.
    state().tables_on = 1;
    state().active = 1;
    swap_to_kind(state(), 0xFD4F99, 4);  // made head at 0xF80200
    rebuild_strand_table(state());
    std::map<uint8_t, uint32_t> table;
    // An entry is five bytes, a character byte and a pointer, and the byte 0xFF ends the table.
    // The map makes the checks independent of the entries' order.
    for (uint32_t e = 0xF80800; rom_bytes(board(), e, 1)[0] != 0xFF; e += 5)
        table[rom_bytes(board(), e, 1)[0]] = peek32_rom(board(), e + 1);
    EXPECT_EQ(table.count(22), 0u) << "a made head has no strands";
    EXPECT_EQ(table.at(11), 0xFDAC50u);
    EXPECT_EQ(table.at(3), bk_test::strand_records + 0x300);
    EXPECT_EQ(table.count(12), 0u) << "no strand record for MILVA's second";
}

TEST_F(bk_records, attach_table_of_a_swapped_record)
{
    state().tables_on = 1;
    state().active = 1;
    swap_to_kind(state(), 0xFD4F99, 1);  // ULVEN's head, character 6
    rebuild_attach_table(state());
    // The entry keeps RENKO's key 22 and only its pointer changes, to ULVEN's block at 6 * 0x100.
    // Entries are five bytes, so the one before starts at 0xFD2B5B and has its pointer at
    // 0xFD2B5C.
    EXPECT_EQ(rom_bytes(board(), 0xFD2B60, 1)[0], 22);
    EXPECT_EQ(peek32_rom(board(), 0xFD2B61), bk_test::attach_data + 0x600);
    const uint32_t part = peek32_rom(board(), bk_test::attach_data + 0x604);
    // The polygon word of the part that the block names at +4 is noted for the swapped record.
    EXPECT_EQ(state().attach_polygons.at(0xFD4F99), std::vector<uint32_t>{peek32_rom(board(), part + 8)});
    EXPECT_EQ(peek32_rom(board(), 0xFD2B5C), bk_test::attach_data + 0x800) << "entry 8 keeps its own";
}

TEST_F(bk_records, fighter_bytes_follow_play)
{
    state().made_names[0xFD3525] = "X";
    // The byte is spoiled first, so that the restore has something to put back. With nobody
    // playing, that is the fighter's own value.
    bk_test::put_rom(board(), 0xFD3525 + 12, {0x44});
    restore_fighter_bytes(state());
    EXPECT_EQ(rom_bytes(board(), 0xFD3525 + 12, 1)[0], pristine(0xFD3525)[12]);
    bk_test::set_player(board(), 0, 0x08, 0, 0, 0xFD4F99);
    bk_test::set_player(board(), 1, 0, 0, 0, 0xFD3525);
    restore_fighter_bytes(state());
    EXPECT_EQ(rom_bytes(board(), 0xFD3525 + 12, 1)[0], pristine(0xFD4F99)[12]) << "RENKO's while someone plays";
    const uint8_t o = pristine(0xFD3525)[12];
    // The address is entry 11 of the four-byte entries from 0xFD04F8, as 0x2C = 4 * 11. During
    // play its first byte is copied from the entry of the fighter's own character byte.
    EXPECT_EQ(rom_bytes(board(), 0xFD0524, 1)[0], rom_bytes(board(), 0xFD04F8 + 4 * o, 1)[0]);
}

TEST_F(bk_records, dominant_material_of_quessa)
{
    // Every polygon of QUESSA's parts gets material 2, those of her torso
    // material 0x85 (bit 22 and code 5): the most polygons win.
    const record_bytes& quessa = state().cast.copies.at(0xFD369B);
    auto paint = [&](uint32_t slot, uint32_t bits) {
        const uint32_t part = uint32_t(quessa[slot]) | uint32_t(quessa[slot + 1]) << 8 | uint32_t(quessa[slot + 2]) << 16;
        const uint32_t w = peek32_rom(board(), part + 8) & 0x7FFFFF;
        for (int32_t i = 0; i < part_polygon_count(board(), part); ++i) {
            // The low bits must not both be clear, or the list would end at this polygon and the
            // count would change while painting.
            const uint32_t word = 1 | bits;
            // A polygon takes ten words, so the next one's first word lies 40 bytes further on.
            std::memcpy(board().roms.polygons.data() + 4 * (w + 6 + 10 * uint32_t(i)), &word, 4);
        }
        return part_polygon_count(board(), part);
    };
    int others = 0;
    for (uint32_t slot : {0x0Eu, 0x16u, 0x1Au, 0x1Eu, 0x26u, 0x2Au, 0x32u, 0x36u, 0x3Au, 0x3Eu, 0x42u, 0x46u, 0x4Au})
        others += paint(slot, 2u << 17);
    const int torso = paint(0x12, 1u << 22 | 5u << 17);
    // The expected winner depends on this: with more torso polygons than others, 0x85 would be
    // right.
    ASSERT_GT(others, torso);
    EXPECT_EQ(dominant_material(state()), 2);
    // Clearing the material bits of one part afterwards must not alter the answer, which is kept
    // after the first call.
    paint(0x0E, 0);
    EXPECT_EQ(dominant_material(state()), 2) << "worked out once";
}

}  // namespace
