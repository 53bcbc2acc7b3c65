// The cast tables built from the synthetic cast: collection, names, runs of
// used moves slots, move leans, ID bytes and the lean switch.

#include "cast_fixture.h"
#include "game/brawlka/builder/builder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace game::bk;
using bk_test::peek32_rom;

// The plain fixture is used because some tests alter the image first: the tables must not be
// collected before that change is in place.
class bk_cast_tables : public bk_test::cast_test {};

TEST_F(bk_cast_tables, records_are_collected_once_renko_first)
{
    const cast_table_set& cast = cast_tables(state());
    ASSERT_EQ(cast.records.size(), 26u);
    EXPECT_EQ(cast.records[0], 0xFD4F99u);
    EXPECT_EQ(cast.records[1], 0xFD3F6Fu);
    EXPECT_EQ(cast.names.at("RENKO"), (std::vector<uint32_t>{0xFD4F99, 0xFD3F6F}));
    EXPECT_EQ(cast.names.at("QUESSA"), (std::vector<uint32_t>{0xFD369B}));
    EXPECT_EQ(cast.head_records.size(), 22u) << "QUESSA, KORVEL, SCORE and MAVRE have no head table";
    EXPECT_EQ(cast.moves_tables.size(), 15u);
    EXPECT_EQ(cast.copies.at(0xFD3B05)[12], bk_test::rom_bytes(board(), 0xFD3B05 + 12, 1)[0]);
}

TEST_F(bk_cast_tables, a_record_without_part_pointers_is_left_out)
{
    // Offset 26 is 0x1A, one of the part slots. One null part pointer there is enough to drop the
    // record, so the name keeps just its other record.
    bk_test::put_rom(board(), 0xFD30BB + 26, {0, 0, 0, 0});
    const cast_table_set& cast = cast_tables(state());
    EXPECT_EQ(cast.copies.count(0xFD30BB), 0u);
    EXPECT_EQ(cast.names.at("DORAN"), (std::vector<uint32_t>{0xFD49B9}));
}

TEST_F(bk_cast_tables, a_short_image_gives_empty_tables)
{
    board().roms.maincpu.resize(0xFD2EF6);
    const cast_table_set& cast = cast_tables(state());
    EXPECT_TRUE(cast.built);
    EXPECT_TRUE(cast.records.empty());
    EXPECT_TRUE(cast.used_runs.empty());
}

// The image must reach past the character table's last entry: one byte
// short, even a record that lies wholly inside it is not collected.
TEST(bk_cast_tables_bound, the_image_must_hold_the_whole_character_table)
{
    // The low record sits far below both sizes, so only the bound on the table decides whether it
    // is collected.
    constexpr uint32_t low_record = 0xFD1000;
    // The first entry is written at 0xFD2E8F. Up to 0xFD2EF7 that leaves 104 bytes, 26 entries of
    // four bytes, so 0xFD2EF6 cuts the last byte of the last entry.
    for (const uint32_t size : {0xFD2EF6u, 0xFD2EF7u}) {
        SCOPED_TRACE(size);
        bk_test::bk_board b = bk_test::make_cast_board();
        // Copying a record that is known to be collected makes sure the low one is not turned down
        // for its contents. Both writes must come before the resize.
        bk_test::put_rom(*b.board, low_record, bk_test::rom_bytes(*b.board, 0xFD2F45, record_size));
        bk_test::put_rom(*b.board, 0xFD2E8F, {uint8_t(low_record), uint8_t(low_record >> 8), uint8_t(low_record >> 16), 0});
        b.board->roms.maincpu.resize(size);
        const cast_table_set& cast = cast_tables(*b.state);
        EXPECT_EQ(cast.records, size > 0xFD2EF6 ? std::vector<uint32_t>{low_record} : std::vector<uint32_t>{});
    }
}

TEST_F(bk_cast_tables, used_runs_are_the_maximal_runs_of_filled_slots)
{
    // The pairs are half open: {0, 10} means slots 0 to 9, and {100, 101} is slot 100 alone.
    const std::vector<used_run> expected{{0, 10}, {20, 30}, {40, 45}, {100, 101}, {0x7F, 0x9F}};
    EXPECT_EQ(cast_tables(state()).used_runs, expected);
}

