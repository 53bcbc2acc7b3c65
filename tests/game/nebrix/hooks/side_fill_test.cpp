// The side fill of tile layer 3 on synthetic layers: diagonal stripes that
// the fill must carry on into the side columns, uniform edges that give it
// nothing to follow, the gates of the hook and its cache.

#include "nbx_board.h"

#include "game/nebrix/hooks/side_fill.h"
#include "side_fill_reference.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace nbx_test;
namespace nbx = game::nbx;

constexpr int side = 16;
constexpr int width = 2 * side + 496;
constexpr int rows = 96;
constexpr uint32_t empty = 0xFF000000u;

// Stripes 8 rows high that climb one row every two columns: the colour at
// (row, column) depends on 2 x row + column, so 12 columns to the right the
// same colour sits 6 rows higher. Four colours, so that no other shift
// within the search's reach matches as well.
uint32_t stripe(int row, int column)
{
    static constexpr uint32_t colours[4] = {0x00C08040u, 0x00203040u, 0x0010E020u, 0x00808080u};
    return colours[((2 * row + column + 4096) / 16) % 4];
}

std::vector<uint32_t> striped_layer()
{
    std::vector<uint32_t> p(std::size_t(width) * rows, empty);
    for (int r = 0; r < rows; ++r)
        for (int x = side; x < side + 496; ++x)
            p[std::size_t(r) * width + std::size_t(x)] = stripe(r, x);
    return p;
}

// Whether the stripe colour is the same over rows r-1..r+1 at this column
// (away from a boundary, where the fill blends two colours).
bool inside_band(int r, int column)
{
    return r >= 1 && r + 1 < rows && stripe(r - 1, column) == stripe(r, column) &&
           stripe(r + 1, column) == stripe(r, column);
}

