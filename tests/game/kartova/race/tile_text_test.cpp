/*
 * Checks that text laid over the board's tile RAM can be put down, refreshed and taken away
 * without losing what the game writes there. A small wrapper around a test board plays the game's
 * side by reading and writing single cells, and the overlay under test is written and restored on
 * that same board. Cell values show what ended up in tile RAM, while the dirty marks show whether
 * a repeated call touched it at all.
 */
#include "game/kartova/race/tile_text.h"

#include "board_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kv = game::kv;

namespace {

struct tile_board {
    std::unique_ptr<corvin> board = board_test::make_board();

    uint16_t cell(int row, int column) const { return kv::read_tile_cell(*board, kv::tile_cell_index(row, column)); }
    void game_writes(int row, int column, uint16_t value)
    {
        kv::write_tile_cell(*board, kv::tile_cell_index(row, column), value);
    }
    void fill(uint16_t value)
    {
        // Covers rows 0 to 255 at 64 cells a row, half of the 0x8000 cells; the rows used after a
        // fill, 3 and 5 to 7, lie well inside.
        for (uint32_t i = 0; i < 0x4000; ++i)
            kv::write_tile_cell(*board, i, value);
    }
    std::size_t dirty_cells() const
    {
        return std::size_t(std::count(board->tiles.tile_dirty.begin(), board->tiles.tile_dirty.end(), 1));
    }
};

TEST(tile_text, writes_characters_with_the_attribute_and_blanks_the_rest)
{
    tile_board t;
    t.fill(0x1234);
    kv::tile_text_overlay o{5, 10, 4, 3, kv::attribute_highlighted, {}, {}};
    o.write(*t.board, {"AB", "WXYZ!"}, true);
    // The attribute sits in the high bits above the character code: 0xC000 with 'A' (0x41) gives
    // 0xC041.
    EXPECT_EQ(t.cell(5, 10), 0xC041);
    EXPECT_EQ(t.cell(5, 11), 0xC042);
    EXPECT_EQ(t.cell(5, 12), kv::blank_cell);
    EXPECT_EQ(t.cell(6, 13), 0xC05A);  // cut at the width
    EXPECT_EQ(t.cell(6, 14), 0x1234);
    EXPECT_EQ(t.cell(7, 10), kv::blank_cell);  // no third line

    o.restore(*t.board);
    for (int r = 5; r < 8; ++r)
        for (int c = 10; c < 14; ++c)
            EXPECT_EQ(t.cell(r, c), 0x1234) << r << "," << c;
    EXPECT_TRUE(o.written.empty());
}

TEST(tile_text, repeating_a_write_writes_nothing)
{
    tile_board t;
    kv::tile_text_overlay o{1, 1, 10, 2, kv::attribute_plain, {}, {}};
    o.write(*t.board, {"HELLO"}, false);
    std::fill(t.board->tiles.tile_dirty.begin(), t.board->tiles.tile_dirty.end(), 0);
    o.write(*t.board, {"HELLO"}, false);
    EXPECT_EQ(t.dirty_cells(), 0u);
    o.write(*t.board, {"HELLA"}, false);
    EXPECT_EQ(t.dirty_cells(), 1u);
}

TEST(tile_text, the_games_own_writes_survive)
{
    tile_board t;
    t.fill(0x0100);
    kv::tile_text_overlay o{3, 0, 6, 1, kv::attribute_plain, {}, {}};
    o.write(*t.board, {"ABC"}, false);
    EXPECT_EQ(t.cell(3, 4), 0x0100);  // the game shows through

    t.game_writes(3, 1, 0x0777);  // under the text
    t.game_writes(3, 4, 0x0555);  // beside it
    // Cell (3, 1) no longer holds the 0x8042 written before, so this write takes 0x0777 as the
    // value to give back and puts the B down again.
    o.write(*t.board, {"ABC"}, false);
    EXPECT_EQ(t.cell(3, 1), 0x8042);
    EXPECT_EQ(t.cell(3, 4), 0x0555);  // the game's new value shows through

    t.game_writes(3, 2, 0x0999);  // after the last write
    o.restore(*t.board);
    EXPECT_EQ(t.cell(3, 0), 0x0100);
    EXPECT_EQ(t.cell(3, 1), 0x0777);  // remembered as the game's new value
    EXPECT_EQ(t.cell(3, 2), 0x0999);  // not overwritten by the restore
    EXPECT_EQ(t.cell(3, 4), 0x0555);

    std::fill(t.board->tiles.tile_dirty.begin(), t.board->tiles.tile_dirty.end(), 0);
    o.restore(*t.board);
    EXPECT_EQ(t.dirty_cells(), 0u);
}

TEST(tile_text, rectangles_wrap_across_rows_and_tile_ram)
{
    tile_board t;
    kv::tile_text_overlay o{2, 60, 8, 1, kv::attribute_plain, {}, {}};
    o.write(*t.board, {"01234567"}, true);
    EXPECT_EQ(t.cell(2, 63), 0x8033);
    EXPECT_EQ(t.cell(3, 0), 0x8034);  // column 64 is the next row's first cell

    // 511 * 64 + 62 is 0x7FFE, so W and X fill the last two cells and Y and Z go on at cells 0 and
    // 1.
    kv::tile_text_overlay end{511, 62, 4, 1, kv::attribute_plain, {}, {}};
    end.write(*t.board, {"WXYZ"}, true);
    EXPECT_EQ(t.board->tiles.tile_ram[0x7FFF], 0x8058);
    EXPECT_EQ(t.board->tiles.tile_ram[0], 0x8059);
    EXPECT_EQ(t.board->tiles.tile_ram[1], 0x805A);

    // With a height of zero there is no cell to cover, so nothing may be saved.
    kv::tile_text_overlay empty{0, 0, 5, 0, kv::attribute_plain, {}, {}};
    empty.write(*t.board, {"NOTHING"}, true);
    empty.restore(*t.board);
    EXPECT_TRUE(empty.saved.empty());
}

}  // namespace