TEST_F(bk_cast_tables, move_leans_disagree_into_nan)
{
    // The table is keyed by 16-bit move values. Where characters with different leans share a move
    // it holds NaN, which compares unequal even to itself, hence isnan.
    const cast_table_set& cast = cast_tables(state());
    EXPECT_FLOAT_EQ(cast.move_leans.at(0x5028), -6.0f) << "MILVA's alone";
    EXPECT_TRUE(std::isnan(cast.move_leans.at(0x777))) << "MILVA's and HOSK's";
    EXPECT_TRUE(std::isnan(cast.move_leans.at(0x100))) << "everyone's";
    EXPECT_FLOAT_EQ(cast.move_leans.at(uint16_t(0x1000 * 9 + 20)), -10.0f) << "OSTOR's own slot";
}

TEST_F(bk_cast_tables, the_lean_switch)
{
    // The text is a comma-separated list of hexadecimal record and number. Malformed entries such
    // as "zz" or ":3" are passed over, letter case and trailing junk do not matter, and the first
    // entry for a record wins. A record the list does not mention keeps its character's lean.
    const struct {
        const char* text;
        uint32_t record;
        float lean;
    } cases[] = {
        {"fd3811:2.5", 0xFD3811, 2.5f},
        {"fd3811:2.5", 0xFD43D9, -6.0f},
        {"fd3811", 0xFD3811, 0.0f},
        {"zz,FD3987:-1.5junk,fd3987:4", 0xFD3987, -1.5f},
        {":3,,fd2f45:7", 0xFD2F45, 7.0f},
        {"", 0xFD4263, -10.0f},
    };
    for (const auto& c : cases) {
        state().switches.lean = c.text;
        EXPECT_FLOAT_EQ(lean_for_record(state(), c.record), c.lean) << c.text;
    }
}

TEST_F(bk_cast_tables, id_bytes_count_pairs_of_positions)
{
    const cast_table_set& cast = cast_tables(state());
    // Position 5 is pair 2, second member, as 5 = 2 * 2 + 1. The pair goes into bits 3 and up, the
    // member into bit 0, and bits 1 and 2 come from the record's own byte 13.
    const uint32_t fifth = cast.records[5];
    EXPECT_EQ(cast.id_bytes.at(fifth), uint8_t((2 << 3) | 1 | (cast.copies.at(fifth)[13] & 6)));
    EXPECT_EQ(cast.id_bytes.at(0xFD4F99), uint8_t(cast.copies.at(0xFD4F99)[13] & 6));
}

TEST_F(bk_cast_tables, polygon_counts_of_parts)
{
    const uint32_t part = peek32_rom(board(), 0xFD2F45 + 0x12);
    const int32_t count = part_polygon_count(board(), part);
    EXPECT_GE(count, 1);
    EXPECT_LE(count, 3);
    EXPECT_EQ(part_polygon_count(board(), 0x123456), -1) << "not a part pointer";
    // The polygon word counts in units of four bytes, and the first polygon lies six words after
    // it, hence the factor 4 below. An empty list counts 0, while -1 is kept for something that is
    // no part.
    const uint32_t w = peek32_rom(board(), part + 8);
    board().roms.polygons[4 * (w + 6)] = 0x04;  // low two bits clear: the list ends at once
    EXPECT_EQ(part_polygon_count(board(), part), 0);
}

// The descriptor's polygon word lies at +8..+11: a program that was loaded
// only up to inside it has no polygon list for the part, whatever the board
// padded after it.
TEST_F(bk_cast_tables, a_part_whose_descriptor_the_loaded_program_cuts_has_no_polygons)
{
    const uint32_t part = peek32_rom(board(), 0xFD2F45 + 0x12);
    const uint32_t w = peek32_rom(board(), part + 8) & 0x7FFFFF;
    const int32_t count = part_polygon_count(board(), part);
    ASSERT_GE(count, 1);
    // Only the loaded size changes here. The vector keeps its bytes, so the result must come from
    // the size check. With part + 12 the word at +8 to +11 is just complete; one less cuts its
    // last byte.
    board().roms.maincpu_size = part + 12;
    EXPECT_EQ(part_polygons(board(), part), w);
    EXPECT_EQ(part_polygon_count(board(), part), count);
    board().roms.maincpu_size = part + 11;
    EXPECT_EQ(part_polygons(board(), part), 0u);
    EXPECT_EQ(part_polygon_count(board(), part), -1);
}

}  // namespace
