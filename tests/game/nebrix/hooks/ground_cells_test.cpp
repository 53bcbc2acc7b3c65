// The ground cells a widened view adds: the widening of the game's band
// lists, and the two ground routines drawing the added cells from cell
// tables and grids the test writes into the program.

#include "nbx_board.h"

#include "game/nebrix/hooks/ground_cells.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

namespace {

using namespace nbx_test;
namespace nbx = game::nbx;

void set_reg(corvin& board, int n, uint32_t v) { board.cpu.m_regs[n] = v; }

// Band lists by (band, heading); headings not listed are empty.
using list_map = std::map<std::pair<int, int>, std::vector<nbx::band_cell>>;

nbx::band_lists lists_of(const list_map& m)
{
    return [&m](int band, int heading) {
        auto found = m.find({band, heading});
        return found == m.end() ? std::vector<nbx::band_cell>{} : found->second;
    };
}

using item = std::tuple<int, int, bool, int, int>;  // band, group, coarse, dx, dy

std::vector<item> items_of(const nbx::path_group& g)
{
    std::vector<item> out;
    for (const nbx::ground_item& i : g.items)
        out.emplace_back(i.band, i.group, i.coarse, i.dx, i.dy);
    return out;
}

// Band 0 looks along +x with a gap at (4, 0); its neighbouring headings lean
// one cell aside, so the widened band takes the gap and the cells beside its
// own, and then the cells of its cone beyond its ring out to 18 cells. Each
// added cell follows the group of the band's nearest cell (the first of
// equals).
const list_map fine_band = {
    {{0, 0}, {{2, 0, 0}, {3, 0, 0}, {5, 0, 1}}},
    {{0, 1}, {{3, 1, 0}}},
    {{0, 31}, {{3, -1, 0}}},
};

// Coarse band 2 in the same way, from distance 2; the game's fine cell
// (4, -1) lies in the coarse cell (2, -1).
const list_map coarse_band = {
    {{0, 0}, {{4, -1, 0}}},
    {{2, 0}, {{2, 0, 0}, {5, 0, 1}}},
    {{2, 1}, {{2, 1, 0}}},
    {{2, 31}, {{2, -1, 0}}},
};

bool has_cell(const std::vector<item>& items, int band, int dx, int dy)
{
    for (const item& i : items)
        if (std::get<0>(i) == band && std::get<3>(i) == dx && std::get<4>(i) == dy)
            return true;
    return false;
}

TEST(nebrix_ground_cells, a_lone_direction_fills_its_gap_and_runs_on_to_18_cells)
{
    // Without neighbouring headings the cone about +x is asin(0.7 / r) wide,
    // narrower than any cell beside the axis: the gap, then the axis from
    // beyond the band's farthest cell (5, 0) to the reach.
    std::vector<item> expected = {{0, 0, false, 4, 0}};
    for (int x = 6; x <= 18; ++x)
        expected.emplace_back(0, 1, false, x, 0);
    EXPECT_EQ(items_of(nbx::widen_bands(lists_of(fine_band), 0, 0)), expected);
}

TEST(nebrix_ground_cells, a_band_widens_to_its_neighbouring_headings_within_and_beyond_its_ring)
{
    const nbx::path_group g = nbx::widen_bands(lists_of(fine_band), 0, 1);
    const std::vector<item> items = items_of(g);
    // Within the ring, nearest first: the cells beside the band's own.
    const std::vector<item> ring = {
        {0, 0, false, 2, -1}, {0, 0, false, 2, 1}, {0, 0, false, 3, -1}, {0, 0, false, 3, 1},
        {0, 0, false, 4, 0},  {0, 0, false, 4, -1}, {0, 0, false, 4, 1}, {0, 0, false, 4, -2},
        {0, 0, false, 4, 2},
    };
    ASSERT_GT(items.size(), ring.size());
    EXPECT_EQ(std::vector<item>(items.begin(), items.begin() + 9), ring);
    // Beyond it the cone spreads atan(1/3) plus asin(0.7 / r) about +x, to
    // a distance of 18: (16, 6) lies inside, (15, 6) outside, (17, 6) and
    // (18, 1) beyond the reach. 124 cells in all.
    EXPECT_TRUE(has_cell(items, 0, 18, 0));
    EXPECT_TRUE(has_cell(items, 0, 16, -6));
    EXPECT_FALSE(has_cell(items, 0, 15, 6));
    EXPECT_FALSE(has_cell(items, 0, 17, 6));
    EXPECT_FALSE(has_cell(items, 0, 18, 1));
    EXPECT_EQ(items.size(), 124u);
    for (std::size_t k = 9; k < items.size(); ++k)
        EXPECT_EQ(std::get<1>(items[k]), 1) << "nearer (5, 0) than the band's other cells";
    EXPECT_EQ(g.game_groups[0].at(nbx::cell_key(5, 0)), 1);
    EXPECT_EQ(g.game_groups[0].size(), 3u);
    EXPECT_TRUE(g.capture_items.empty());
}

TEST(nebrix_ground_cells, a_coarse_cell_partly_drawn_in_fine_cells_adds_only_its_other_fine_cells)
{
    const std::vector<item> items = items_of(nbx::widen_bands(lists_of(coarse_band), 0, 1));
    // The fine band's lone cell (4, -1) runs on along its own direction.
    for (const auto& [x, y] : {std::pair{5, -1}, {8, -2}, {12, -3}, {16, -4}, {17, -4}})
        EXPECT_TRUE(has_cell(items, 0, x, y)) << x << " " << y;
    // Coarse (2, -1) holds the game's (4, -1) and the band's (5, -1): its
    // two other fine cells come instead of it.
    EXPECT_TRUE(has_cell(items, 2, 4, -2));
    EXPECT_TRUE(has_cell(items, 2, 5, -2));
    EXPECT_FALSE(has_cell(items, 2, 2, -1));
    EXPECT_FALSE(has_cell(items, 2, 5, -1));
    // No fine cell is drawn twice: a whole coarse cell covers none that is
    // drawn in fine cells, and no fine cell comes from two items.
    std::set<std::pair<int, int>> fine = {{4, -1}};
    for (const item& i : items)
        if (!std::get<2>(i)) {
            EXPECT_TRUE(fine.insert({std::get<3>(i), std::get<4>(i)}).second) << std::get<3>(i) << " " << std::get<4>(i);
        }
    for (const item& i : items)
        if (std::get<2>(i)) {
            for (int k = 0; k < 4; ++k)
                EXPECT_FALSE(fine.count({2 * std::get<3>(i) + (k & 1), 2 * std::get<4>(i) + (k >> 1)}))
                    << std::get<3>(i) << " " << std::get<4>(i);
        }
    EXPECT_TRUE(has_cell(items, 2, 17, 0)) << "the coarse band reaches 18 of its cells too";
}

// The band's direction comes from its cells two or more cells away (over
// the neighbouring headings too): a cell at distance 1 beside the band
// leaves it looking along +x, one at distance 2 turns and widens it.
TEST(nebrix_ground_cells, only_cells_two_or_more_away_give_the_band_its_direction)
{
    std::vector<item> along_x;
    for (int x = 4; x <= 18; ++x)
        along_x.emplace_back(0, 0, false, x, 0);
    const struct {
        const char* name;
        nbx::band_cell beside;
        bool turned;
    } cases[] = {
        {"one away", {0, 1, 0}, false},
        {"diagonal, under two away", {1, 1, 0}, false},
        {"two away", {0, 2, 0}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const list_map m = {{{0, 0}, {{2, 0, 0}, {3, 0, 0}}}, {{0, 1}, {c.beside}}};
        const std::vector<item> items = items_of(nbx::widen_bands(lists_of(m), 0, 1));
        if (c.turned) {
            EXPECT_TRUE(has_cell(items, 0, 5, 5));
        } else {
            EXPECT_EQ(items, along_x);
        }
    }
}

// Coarse band 2 adds coarse cell (1, 0), which covers the fine band's own
// cells (2, 0) and (3, 0): it comes as its two other fine cells. (The coarse
// band's cell (0, -1) brings its nearest distance down to 1.)
TEST(nebrix_ground_cells, a_coarse_cell_over_the_games_own_fine_cells_adds_only_its_other_fine_cells)
{
    const list_map m = {
        {{0, 0}, {{2, 0, 0}, {3, 0, 0}}},
        {{2, 0}, {{0, -1, 0}, {3, 0, 0}, {4, 0, 0}}},
    };
    const std::vector<item> items = items_of(nbx::widen_bands(lists_of(m), 0, 0));
    auto has = [&items](const item& i) { return std::find(items.begin(), items.end(), i) != items.end(); };
    EXPECT_FALSE(has({2, 0, true, 1, 0}));
    EXPECT_TRUE(has({2, 0, false, 2, 1}));
    EXPECT_TRUE(has({2, 0, false, 3, 1}));
    EXPECT_FALSE(has({2, 0, false, 2, 0}));
    EXPECT_FALSE(has({2, 0, false, 3, 0}));
}

// Whichever of a coarse cell's four fine cells the game holds, only the
// other three come. In each quadrant the coarse band's own cell on the
// diagonal, (±2, ±2), adds the next one out, (±3, ±3); the fine band's one
// cell is that coarse cell's fine cell farthest out, so the fine band's own
// widening, which runs on outward from there, adds none of the other three.
TEST(nebrix_ground_cells, a_coarse_cell_adds_its_other_three_fine_cells_whichever_one_the_game_holds)
{
    const struct {
        const char* held;  // the fine cell the game holds, within its coarse cell
        int x, y;          // the coarse band's own cell; the one added lies one further on
        int fine_x, fine_y;
    } cases[] = {
        {"low x, low y", -2, -2, -6, -6},
        {"high x, low y", 2, -2, 7, -6},
        {"low x, high y", -2, 2, -6, 7},
        {"high x, high y", 2, 2, 7, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.held);
        const int cx = c.x + (c.x > 0 ? 1 : -1), cy = c.y + (c.y > 0 ? 1 : -1);
        const list_map m = {{{0, 0}, {{c.fine_x, c.fine_y, 0}}}, {{2, 0}, {{c.x, c.y, 0}}}};
        const std::vector<item> items = items_of(nbx::widen_bands(lists_of(m), 0, 0));
        EXPECT_FALSE(has_cell(items, 2, cx, cy)) << "the whole coarse cell";
        for (int fx = 2 * cx; fx <= 2 * cx + 1; ++fx)
            for (int fy = 2 * cy; fy <= 2 * cy + 1; ++fy)
                EXPECT_EQ(std::count(items.begin(), items.end(), item{2, 0, false, fx, fy}),
                          fx == c.fine_x && fy == c.fine_y ? 0 : 1)
                    << fx << " " << fy;
    }
}

// The last band along the diagonal: within the reach the cells on it, and
// with object capture a second list of the square's corner beyond the
// circle, (13, 13) to (18, 18).
TEST(nebrix_ground_cells, object_capture_adds_the_corner_beyond_the_reach_as_a_second_list)
{
    const list_map diagonal = {{{3, 0}, {{8, 8, 0}, {10, 10, 0}}}};
    const nbx::path_group plain = nbx::widen_bands(lists_of(diagonal), 0, 0);
    const std::vector<item> circle = {{3, 0, true, 9, 9}, {3, 0, true, 11, 11}, {3, 0, true, 12, 12}};
    EXPECT_EQ(items_of(plain), circle);
    EXPECT_TRUE(plain.capture_items.empty());

    const nbx::path_group captured = nbx::widen_bands(lists_of(diagonal), 0, 0, true);
    EXPECT_EQ(items_of(captured), circle);
    std::vector<item> corner;
    for (const nbx::ground_item& i : captured.capture_items)
        corner.emplace_back(i.band, i.group, i.coarse, i.dx, i.dy);
    std::vector<item> expected;
    for (int d = 13; d <= 18; ++d)
        expected.emplace_back(3, 0, true, d, d);
    EXPECT_EQ(corner, expected);
}

// Writes the band lists of `m` into the program for slot 0 of both ground
// routines: the first pass's per-band pointers at 0x280000 and the second
// pass's table at 0x282000 (band b of slot s at 128 (b - s) from the word
// at R18 - 4), each holding the list of every heading.
void put_lists(program& p, const list_map& m)
{
    uint32_t at = 0x2C0000;
    const uint32_t empty = at++;
    p.image[empty] = 0;
    for (int band = 0; band < 4; ++band) {
        const uint32_t pointers = 0x281000 + 0x100 * uint32_t(band);
        p.put32(0x280000 + 4 * uint32_t(band), pointers);
        for (int h = 0; h < 32; ++h) {
            uint32_t list = empty;
            if (auto found = m.find({band, h}); found != m.end()) {
                list = at;
                int groups = 0;
                for (const nbx::band_cell& c : found->second)
                    groups = std::max(groups, c.group + 1);
                p.image[at++] = uint8_t(groups);
                for (int g = 0; g < groups; ++g) {
                    const uint32_t count = at++;
                    p.image[count] = 0;
                    for (const nbx::band_cell& c : found->second) {
                        if (c.group != g)
                            continue;
                        ++p.image[count];
                        p.image[at++] = uint8_t(int8_t(c.x));
                        p.image[at++] = uint8_t(int8_t(c.y));
                    }
                }
            }
            p.put32(pointers + 4 * uint32_t(h), list);
            p.put32(0x282000 + 128 * uint32_t(band) + 4 * uint32_t(h), list);
        }
    }
}

// A grid of 2-byte self-relative offsets to records of kind 0 whose texture
// names the cell: texture_base + row * cells + column.
void put_grid(program& p, uint32_t grid, int cells, uint32_t records, uint32_t texture_base)
{
    for (int k = 0; k < cells * cells; ++k) {
        const uint32_t entry = grid + 2 * uint32_t(k), record = records + 10 * uint32_t(k);
        p.put16(entry, uint16_t(record - entry));
        p.put16(record, 0);
        p.put32(record + 2, texture_base + uint32_t(k));
        p.put32(record + 6, 0);
    }
}

void at_slot(corvin& board, int slot, bool first_pass)
{
    set_reg(board, 28, 0x99BE0 + 64 * uint32_t(slot));
    set_reg(board, 20, 0x400200);  // heading word at +26: 0
    if (first_pass) {
        set_reg(board, 18, 0x280004 + 4 * uint32_t(slot));
    } else {
        set_reg(board, 18, 0x400104);
        put32(board, 0x400100, 0x282000 + 128 * uint32_t(slot));
    }
}

std::vector<game::extra_object> write_at(corvin& board, uint32_t pc)
{
    board.cpu.PC() = pc;
    uint32_t index = 9;
    return board.gameplay.extra_objects(index);
}

TEST(nebrix_ground_cells, the_first_pass_draws_the_slots_cells_from_the_game_cell_table_once_a_frame)
{
    program p;
    put_lists(p, fine_band);
    // The cell table: 16 cells a row, records of kind 2 (a height of ten
    // per column) whose texture names the cell.
    const uint32_t table = 0x290000, records = 0x290200;
    for (uint32_t k = 0; k < 256; ++k) {
        const uint32_t entry = table + 2 * k, record = records + 16 * k;
        p.put16(entry, uint16_t(record - entry));
        p.put16(record, 2);
        p.put16(record + 2, uint16_t(10 * (k % 16)));
        p.put32(record + 4, 0x1000 + k);
        p.put32(record + 8, 0);
    }
    auto board = make_board(p);
    nbx::gameplay_state& s = state(*board);
    s.object_capture = true;  // extension 1 on a 4:3 screen
    at_slot(*board, 0, true);
    set_reg(*board, 6, 11);
    set_reg(*board, 0, 5 * 2048 + 100);  // camera cell (5, 6)
    set_reg(*board, 1, 6 * 2048);
    set_reg(*board, 7, 4);
    set_reg(*board, 8, 16);
    set_reg(*board, 9, 16);
    set_reg(*board, 10, table);
    set_reg(*board, 13, 5);
    set_reg(*board, 14, 6);

    // The band's 124 added cells, 48 of them inside the 16 x 16 table.
    const std::vector<game::extra_object> r = write_at(*board, 0xEB1EB);
    ASSERT_EQ(r.size(), 48u);
    // The first added cell (2, -1) is cell (7, 5): two cells along x, one
    // back along z, 20 above the camera's cell.
    EXPECT_EQ(r[0].texture, 0x1000u + 16 * 5 + 7);
    EXPECT_EQ(r[0].matrix[9], 4096.0f);
    EXPECT_EQ(r[0].matrix[10], 20.0f);
    EXPECT_EQ(r[0].matrix[11], -2048.0f);
    EXPECT_EQ(r[0].has_matrix, 1);
    EXPECT_EQ(r[0].has_box, 1);
    EXPECT_EQ(r[8].texture, 0x1000u + 16 * 8 + 9);  // (4, 2)
    EXPECT_EQ(s.path_groups.size(), 1u);

    EXPECT_TRUE(write_at(*board, 0xEB1EB).empty());  // the slot again this frame
    ++board->frame_count;
    EXPECT_EQ(write_at(*board, 0xEB1EB).size(), 48u);
    at_slot(*board, 1, true);  // band 0's cells are not slot 1's
    EXPECT_TRUE(write_at(*board, 0xEB1EB).empty());

    ++board->frame_count;
    at_slot(*board, 0, true);
    set_reg(*board, 8, 5);  // the camera's cell outside the table
    EXPECT_TRUE(write_at(*board, 0xEB1EB).empty());
}

TEST(nebrix_ground_cells, with_object_capture_the_first_pass_adds_the_second_list_in_slot_3)
{
    program p;
    put_lists(p, {{{3, 0}, {{8, 8, 0}, {10, 10, 0}}}});
    // A cell table of 64 x 64 records of kind 0 whose texture names the
    // cell; camera and base cell (20, 20).
    const uint32_t table = 0x2A0000, records = 0x2A4000;
    for (uint32_t k = 0; k < 64 * 64; ++k) {
        const uint32_t entry = table + 2 * k, record = records + 10 * k;
        p.put16(entry, uint16_t(record - entry));
        p.put16(record, 0);
        p.put32(record + 2, 0x4000 + k);
        p.put32(record + 6, 0);
    }
    for (const bool capture : {false, true}) {
        auto board = make_board(p);
        state(*board).object_capture = capture;
        if (!capture)
            widen(*board, 64);  // one heading step either way, as capture's own
        at_slot(*board, 3, true);
        set_reg(*board, 6, 11);
        set_reg(*board, 0, 20 * 2048);
        set_reg(*board, 1, 20 * 2048);
        set_reg(*board, 7, 6);
        set_reg(*board, 8, 64);
        set_reg(*board, 9, 64);
        set_reg(*board, 10, table);
        set_reg(*board, 13, 20);
        set_reg(*board, 14, 20);
        const std::vector<game::extra_object> r = write_at(*board, 0xEB1EB);
        // (9, 9), (11, 11), (12, 12); with capture also (13, 13) to (18, 18).
        ASSERT_EQ(r.size(), capture ? 9u : 3u);
        EXPECT_EQ(r.back().texture, 0x4000u + (capture ? 38 * 64 + 38 : 32 * 64 + 32)) << capture;
    }
}

TEST(nebrix_ground_cells, the_second_pass_follows_the_games_groups_and_splits_coarse_cells)
{
    program p;
    put_lists(p, coarse_band);
    put_grid(p, 0xB0962, 32, 0xB1200, 0x2000);
    put_grid(p, 0xB40AE, 16, 0xB4300, 0x3000);
    auto board = make_board(p);
    nbx::gameplay_state& s = state(*board);
    s.object_capture = true;
    s.patches_off = false;
    set_reg(*board, 6, 12);
    set_reg(*board, 0, 4 * 4096 + 5);  // camera at (16384, 16384), cell (4, 4)
    set_reg(*board, 1, 4 * 4096);

    // Slot 0 (the base halved to (3, 2)): the fine band's 16 added cells,
    // the first (5, -1) at fine cell (11, 3).
    at_slot(*board, 0, false);
    set_reg(*board, 13, 6);
    set_reg(*board, 14, 4);
    std::vector<game::extra_object> r = write_at(*board, 0xEADAE);
    ASSERT_EQ(r.size(), 16u);
    EXPECT_EQ(r[0].texture, 0x2000u + 32 * 3 + 11);
    EXPECT_EQ(r[0].matrix[9], 11 * 2048.0f - 16384.0f);
    EXPECT_EQ(r[0].matrix[11], 3 * 2048.0f - 16384.0f);

    // Slot 2 while the game draws its own cell (2, 0), of group 0: the
    // added cells of group 0 go with it, counted on from slot 0's. Coarse
    // (2, -1) comes as its fine cells (4, -2) and (5, -2), (3, -1) as its
    // (7, -1); (2, 1), (3, 0), (3, 1), (3, -2) and (3, 2) whole, each drawn
    // as its four fine cells.
    at_slot(*board, 2, false);
    r = write_at(*board, 0xEADAE);
    ASSERT_EQ(r.size(), 3u + 5u * 4u);
    // Fine cell (4, -2) from the base (6, 4) doubled: (16, 6).
    EXPECT_EQ(r[0].texture, 0x2000u + 32 * 6 + 16);
    EXPECT_EQ(r[0].matrix[9], 16 * 2048.0f - 16384.0f);
    EXPECT_EQ(r[0].matrix[11], 6 * 2048.0f - 16384.0f);
    // The coarse cell (2, 1) + (6, 4) = (8, 5), drawn as its fine cells
    // (16, 10), (16, 11), (17, 10), (17, 11) about its position.
    EXPECT_EQ(r[2].texture, 0x2000u + 32 * 10 + 16);
    EXPECT_EQ(r[2].matrix[9], 8 * 4096.0f - 16384.0f - 1024.0f);
    EXPECT_EQ(r[2].matrix[11], 5 * 4096.0f - 16384.0f - 1024.0f);
    EXPECT_EQ(r[5].texture, 0x2000u + 32 * 11 + 17);
    EXPECT_EQ(r[5].matrix[9], 8 * 4096.0f - 16384.0f + 1024.0f);
    EXPECT_EQ(r[10].texture, 0x2000u + 32 * 7 + 19) << "(7, -1) + (12, 8)";
    EXPECT_EQ(s.subdivisions, 5u);

    // Drawing group 1's cell (5, 0): the rest follows (those of its cells
    // that lie in the grids), counted on.
    set_reg(*board, 13, 9);
    r = write_at(*board, 0xEADAE);
    EXPECT_EQ(r.size(), 65u);
    EXPECT_TRUE(write_at(*board, 0xEADAE).empty());

    // A new frame with the patches off: slot 3 does not stop early, and a
    // coarse cell is one record; (2, 1) follows the fine band's 16 cells and
    // (4, -2) and (5, -2).
    ++board->frame_count;
    s.patches_off = true;
    at_slot(*board, 3, false);
    set_reg(*board, 13, 6);
    r = write_at(*board, 0xEADAE);
    ASSERT_EQ(r.size(), 76u);
    EXPECT_EQ(r[18].texture, 0x3000u + 16 * 5 + 8);
    EXPECT_EQ(r[18].matrix[9], 8 * 4096.0f - 16384.0f);
}

// From the base cell (14, 4) the coarse band's nearest added cell, (2, 1),
// is coarse cell (16, 5), just past the grid's last column, and every other
// cell lies beyond it (the fine cells past the fine grid's): nothing is
// drawn, and no coarse cell is counted as split.
TEST(nebrix_ground_cells, no_cell_past_the_grids_is_drawn_or_split)
{
    program p;
    put_lists(p, coarse_band);
    put_grid(p, 0xB0962, 32, 0xB1200, 0x2000);
    put_grid(p, 0xB40AE, 16, 0xB4300, 0x3000);
    for (const bool patches_off : {false, true}) {
        SCOPED_TRACE(patches_off);
        auto board = make_board(p);
        nbx::gameplay_state& s = state(*board);
        s.object_capture = true;
        s.patches_off = patches_off;
        set_reg(*board, 6, 12);
        at_slot(*board, 3, false);
        set_reg(*board, 13, 14);
        set_reg(*board, 14, 4);
        EXPECT_TRUE(write_at(*board, 0xEADAE).empty());
        EXPECT_EQ(s.subdivisions, 0u);
    }
}

}  // namespace