TEST(nebrix_side_fill, stripes_carry_on_into_both_sides)
{
    std::vector<uint32_t> p = striped_layer();
    ASSERT_TRUE(nbx::fill_sides(p.data(), width, rows, side));
    int checked = 0;
    // Rows far enough from the top and bottom that the stripes reach them.
    for (int r = 24; r < rows - 24; ++r) {
        for (int b : {2, 8, 16}) {
            const int left = side - b, right = side + 495 + b;
            if (inside_band(r, left)) {
                EXPECT_EQ(p[std::size_t(r) * width + std::size_t(left)], stripe(r, left)) << r << " " << left;
                ++checked;
            }
            if (inside_band(r, right)) {
                EXPECT_EQ(p[std::size_t(r) * width + std::size_t(right)], stripe(r, right)) << r << " " << right;
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 100);
}

TEST(nebrix_side_fill, vertical_bands_stay_level)
{
    // Horizontal bands (a vertical edge structure with slope 0).
    std::vector<uint32_t> p(std::size_t(width) * rows, empty);
    for (int r = 0; r < rows; ++r)
        for (int x = side; x < side + 496; ++x)
            p[std::size_t(r) * width + std::size_t(x)] = (r / 10) % 2 ? 0x00FF0000u : 0x000000FFu;
    ASSERT_EQ(nbx::fill_side_bits(p.data(), width, rows, side), 3u);
    for (int r = 0; r < rows; ++r) {
        const uint32_t expected = (r / 10) % 2 ? 0x00FF0000u : 0x000000FFu;
        EXPECT_EQ(p[std::size_t(r) * width], expected) << r;
        EXPECT_EQ(p[std::size_t(r) * width + width - 1], expected) << r;
    }
}

TEST(nebrix_side_fill, uniform_edges_and_wrong_widths_fill_nothing)
{
    std::vector<uint32_t> p(std::size_t(width) * rows, 0x00123456u);
    for (int r = 0; r < rows; ++r)
        for (int x = 0; x < side; ++x)
            p[std::size_t(r) * width + std::size_t(x)] = empty;
    const std::vector<uint32_t> before = p;
    EXPECT_FALSE(nbx::fill_sides(p.data(), width, rows, side));
    EXPECT_EQ(p, before);

    std::vector<uint32_t> q = striped_layer();
    const std::vector<uint32_t> striped = q;
    EXPECT_FALSE(nbx::fill_sides(q.data(), width, rows, 0));
    EXPECT_FALSE(nbx::fill_sides(q.data(), width - 2, rows, side));
    EXPECT_EQ(nbx::fill_side_bits(q.data(), width, 0, side), 0u);
    EXPECT_EQ(q, striped);
}

// The left edge column holds one odd pixel (row 24); the column 12 into the
// 4:3 area holds the same pixel on the listed rows, six apart, so that each
// of those shifts matches the edge's five rows around the odd one exactly.
// Two equally good shifts give a slant, three give none.
TEST(nebrix_side_fill, a_slant_needs_at_most_two_equally_good_shifts)
{
    constexpr int tall = 48;
    constexpr uint32_t plain = 0x00102030u, odd = 0x00C0A080u;
    const struct {
        const char* name;
        std::vector<int> probe_rows;
        uint32_t bits;
    } cases[] = {
        {"one shift", {30}, 1},
        {"two shifts", {18, 30}, 1},
        {"three shifts", {18, 24, 30}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> p(std::size_t(width) * tall, empty);
        for (int r = 0; r < tall; ++r)
            for (int x = side; x < side + 496; ++x)
                p[std::size_t(r) * width + std::size_t(x)] = plain;
        p[std::size_t(24) * width + side] = odd;
        for (int r : c.probe_rows)
            p[std::size_t(r) * width + side + 12] = odd;
        const std::vector<uint32_t> before = p;
        EXPECT_EQ(nbx::fill_side_bits(p.data(), width, tall, side), c.bits);
        EXPECT_EQ(p != before, c.bits != 0);
    }
}

// Only a picture exactly 496 columns plus both sides wide is filled; a
// wider one is neither filled nor cached.
TEST(nebrix_side_fill, a_picture_wider_than_its_sides_make_is_not_filled)
{
    const int wider = width + 2;
    std::vector<uint32_t> p(std::size_t(wider) * rows, empty);
    for (int r = 0; r < rows; ++r)
        for (int x = side; x < side + 496; ++x)
            p[std::size_t(r) * wider + std::size_t(x)] = stripe(r, x);
    const std::vector<uint32_t> before = p;
    EXPECT_EQ(nbx::fill_side_bits(p.data(), wider, rows, side), 0u);
    nbx::fill_cache_t cache;
    EXPECT_FALSE(nbx::cached_side_fill(cache, p.data(), wider, rows, side));
    EXPECT_EQ(cache.computed, 0u);
    EXPECT_EQ(p, before);
}

// The same 4:3 area with fewer side columns has the same key pixels, but it
// is another picture: the cache computes it anew.
TEST(nebrix_side_fill, the_cache_tells_pictures_apart_by_their_side_columns)
{
    nbx::fill_cache_t cache;
    std::vector<uint32_t> wide = striped_layer();
    ASSERT_TRUE(nbx::cached_side_fill(cache, wide.data(), width, rows, side));

    constexpr int narrow_side = 8, narrow = 2 * narrow_side + 496;
    std::vector<uint32_t> p(std::size_t(narrow) * rows, empty);
    for (int r = 0; r < rows; ++r)
        for (int x = 0; x < 496; ++x)
            p[std::size_t(r) * narrow + std::size_t(narrow_side + x)] = stripe(r, side + x);
    std::vector<uint32_t> uncached = p;
    ASSERT_TRUE(nbx::fill_sides(uncached.data(), narrow, rows, narrow_side));
    ASSERT_TRUE(nbx::cached_side_fill(cache, p.data(), narrow, rows, narrow_side));
    EXPECT_EQ(cache.computed, 2u);
    EXPECT_TRUE(p == uncached);
}

TEST(nebrix_side_fill, the_cache_serves_pictures_with_the_same_edge_keys)
{
    nbx::fill_cache_t cache;
    std::vector<uint32_t> first = striped_layer();
    ASSERT_TRUE(nbx::cached_side_fill(cache, first.data(), width, rows, side));
    EXPECT_EQ(cache.computed, 1u);

    // The same key columns, other pixels elsewhere changed, sides cleared:
    // served from the cache.
    std::vector<uint32_t> second = striped_layer();
    for (int r = 0; r < rows; ++r)
        second[std::size_t(r) * width + std::size_t(side + 200)] = 0x00FFFFFFu;
    ASSERT_TRUE(nbx::cached_side_fill(cache, second.data(), width, rows, side));
    EXPECT_EQ(cache.computed, 1u);
    for (int r = 0; r < rows; ++r)
        for (int x : {0, side - 1, side + 496, width - 1})
            EXPECT_EQ(second[std::size_t(r) * width + std::size_t(x)], first[std::size_t(r) * width + std::size_t(x)]);

    // Four other pictures push the first out of the four entries.
    for (int k = 1; k <= 4; ++k) {
        std::vector<uint32_t> other(std::size_t(width) * rows, empty);
        for (int r = 0; r < rows; ++r)
            for (int x = side; x < side + 496; ++x)
                other[std::size_t(r) * width + std::size_t(x)] = stripe(r + k, x);
        nbx::cached_side_fill(cache, other.data(), width, rows, side);
    }
    EXPECT_EQ(cache.computed, 5u);
    std::vector<uint32_t> again = striped_layer();
    nbx::cached_side_fill(cache, again.data(), width, rows, side);
    EXPECT_EQ(cache.computed, 6u);
}

// Layer 3's map with wall tiles at both edges of the 4:3 area on
// `left_walls` and `right_walls` of the sample lines (scroll 0).
void wall_map(corvin& board, int left_walls, int right_walls)
{
    std::vector<uint16_t>& t = board.tiles.tile_ram;
    t[0x5001] = 0;
    t[0x5005] = 0;
    for (int n = 0; n < left_walls; ++n)
        t[0x1000 + 64 * std::size_t(n)] = uint16_t(0x4000 | (0x2000 + n));  // bits above 13 are not the code
    for (int n = 0; n < right_walls; ++n)
        t[0x1000 + 64 * std::size_t(n) + 61] = 0x22FF;
}

TEST(nebrix_side_fill, the_hook_fills_layer_3_between_trench_walls_only)
{
    const struct {
        const char* name;
        int layer;
        bool switch_on;
        int16_t scroll_y;
        int left_walls, right_walls;
        bool filled;
    } cases[] = {
        {"trench", 3, true, 0, 4, 4, true},
        {"layer 2", 2, true, 0, 4, 4, false},
        {"switch off", 3, false, 0, 4, 4, false},
        {"scrolled above the top", 3, true, -1, 4, 4, false},
        {"three walls on the right", 3, true, 0, 4, 3, false},
        {"no walls", 3, true, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto board = make_board();
        wall_map(*board, c.left_walls, c.right_walls);
        board->tiles.tile_ram[0x5005] = uint16_t(c.scroll_y);
        state(*board).fill_layer3 = c.switch_on;
        std::vector<uint32_t> p = striped_layer();
        const std::vector<uint32_t> before = p;
        EXPECT_EQ(board->gameplay.fill_layer_sides(c.layer, p.data(), width, rows, side), c.filled);
        EXPECT_EQ(p != before, c.filled);
    }
}

// The walls are looked for on the 48 lines y = 12, 20, ..., 388: at scroll
// 0 the map rows 0 to 47. Four walls on the first or the last four lines
// are enough; walls on map row 48, which no line reads, do not count.
TEST(nebrix_side_fill, the_walls_are_looked_for_on_48_lines)
{
    const struct {
        const char* name;
        int first_row;
        bool filled;
    } cases[] = {
        {"the first four lines", 0, true},
        {"the last four lines", 44, true},
        {"the last three lines and the row below them", 45, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto board = make_board();
        std::vector<uint16_t>& t = board->tiles.tile_ram;
        for (int n = 0; n < 4; ++n) {
            t[0x1000 + 64 * std::size_t(c.first_row + n)] = 0x2000;
            t[0x1000 + 64 * std::size_t(c.first_row + n) + 61] = 0x2000;
        }
        std::vector<uint32_t> p = striped_layer();
        EXPECT_EQ(board->gameplay.fill_layer_sides(3, p.data(), width, rows, side), c.filled);
    }
}

// Each line's own scroll word places the walls only while the layer's
// scroll word is negative; a layer scroll of 0 is the scroll of every line.
// The lines scroll by 16 here, which moves the edges to map columns 62 and
// 59; at 0 they read columns 0 and 61.
TEST(nebrix_side_fill, per_line_scroll_places_the_walls_when_the_layer_scroll_is_negative)
{
    const struct {
        const char* name;
        uint16_t layer_scroll;
        int left_column, right_column;
        bool filled;
    } cases[] = {
        {"negative: the lines' scroll", 0x8000, 62, 59, true},
        {"zero: the layer's", 0, 0, 61, true},
        {"zero: not the lines'", 0, 62, 59, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto board = make_board();
        std::vector<uint16_t>& t = board->tiles.tile_ram;
        t[0x5005] = 0;
        t[0x5001] = c.layer_scroll;
        for (int y = 0; y < 400; ++y)
            t[0x41F8 + std::size_t(y)] = 16;
        for (int n = 0; n < 4; ++n) {
            t[0x1000 + 64 * std::size_t(n) + std::size_t(c.left_column)] = 0x2100;
            t[0x1000 + 64 * std::size_t(n) + std::size_t(c.right_column)] = 0x2100;
        }
        std::vector<uint32_t> p = striped_layer();
        EXPECT_EQ(board->gameplay.fill_layer_sides(3, p.data(), width, rows, side), c.filled);
    }
}

// The fill gives the pixels of the fill as first written, on trench layers
// scrolled to several places, at a 32:9 picture's side columns and a few
// narrower ones, and on the stripes above with a transparent gap.
TEST(nebrix_side_fill, the_same_pixels_as_the_fill_as_first_written)
{
    const struct {
        int side, scroll;
    } layers[] = {{448, 0}, {448, 71}, {64, 5}, {64, 200}, {1, 3}, {17, 333}};
    for (const auto& l : layers) {
        const int w = 2 * l.side + 496;
        std::vector<uint32_t> fast = nbx_test::trench_layer(l.side, l.scroll), first = fast;
        const uint32_t bits = nbx::fill_side_bits(fast.data(), w, 384, l.side);
        EXPECT_EQ(bits, nbx_test::reference_side_fill(first.data(), w, 384, l.side)) << l.side << " " << l.scroll;
        EXPECT_EQ(bits, 3u) << "both sides have slants to follow";
        EXPECT_TRUE(fast == first) << l.side << " " << l.scroll;
    }
    std::vector<uint32_t> fast = striped_layer();
    for (int r = 40; r < 50; ++r)
        fast[std::size_t(r) * width + side] = empty;
    std::vector<uint32_t> first = fast;
    EXPECT_EQ(nbx::fill_side_bits(fast.data(), width, rows, side),
              nbx_test::reference_side_fill(first.data(), width, rows, side));
    EXPECT_TRUE(fast == first);
}

}  // namespace
