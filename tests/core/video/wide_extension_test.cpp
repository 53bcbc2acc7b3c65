// The wide layer extension: the dominant colour vote, one synthetic picture
// per side-fill rule, the blank band, HUD pieces moved with the sides,
// periodic continuation of curtain rows with its cached seam search, and
// the seam search against an exhaustive search on tiny bands.

#include "compose_support.h"
#include "core/video/wide_extension.h"
#include "golden.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

namespace {

using namespace compose_test;

// Four distinct colours that also differ from black, T and the marker, so each possible side fill
// can be told from the others.
constexpr uint32_t A = 0x00112233, B = 0x00445566, C = 0x00778899, G = 0x00ABCDEF;
constexpr uint32_t marker = 0x00F0F0F0;  // side contents that must stay untouched

// ---------------------------------------------------------------------------
// Dominant colour
// ---------------------------------------------------------------------------

TEST(dominant_colour, needs_ninety_nine_percent_of_the_columns)
{
    // Ten columns of 384 rows: 3,840 pixels, at most 38 may differ.
    struct vote_case {
        const char* name;
        int misses;
        bool first_pixel_misses;
        // T asks for whichever colour dominates; another value asks whether that particular colour
        // does. In both cases the answer is the colour or nothing.
        uint32_t asked;
        std::optional<uint32_t> expected;
    };
    // The limit sits between 38 and 39: 99 % of 3840 is 3801.6, so 3802 matching pixels are enough
    // and 3801 are not. The first pixel gets cases of its own, because a vote that simply trusted
    // it would pick the wrong colour.
    const vote_case cases[] = {
        {"all_one_colour", 0, false, T, A},
        {"38_misses", 38, false, T, A},
        {"39_misses", 39, false, T, std::nullopt},
        {"first_pixel_differs_majority_wins", 30, true, T, A},
        {"first_pixel_differs_too_many", 39, true, T, std::nullopt},
        {"asked_for_the_colour", 38, true, A, A},
        {"asked_for_another_colour", 0, false, B, std::nullopt},
    };
    for (const vote_case& c : cases) {
        // Colour C surrounds the ten tested columns. Reading even one column beyond the range from
        // 5 up to but not including 15 would add 384 misses and change the answer.
        bitmap_rgb32 p(20, 384, C);
        for (int y = 0; y < 384; ++y)
            for (int x = 5; x < 15; ++x)
                p.pix(y, x) = A;
        int placed = 0;
        // The stray first pixel counts as one of the misses, so the loop below places one fewer.
        if (c.first_pixel_misses) {
            p.pix(0, 5) = B;
            ++placed;
        }
        // Rows run from 1 to 383, so pixel (0, 5) is not hit here. As 383 is prime, the up to 39
        // values of i land on different rows and no miss overwrites another. The strays alternate
        // between two colours.
        for (int i = 0; placed < c.misses; ++i, ++placed)
            p.pix(1 + (i * 37) % 383, 5 + (i * 3) % 10) = i % 2 ? B : G;
        EXPECT_EQ(find_dominant_colour(p, 5, 15, c.asked), c.expected) << c.name;
    }
    // The whole picture is A, so only the lack of columns can make these two calls return nothing.
    bitmap_rgb32 p(20, 384, A);
    EXPECT_EQ(find_dominant_colour(p, 7, 7, T), std::nullopt) << "empty range";
    EXPECT_EQ(find_dominant_colour(p, 9, 3, T), std::nullopt) << "reversed range";
    bitmap_rgb32 empty(20, 384, T);
    // The returned T is a real answer here: all pixels have that value. It differs from the empty
    // optional, which means that no colour won.
    EXPECT_EQ(find_dominant_colour(empty, 0, 20, T), T) << "transparency is a colour to the vote";
}

// ---------------------------------------------------------------------------
// Side fill
// ---------------------------------------------------------------------------

class wide_extension : public ::testing::Test {
protected:
    // Declared before the board, which is constructed with it; members are destroyed in reverse
    // order, so the pool also outlives the board.
    row_pool pool{3};
    compose_board b{pool};
    // Both widths are filled in by SetUp, because they depend on the aspect ratio given to the
    // board.
    int side = 0;
    int width = 0;

    void SetUp() override
    {
        // The aspect has to be set first, as side_columns is read right after it. At 16:9 the side
        // is 83 columns, which makes the picture 662 wide.
        b->set_aspect(16.0f / 9.0f);
        side = b->side_columns;
        width = 496 + 2 * side;
        b->wide_frame = true;
        // Layers draw nothing before the first update, so the pages are decoded here once for all
        // tests.
        b->tiles.update_tiles(b->palette_rgb.data());
    }
    // A picture whose 4:3 part is `centre` (per row) and whose sides hold
    // the marker.
    bitmap_rgb32 picture(const std::function<uint32_t(int y, int x)>& centre) const
    {
        // Starting from the marker means that any side pixel the extension leaves alone remains
        // recognisable.
        bitmap_rgb32 p(width, 384, marker);
        for (int y = 0; y < 384; ++y)
            for (int x = 0; x < 496; ++x)
                p.pix(y, side + x) = centre(y, x);
        return p;
    }
    // The expected picture: the same 4:3 part, sides per row.
    bitmap_rgb32 with_sides(const bitmap_rgb32& p, const std::function<uint32_t(int y)>& left,
                            const std::function<uint32_t(int y)>& right) const
    {
        // Takes the 4:3 part from p and overwrites both sides, so it also works with a picture
        // that has already been extended.
        bitmap_rgb32 e = p;
        for (int y = 0; y < 384; ++y)
            for (int x = 0; x < side; ++x) {
                e.pix(y, x) = left(y);
                // The right side begins after the left side and the 496 centre columns.
                e.pix(y, side + 496 + x) = right(y);
            }
        return e;
    }
    // Map 2 (layer 4) filled with one character showing palette entry 5,
    // with a different tile (entry 6) at tile row 10, column `speck_column`.
    // (Map 3 would be hidden everywhere by the all-zero window mask.)
    void solid_map(int speck_column)
    {
        solid_character(b->tiles, 1, 5);
        solid_character(b->tiles, 2, 6);
        for (int r = 0; r < 64; ++r)
            for (int c = 0; c < 64; ++c)
                put_tile(b->tiles, 2, r, c, 0x0001);
        // A negative column leaves the map without a speck.
        if (speck_column >= 0)
            put_tile(b->tiles, 2, 10, speck_column, 0x0002);
        b->write_palette(5, 0x801F, 0xFFFF);  // red
        b->write_palette(6, 0x83E0, 0xFFFF);  // green
        // The drawing reads decoded pages, so the new tiles show only after this update.
        b->tiles.update_tiles(b->palette_rgb.data());
    }
};

TEST_F(wide_extension, a_solid_background_takes_its_sides_from_its_own_map)
{
    // The map's left side (page columns 429-511 with no scroll) holds a
    // speck of another colour: fewer than 1 % of the side's pixels.
    solid_map(60);
    // Tile column 60 covers page columns 480 to 487. With page column 429 at the picture's left
    // edge, the speck lands on picture columns 51 to 58. Its 64 pixels are about 0.2 % of the
    // side's 83 * 384 = 31872.
    bitmap_rgb32 p(width, 384, T);
    tile_ref::draw_layer(b.ref(), p, {0, width - 1, 0, 383}, 4, opaque, side);
    b->extend_layer_sides(p, 4, opaque);
    bitmap_rgb32 e(width, 384, T);
    // The expectation is the plain wide drawing of the map: divisor 0 and no zoom table.
    tile_ref::draw_layer_wide(b.ref(), e, 4, opaque, side, 0, nullptr, side);
    EXPECT_TRUE(test_support::same_picture(p, e, "solid_from_map", true));
    // Picture column 83 - 32 = 51, row 80, is the speck's top left pixel. A side filled with flat
    // colour would not contain it.
    EXPECT_EQ(p.pix(80, side - 32), b->palette_rgb[6]) << "the speck shows";
}

TEST_F(wide_extension, a_solid_background_whose_map_differs_outside_is_continued_in_its_colour)
{
    // The map shows green everywhere; the picture's 4:3 part is red.
    solid_map(-1);
    // Entry 5 now has a colour that appears nowhere in the centre, so the map's own sides cannot
    // pass as a continuation of it.
    b->write_palette(5, 0x83E0, 0xFFFF);
    b->tiles.update_tiles(b->palette_rgb.data());
    bitmap_rgb32 p = picture([](int, int) { return A; });
    b->extend_layer_sides(p, 4, opaque);
    // The sides must take colour A from the picture, not the colour of the map.
    EXPECT_SAME_PICTURE(p, with_sides(p, [](int) { return A; }, [](int) { return A; }), "solid_plain");
}

TEST_F(wide_extension, horizontal_bands_of_eight_rows_or_more_continue_row_by_row)
{
    struct band_case {
        const char* name;
        // The heights must add up to 384, one per picture row; the assertion after the loop checks
        // this.
        std::vector<int> runs;  // band heights from the top, alternating A and B
        bool banded;
    };
    // Seven rows are tested at the top, in the middle and at the bottom, since a scan for colour
    // changes handles the first and last band differently from the others.
    const band_case cases[] = {
        {"eight_rows_each", std::vector<int>(48, 8), true},
        {"uneven_but_long", {8, 100, 9, 200, 67}, true},
        {"one_band_of_seven", {8, 100, 7, 200, 69}, false},
        {"last_band_of_seven", {8, 100, 9, 260, 7}, false},
        {"first_band_of_seven", {7, 377}, false},
    };
    for (const band_case& c : cases) {
        // Turns the run lengths into one colour per row. With {8, 100, ...}, rows 0 to 7 are A and
        // rows 8 to 107 are B.
        std::vector<uint32_t> colour(384);
        int y = 0;
        for (std::size_t i = 0; i < c.runs.size(); ++i)
            for (int k = 0; k < c.runs[i]; ++k)
                colour[std::size_t(y++)] = i % 2 ? B : A;
        ASSERT_EQ(y, 384) << c.name;
        // Detail in the middle keeps the picture from being one colour.
        bitmap_rgb32 p = picture([&](int row, int x) { return x > 100 && x < 400 ? uint32_t(row * 7 + x) : colour[std::size_t(row)]; });
        // The detail covers columns 101 to 399, so the band colours still fill the first 101 and
        // the last 96 columns.
        b->extend_layer_sides(p, 2, 0);
        const std::function<uint32_t(int)> edge = [&](int row) { return colour[std::size_t(row)]; };
        const std::function<uint32_t(int)> black = [](int) { return 0u; };
        // With one band too short the rule fails as a whole. Both edge columns then hold two
        // colours, and the sides turn black instead of following the rows.
        const bitmap_rgb32 e = c.banded ? with_sides(p, edge, edge) : with_sides(p, black, black);
        EXPECT_SAME_PICTURE(p, e, std::string("bands_") + c.name);
    }
}

TEST_F(wide_extension, each_side_follows_its_own_edge_column)
{
    struct side_case {
        const char* name;
        std::function<uint32_t(int y)> left_edge;
        std::function<uint32_t(int y)> right_edge;
        std::function<uint32_t(int y)> left_fill;  // expected side contents
        std::function<uint32_t(int y)> right_fill;
    };
    // A fully transparent edge column leaves its side alone, an edge of one colour is repeated
    // outward, and a mixed one gives black.
    const auto keep = [](int) { return marker; };
    const auto black = [](int) { return 0u; };
    const side_case cases[] = {
        {"transparent_left_uniform_right", [](int) { return T; }, [](int) { return G; }, keep, [](int) { return G; }},
        {"uniform_left_varied_right", [](int) { return C; }, [](int y) { return y < 200 ? A : B; }, [](int) { return C; },
         black},
        {"top_pixel_transparent_is_not_uniform", [](int y) { return y == 0 ? T : G; }, [](int) { return T; }, black, keep},
    };
    for (const side_case& c : cases) {
        // Only columns 0 and 495 follow the case. The rest changes from pixel to pixel, so neither
        // a dominant colour nor bands can decide the sides first.
        bitmap_rgb32 p = picture([&](int y, int x) {
            if (x == 0)
                return c.left_edge(y);
            if (x == 495)
                return c.right_edge(y);
            return uint32_t(y * 13 + x * 7) & 0xFFFFFF;
        });
        // One call handles both sides, and each must be judged by its own edge: the cases pair
        // different kinds of edges to show it.
        b->extend_layer_sides(p, 2, 0);
        EXPECT_SAME_PICTURE(p, with_sides(p, c.left_fill, c.right_fill), std::string("sides_") + c.name);
    }
}

TEST_F(wide_extension, the_game_decides_the_sides_where_it_asks_to)
{
    struct hook_case {
        const char* name;
        bool wide_frame;
        bool spans_wide;
        bool keep_narrow;  // the game's answer
        bool side_picture;
        bool sides_kept;
        bool fill_called;
        bool untouched;
    };
    // In a 4:3 frame the game's fill is called only if it keeps narrow sides and no side picture
    // is set. In a wide frame the default fill runs unless the layer spans the width or its sides
    // are kept.
    const hook_case cases[] = {
        {"4_3_frame_game_fills", false, false, true, false, false, true, true},
        {"4_3_frame_masked_sides", false, false, false, false, false, false, true},
        {"4_3_frame_with_side_picture", false, false, true, true, false, false, true},
        {"wide_layer_drawn_from_its_map", true, true, true, false, false, false, true},
        {"game_keeps_its_sides", true, false, true, false, true, false, true},
        {"default_fill", true, false, true, false, false, false, false},
    };
    // The picture is added before the loop takes a pointer to it, because a later push_back could
    // move the elements. Its content does not matter here, only whether it is set.
    b->side_pictures.push_back({"stage", bitmap_rgb32(1, 1)});
    for (const hook_case& c : cases) {
        b->wide_frame = c.wide_frame;
        // These callbacks refer to the current case and are replaced in each round before the
        // extension runs again.
        b->gameplay.layer_spans_wide = [&c](int) { return c.spans_wide; };
        b->gameplay.keep_narrow_sides = [&c] { return c.keep_narrow; };
        b->side_picture = c.side_picture ? &b->side_pictures[0] : nullptr;
        b.video.layer_sides_kept = c.sides_kept;
        int calls = 0;
        bitmap_rgb32 p = picture([](int, int) { return A; });
        // Captures the local counter and picture by reference, so it must not be called after this
        // round. The next round installs a new one first.
        b->gameplay.fill_layer_sides = [&](int layer, uint32_t* pixels, int w, int h, int s) {
            ++calls;
            EXPECT_EQ(layer, 6);
            // The game must receive the picture's own pixels, not a copy, since it fills them in
            // place.
            EXPECT_EQ(pixels, p.pixels.data());
            EXPECT_EQ(w, width);
            EXPECT_EQ(h, 384);
            EXPECT_EQ(s, side);
            return false;  // a 4:3 frame has no use for the answer
        };
        const bitmap_rgb32 before = p;
        b->extend_layer_sides(p, 6, opaque);
        EXPECT_EQ(calls, c.fill_called ? 1 : 0) << c.name;
        // The untouched cases are compared with the saved copy, markers included. The default fill
        // continues the solid colour A.
        const bitmap_rgb32 e = c.untouched ? before : with_sides(before, [](int) { return A; }, [](int) { return A; });
        EXPECT_SAME_PICTURE(p, e, std::string("hooks_") + c.name);
    }

    // Without game data nothing is filled either.
    b->gameplay = game::gameplay_callbacks{};
    b->side_picture = nullptr;
    b->wide_frame = true;
    // The callbacks are empty and the profile is null, so no rule for the sides is left, and even
    // a solid picture in a wide frame keeps its markers.
    b->video_profile = nullptr;
    bitmap_rgb32 p = picture([](int, int) { return A; });
    const bitmap_rgb32 before = p;
    b->extend_layer_sides(p, 6, opaque);
    EXPECT_SAME_PICTURE(p, before, "no_game_data");
}

TEST_F(wide_extension, the_blank_band_empties_its_rows_sides)
{
    struct band_case {
        const char* name;
        uint8_t mask;
        bool line_scroll;
        uint32_t flags;
        uint32_t fill;  // what the band's sides become; marker = untouched
    };
    const band_case cases[] = {
        {"transparent", 1 << 2, true, 0, T},
        {"opaque_layer_goes_black", 1 << 2, true, opaque, 0},
        {"layer_not_in_the_mask", 1 << 3, true, 0, marker},
        {"map_without_line_scroll", 1 << 2, false, 0, marker},
    };
    for (const band_case& c : cases) {
        // The mask has one bit per layer, so 1 << 2 selects layer 2. The two numbers are the first
        // row and the row after the last.
        b.video.layer_window = {c.mask, 100, 120, 0};
        // Layer 2 belongs to map 1, whose horizontal register is at 0x5001. Bit 15 of it turns
        // line scroll on, and the band applies only then.
        b->tiles.write_tile_ram(0x5001, c.line_scroll ? 0x8000 : 0, 0xFFFF);
        bitmap_rgb32 p = picture([](int, int) { return A; });
        b->blank_side_band(p, 2, c.flags);
        // Rows 100 to 119 change and row 120 does not. Outside the band the marker must survive.
        const auto fill = [&c](int y) { return y >= 100 && y < 120 ? c.fill : marker; };
        EXPECT_SAME_PICTURE(p, with_sides(p, fill, fill), std::string("band_") + c.name);
    }
}

// ---------------------------------------------------------------------------
// HUD pieces
// ---------------------------------------------------------------------------

struct piece {
    int x0, x1, y0, y1;  // 4:3 columns and rows, inclusive
    uint16_t code;       // tile code under the piece
    int move;            // -1 left by the side width, +1 right, 0 stays
};

// Each check places pieces in map 0 and in a picture, spreads them and compares the result with
// the pieces moved by hand.
class hud_spread : public wide_extension {
protected:
    void SetUp() override
    {
        // Must come first: it works out `side` and `width`, which the checks use.
        wide_extension::SetUp();
        b.video.wide_allowed = 1;
        // Tile codes from 0x0100 to 0x01FF form class 2 in these tests; a code outside the range
        // belongs to class 1.
        b.video.side_tile_ranges = {{0x0100, 0x01FF}};
        // Scene 18 is one in which pieces spread on all rows. Single tests overwrite this byte for
        // other scenes.
        b->work_ram[corvin::scene_byte_offset] = 18;
    }
    void check(const std::vector<piece>& pieces, const std::string& name, int layer = 1)
    {
        bitmap_rgb32 p(width, 384, T);
        bitmap_rgb32 e(width, 384, T);
        for (const piece& k : pieces) {
            // The code is put under each 8 x 8 cell that the piece touches, even partly: rows 0 to
            // 5 still mark the whole of cell row 0.
            for (int cy = k.y0 / 8; cy <= k.y1 / 8; ++cy)
                for (int cx = k.x0 / 8; cx <= k.x1 / 8; ++cx)
                    put_tile(b->tiles, 0, cy, cx, k.code);
            for (int y = k.y0; y <= k.y1; ++y)
                for (int x = k.x0; x <= k.x1; ++x) {
                    // y * 512 + x differs for each pixel and stays below 0x00400000, so a pixel
                    // moved to the wrong place cannot match by chance.
                    const uint32_t colour = 0x00400000u + uint32_t(y * 512 + x);
                    p.pix(y, side + x) = colour;
                    // With side 83, a piece starting at column 200 goes from picture column 283 to
                    // 200 when it moves left. One starting at 288 goes from 371 to 454 when it
                    // moves right.
                    e.pix(y, side + x + k.move * side) = colour;
                }
        }
        b->spread_hud(p, layer, nullptr);
        EXPECT_SAME_PICTURE(p, e, "hud_" + name);
        // Clears the codes again, so the next check in the same test starts with an empty map.
        for (const piece& k : pieces)
            for (int cy = k.y0 / 8; cy <= k.y1 / 8; ++cy)
                for (int cx = k.x0 / 8; cx <= k.x1 / 8; ++cx)
                    put_tile(b->tiles, 0, cy, cx, 0);
    }
};

TEST_F(hud_spread, pieces_near_the_edges_follow_them_outward)
{
    // The tests are made on whole cells: a piece moves left if it ends before column 216 and right
    // if its first cell starts after column 280. Column 281 lies in the cell from 280 to 287, so
    // that piece stays.
    check({{200, 215, 16, 31, 0x150, -1},    // ends at 215: left of 216
           {288, 299, 16, 23, 0x150, +1},    // starts at 288: right of 280
           {281, 287, 40, 47, 0x150, 0},     // starts at 281, but its cell starts at 280
           {200, 300, 100, 107, 0x150, 0},   // spans the middle
           {0, 30, 360, 383, 0x020, -1},     // no range: class 1, still a piece
           {470, 495, 0, 5, 0x1FF, +1}},
          "edges");
}

TEST_F(hud_spread, pieces_of_different_classes_move_apart)
{
    // A class-2 piece ending at 215 next to a class-1 piece reaching 231:
    // apart, the first moves; of one class they form one piece that stays.
    check({{200, 215, 300, 307, 0x150, -1}, {216, 231, 300, 307, 0x020, 0}}, "two_classes");
    // Both codes are in the range, so the two parts join into one piece from 200 to 231. It
    // reaches past 215 and must not move, although its left half alone would.
    check({{200, 215, 300, 307, 0x150, 0}, {216, 231, 300, 307, 0x160, 0}}, "one_class");
}

TEST_F(hud_spread, only_layer_1_of_wide_scenes_and_only_the_bottom_rows_in_scenes_3_and_7)
{
    b->work_ram[corvin::scene_byte_offset] = 7;
    // In scene 7 the piece on rows 336 to 343 stays while the one directly below it moves, which
    // pins the limit at the cell row starting at 344.
    check({{200, 215, 16, 31, 0x150, 0}, {0, 15, 336, 343, 0x150, 0}, {0, 15, 344, 351, 0x150, -1}}, "scene_7");
    b->work_ram[corvin::scene_byte_offset] = 5;
    check({{0, 15, 344, 351, 0x150, 0}}, "not_a_wide_scene");
    b->work_ram[corvin::scene_byte_offset] = 18;
    check({{0, 15, 344, 351, 0x150, 0}}, "layer_3", 3);
    // Done last, because nothing in this test turns the wide frame back on.
    b->wide_frame = false;
    check({{0, 15, 344, 351, 0x150, 0}}, "4_3_frame");
}

// ---------------------------------------------------------------------------
// Curtains: periodic rows
// ---------------------------------------------------------------------------

// Writes character c with nibble f(row, pixel) (1-15 for drawn pixels).
void set_character(tile_renderer& tiles, uint32_t c, const std::function<uint8_t(int r, int p)>& f)
{
    // Each row takes two words with the leftmost pixel in the top nibble. The shifts push earlier
    // pixels up, so pixels 1, 2, 3, 4 give 0x1234.
    for (int r = 0; r < 8; ++r) {
        uint16_t hi = 0, lo = 0;
        for (int p = 0; p < 4; ++p) {
            hi = uint16_t(hi << 4 | f(r, p));
            lo = uint16_t(lo << 4 | f(r, p + 4));
        }
        tiles.write_char_ram(c * 16 + uint32_t(2 * r), hi, 0xFFFF);
        tiles.write_char_ram(c * 16 + uint32_t(2 * r + 1), lo, 0xFFFF);
    }
}

// Puts a tile into the odd half of its map; for map 0 that is layer 1, the layer these tests
// render.
constexpr uint16_t high_priority = 0x8000;
// Setting this bit also adds 128 to the character number, so a tile in the second bank needs its
// shape stored a second time, 128 characters further on.
constexpr uint16_t second_bank = 0x0080;  // bank bit 0, shared with character bit 7

class curtains : public wide_extension {
protected:
    void SetUp() override
    {
        wide_extension::SetUp();
        // Source ids, and so row analysis, for non-opaque layers.
        b.video.layer_window.uniform_edges = 1;
        // The 64 entries cover four banks of 16 colours. With a fixed seed they are the same in
        // every test, and equal nibbles from different banks get different colours.
        std::mt19937 rng(31);
        for (uint32_t i = 0; i < 64; ++i)
            b->write_palette(i, rng() & 0xFFFF, 0xFFFF);
    }
    // Tile rows 0 and 1 (pixel rows 0-15) of map 0: column c shows
    // character 1 + c % period_tiles, in the second bank on every other
    // repetition when `alternate_banks`.
    void pattern(int period_tiles, bool alternate_banks)
    {
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 64; ++c) {
                // With a period of 13 tiles, columns 0 to 12 use the first bank, 13 to 25 the
                // second, and so on.
                const bool second = alternate_banks && (c / period_tiles) % 2;
                put_tile(b->tiles, 0, r, c, uint16_t(high_priority | (second ? second_bank : 0) | (1 + c % period_tiles)));
            }
        // The characters must be written before this call, which decodes tiles and characters
        // together.
        b->tiles.update_tiles(b->palette_rgb.data());
    }
    void random_characters(unsigned seed, int count)
    {
        std::mt19937 rng(seed);
        for (int c = 1; c <= count; ++c) {
            std::vector<uint8_t> n(64);
            // Nibbles run from 1 to 15 and leave out 0, so no pixel is transparent and the rows
            // count as fully drawn.
            for (uint8_t& v : n)
                v = uint8_t(1 + rng() % 15);
            const auto f = [&](int r, int p) { return n[std::size_t(r * 8 + p)]; };
            set_character(b->tiles, uint32_t(c), f);
            // The same shape under the number that second-bank tiles refer to, so both banks show
            // equal nibbles.
            set_character(b->tiles, uint32_t(c) + second_bank, f);
        }
    }
    // The nibbles of pixel row y of the 4:3 part, read from the tile map.
    std::vector<uint8_t> nibbles(int y, bool right, int period) const
    {
        // The right side is read inward from column 495, which turns it into a mirrored left side;
        // one search then serves both. The mask 15 drops the bank and keeps the pixel's nibble.
        std::vector<uint8_t> n(static_cast<std::size_t>(period));
        for (int x = 0; x < period; ++x)
            n[std::size_t(x)] = uint8_t(tile_ref::map_pixel(b.ref(), 0, y, right ? 495 - x : x).index & 15);
        return n;
    }
    std::vector<uint8_t> band_nibbles(int rows, bool right, int period) const
    {
        // Joins the rows into rows * period bytes, row after row, which is the layout that
        // stitch_band takes.
        std::vector<uint8_t> all;
        for (int y = 0; y < rows; ++y) {
            const std::vector<uint8_t> n = nibbles(y, right, period);
            all.insert(all.end(), n.begin(), n.end());
        }
        return all;
    }
    // The curtain's hash of a search input.
    static uint64_t stitch_key(const std::vector<uint8_t>& bytes, int rows, int period)
    {
        const uint64_t prime = 0x100000001b3ull;
        // Period and row count go in before the bytes, so equal bytes split into different shapes
        // get different keys. The result must equal the key the renderer computes, or an entry
        // planted in the cache would not be found.
        uint64_t h = ((uint64_t(period) ^ 0x14650fb0739d0383ull) * prime ^ uint64_t(rows)) * prime;
        for (uint8_t v : bytes)
            h = (h ^ v) * prime;
        return h;
    }
    // Row r of a band continued from seam s with period `shift`, on the
    // left (mirrored on the right).
    void expect_continued(const bitmap_rgb32& p, int y, bool right, int shift, int s, const std::string& name) const
    {
        // Counts columns from the edge inward on either side, so negative x lies in the side being
        // filled.
        auto at = [&](int x) { return right ? p.pix(y, side + 495 - x) : p.pix(y, side + x); };
        // Starts just inside the seam: the columns from 0 to s - 1 are replaced as well, not only
        // the side.
        for (int x = s - 1; x >= -side; --x) {
            // The second addition keeps the remainder from being negative. For shift 50, seam 10
            // and x = 9, it is (-1 + 50) % 50 = 49, so column 9 must equal column 59.
            const int m = ((x - s) % shift + shift) % shift;
            ASSERT_EQ(at(x), at(s + m)) << name << " row " << y << " x " << x;
        }
    }
};

TEST_F(curtains, an_exactly_periodic_band_is_tiled_into_the_sides)
{
    // Period 32 (four characters) tiles the 512-column page exactly, so the
    // continuation is what the map itself would show in the sides.
    for (int c = 0; c < 4; ++c)
        set_character(b->tiles, uint32_t(1 + c), [c](int r, int p) { return uint8_t(1 + ((8 * c + p + r) % 32) % 15); });
    // Four characters without bank changes repeat in colour as well as in nibbles, and 512 / 32 =
    // 16 whole periods fit the page.
    pattern(4, false);
    const corvin::layer_record& r = b->render_layer(1, 0);
    bitmap_rgb32 e(width, 384, T);
    tile_ref::draw_layer_wide(b.ref(), e, 1, 0, side, 0, nullptr, side);
    EXPECT_TRUE(test_support::same_picture(r.picture, e, "curtain_period_32", true));
    for (int y = 0; y < 384; ++y) {
        ASSERT_EQ(r.row_first[y], 0) << y;
        // Only the 16 patterned rows have content, and after tiling they reach from the first to
        // the last column of the wide picture. Empty rows end at 0.
        ASSERT_EQ(r.row_end[y], y < 16 ? width : 0) << y;
        // Rows continued by their period must not also be marked for edge stretching.
        ASSERT_EQ(r.edge_rows[y], 0) << y;
    }
    // An exact repetition needs no seam, so the costly search must not run.
    EXPECT_EQ(b->stat_stitch_searches, 0u);
}

TEST_F(curtains, a_band_periodic_only_in_its_nibbles_is_stitched_once_and_then_from_the_cache)
{
    // Thirteen characters (period 104) whose repetitions alternate colour
    // banks: the nibbles repeat, the colours do not.
    random_characters(41, 13);
    pattern(13, true);
    const corvin::layer_record& r = b->render_layer(1, 0);
    EXPECT_EQ(b->stat_stitch_searches, 2u) << "one search per side";
    // A copy, because the record behind the reference is drawn again in the next frame.
    const bitmap_rgb32 first = r.picture;

    for (bool right : {false, true}) {
        // Runs the search directly on nibbles read from the tile map, so the seams are known
        // without looking into the renderer's cache.
        const corvin::curtain_stitch s = corvin::stitch_band(band_nibbles(16, right, 104), 16, 104);
        ASSERT_GT(s.shift, 0);
        // Each row has a seam of its own, while the shift is common to the whole band.
        for (int y = 0; y < 16; ++y)
            expect_continued(r.picture, y, right, s.shift, s.seam[std::size_t(y)], right ? "right" : "left");
    }
    // The sides must have no holes either: every pixel of the 16 rows is drawn from edge to edge.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < width; ++x)
            ASSERT_NE(r.picture.pix(y, x), T) << y << "," << x;

    b.next_frame();
    const corvin::layer_record& again = b->render_layer(1, 0);
    // Version 2 shows that the layer was really rendered again, so the unchanged search count
    // below is due to the cache.
    EXPECT_EQ(again.version, 2u);
    EXPECT_EQ(b->stat_stitch_searches, 2u) << "the same band comes from the cache";
    EXPECT_SAME_PICTURE(again.picture, first, "curtain_cached");

    // Other characters: a new search.
    random_characters(42, 13);
    b->tiles.update_tiles(b->palette_rgb.data());
    b.next_frame();
    b->render_layer(1, 0);
    // Two new searches, one per side, because the changed nibbles lead to other keys.
    EXPECT_EQ(b->stat_stitch_searches, 4u);
}

TEST_F(curtains, an_unusable_search_result_falls_back_to_plain_tiling)
{
    struct bad_case {
        const char* name;
        corvin::curtain_stitch result;
    };
    // The good band has 16 rows, so three seams do not fit it. Seam 480 with shift 50 would read
    // up to column 529 of a 496-column part, and seam -3 would start outside it.
    const bad_case cases[] = {
        {"no_candidate", {0, {}}},
        {"seam_count_differs", {50, std::vector<int16_t>(3, 1)}},
        {"seam_past_the_picture", {50, std::vector<int16_t>(16, 480)}},
        {"negative_seam", {50, std::vector<int16_t>(16, -3)}},
    };
    random_characters(43, 13);
    pattern(13, true);
    // Only the left side's key is computed; the planted result replaces its search and leaves the
    // right side to do its own.
    const uint64_t key = stitch_key(band_nibbles(16, false, 104), 16, 104);
    for (const bad_case& c : cases) {
        // Without the clearing, the right side's result from the previous case would be found and
        // the count below would be 0.
        b->curtain_cache.clear();
        b->curtain_cache[key] = c.result;
        b->stat_stitch_searches = 0;
        b.next_frame();
        const corvin::layer_record& r = b->render_layer(1, 0);
        EXPECT_EQ(b->stat_stitch_searches, 1u) << c.name << ": only the right side searched";
        // Plain tiling is the same rule with seam 0 and the full period of 104 columns.
        for (int y = 0; y < 16; ++y)
            expect_continued(r.picture, y, false, 104, 0, c.name);
    }
}

TEST_F(curtains, the_search_cache_never_holds_more_than_31_results)
{
    struct fill_case {
        std::size_t before;
        std::size_t after;
    };
    // Two results (left and right) are added after each search.
    const fill_case cases[] = {{0, 2}, {28, 30}, {29, 31}, {30, 1}, {31, 2}};
    random_characters(44, 13);
    pattern(13, true);
    for (const fill_case& c : cases) {
        b->curtain_cache.clear();
        // Fills the cache with entries under arbitrary keys, which count towards its size but do
        // not answer the searches of this band.
        for (std::size_t i = 0; i < c.before; ++i)
            b->curtain_cache[0xABC000 + i] = corvin::curtain_stitch{};
        b.next_frame();
        b->render_layer(1, 0);
        EXPECT_EQ(b->curtain_cache.size(), c.after) << c.before;
    }
}

TEST_F(curtains, full_rows_that_do_not_repeat_are_marked_for_edge_stretching)
{
    struct row_case {
        const char* name;
        // When this is 0, detailed edges no longer keep a row from being marked.
        uint8_t uniform_edges;
        bool plain_edges;  // the first and last tiles of the row are one colour
        int gap_tiles;     // transparent tiles in the middle
        bool marked;
    };
    // A row of 496 pixels with six empty tiles still has 448 drawn and is marked; with seven it
    // has 440 and is not.
    const row_case cases[] = {
        {"full_row", 1, true, 0, true},
        {"detailed_edges", 1, false, 0, false},
        {"detailed_edges_without_the_check", 0, false, 0, true},
        {"448_pixels_drawn", 1, true, 6, true},
        {"440_pixels_drawn", 1, true, 7, false},
    };
    for (const row_case& c : cases) {
        b.video.layer_window.uniform_edges = c.uniform_edges;
        random_characters(45, 20);
        solid_character(b->tiles, 30, 9);
        for (int col = 0; col < 64; ++col) {
            // Stepping by 7 through 20 characters repeats only after 20 tiles, or 160 pixels, and
            // is not expected to be taken for a curtain.
            uint16_t character = uint16_t(1 + (col * 7) % 20);
            // Column 61 is the last tile on screen, since 496 / 8 = 62.
            if (c.plain_edges && (col == 0 || col == 61))
                character = 30;
            // Character 0 has no pixels set, so these tiles are transparent.
            if (col >= 20 && col < 20 + c.gap_tiles)
                character = 0;
            put_tile(b->tiles, 0, 0, col, uint16_t(high_priority | character));
        }
        b->tiles.update_tiles(b->palette_rgb.data());
        b.next_frame();
        const corvin::layer_record& r = b->render_layer(1, 0);
        for (int y = 0; y < 8; ++y)
            EXPECT_EQ(r.edge_rows[y], c.marked ? 1 : 0) << c.name << " row " << y;
        // Pixel row 8 belongs to the empty tile row below, which must stay unmarked.
        EXPECT_EQ(r.edge_rows[8], 0) << c.name;
    }
}

// ---------------------------------------------------------------------------
// The seam search against an exhaustive search
// ---------------------------------------------------------------------------

// The search's costs, written out from the rule, and every seam path tried.
struct exhaustive_stitch {
    // Only refers to the caller's bytes, so they have to outlive this object.
    const std::vector<uint8_t>& d;
    int n, p, band, first, last, w1 = 4, w2 = 1;

    exhaustive_stitch(const std::vector<uint8_t>& rows, int count, int period) : d(rows), n(count), p(period)
    {
        // `band` is the number of seam positions per row, and `first` to `last` are the shifts
        // tried. Period 40 gives 16 positions and shifts from max(40 - 16 - 60, 16) = 16 to 24.
        // With position and shift at their largest, 15 + 24 = 39 is still inside the row.
        band = 2 * p > 478 ? 96 : 2 * p / 5;
        first = std::max(p - band - 60, band);
        last = p - band;
        // Adds up how much pixels differ from their upper left neighbour and from their upper
        // right one. If the second sum is smaller, the pattern leans that way and the two diagonal
        // weights change places.
        long a_sum = 0, d_sum = 0;
        for (int r = 1; r < n; ++r)
            for (int x = 1; x < p; ++x) {
                a_sum += std::abs(at(r, x) - at(r - 1, x - 1));
                d_sum += std::abs(at(r, x - 1) - at(r - 1, x));
            }
        if (n >= 2 && d_sum < a_sum) {
            w1 = 1;
            w2 = 4;
        }
    }
    int at(int r, int x) const { return d[std::size_t(r * p + x)]; }
    int own(int r, int i, int j) const
    {
        // Counts the join itself twice: the pixel at the shifted seam against the one that follows
        // the seam. The loop then compares up to six columns around it with their shifted copies,
        // cut off at both ends of the row.
        int c = 2 * std::abs(at(r, i + j) - at(r, j + 1));
        for (int k = std::max(j - 2, 0); k < std::min(j + 4, p - i); ++k)
            c += std::abs(at(r, k) - at(r, k + i));
        return c;
    }
    // The cost of moving from seam l in the row above to seam j in row r. Left of its seam a row
    // shows columns shifted by i, right of it its own.
    int step(int r, int i, int l, int j) const
    {
        int c = 0;
        for (int m = std::max(std::min(l, j) - 1, 0); m <= std::max(l, j) + 1; ++m) {
            // Only pairs whose pixels come from different sides of their seams cost something;
            // pairs from the same side were neighbours in the original rows already.
            if ((m < l + 1) != (m < j))
                c += w1 * std::abs((m < l + 1 ? at(r - 1, m + i) : at(r - 1, m)) -
                                   (m < j ? at(r, m + 1 + i) : at(r, m + 1)));
            // The same for the other diagonal, with the second weight.
            if ((m < l) != (m < j + 1))
                c += w2 * std::abs((m < l ? at(r - 1, m + 1 + i) : at(r - 1, m + 1)) -
                                   (m < j + 1 ? at(r, m + i) : at(r, m)));
        }
        return c;
    }
    int path_cost(int i, const std::vector<int>& js) const
    {
        int c = own(0, i, js[0]);
        for (int r = 1; r < n; ++r)
            c += step(r, i, js[std::size_t(r - 1)], js[std::size_t(r)]) + own(r, i, js[std::size_t(r)]);
        return c;
    }
    int best_path(int i) const
    {
        int best = INT32_MAX;
        std::vector<int> js(static_cast<std::size_t>(n));
        // A std::function, because the lambda has to call itself through the captured name.
        std::function<void(int)> walk = [&](int r) {
            if (r == n) {
                best = std::min(best, path_cost(i, js));
                return;
            }
            for (int j = 0; j < band; ++j) {
                // Seams of neighbouring rows may be at most four positions apart. For period 40
                // and four rows this leaves at most 16 * 9 * 9 * 9 = 11664 paths per shift, few
                // enough to try.
                if (r > 0 && std::abs(j - js[std::size_t(r - 1)]) > 4)
                    continue;
                js[std::size_t(r)] = j;
                walk(r + 1);
            }
        };
        walk(0);
        return best;
    }
};

// Tiny bands of three kinds: noise; rows that nearly repeat with a drift,
// so that low costs and ties come up; and rows of high-contrast noise that
// repeat with one shift only inside a window moving four columns a row, so
// that the best seam takes the largest step allowed.
std::vector<uint8_t> tiny_band(int kind, int n, int p, std::mt19937& rng)
{
    std::vector<uint8_t> d(std::size_t(n * p));
    auto at = [&](int r, int x) -> uint8_t& { return d[std::size_t(r * p + x)]; };
    if (kind == 0) {
        for (uint8_t& v : d)
            v = uint8_t(rng() % 16);
    } else if (kind == 1) {
        // The pattern moves by -1, 0 or 1 column per row and has a period from 2 to p - 1. One
        // pixel in eight is off by one, so the rows repeat only nearly.
        const int drift = int(rng() % 3) - 1;
        const int period = 2 + int(rng() % uint32_t(p - 2));
        for (int r = 0; r < n; ++r)
            for (int x = 0; x < p; ++x)
                at(r, x) = uint8_t(((((x + r * drift) % period + period) % period) * 3 + (rng() % 8 == 0)) % 16);
    } else {
        const int band = 2 * p / 5;
        // Starts at the smallest shift the search tries and adds up to two.
        const int shift = std::max(p - band - 60, band) + int(rng() % 3);
        for (uint8_t& v : d)
            v = rng() % 2 ? 15 : 0;
        for (int r = 0; r < n; ++r) {
            // (On tiny periods the window stops at the row's end.)
            const int c = std::min(1 + 4 * r, p - 2);
            // Together with the copied window this makes the join at column c free: the pixels at
            // c, c + 1 and c + shift are all equal. The window moves 4 columns per row, just the
            // largest step allowed.
            at(r, c + 1) = at(r, c);
            for (int k = std::max(c - 2, 0); k <= c + 4 && k + shift < p; ++k)
                at(r, k + shift) = at(r, k);
        }
    }
    return d;
}

TEST(stitch_band, finds_the_cheapest_seam_of_the_first_best_shift)
{
    struct size_case {
        int p;
        int n;
    };
    std::vector<size_case> sizes;
    for (int p : {5, 8, 11, 16, 23})
        for (int n : {1, 2, 3, 4})
            sizes.push_back({p, n});
    sizes.push_back({40, 3});
    sizes.push_back({40, 4});
    int searches = 0;
    for (const size_case& z : sizes) {
        for (unsigned seed = 0; seed < 6; ++seed) {
            // The generator depends on seed, period and row count, so each size gets its own bands
            // and a failure can be repeated from its name.
            std::mt19937 rng(seed * 131 + unsigned(z.p * 7 + z.n));
            // Six seeds give each of the three kinds of band twice.
            const int kind = int(seed % 3);
            const std::vector<uint8_t> d = tiny_band(kind, z.n, z.p, rng);
            const exhaustive_stitch ref(d, z.n, z.p);
            const corvin::curtain_stitch got = corvin::stitch_band(d, z.n, z.p);
            const std::string name =
                "p" + std::to_string(z.p) + " n" + std::to_string(z.n) + " kind" + std::to_string(kind) + " seed" + std::to_string(seed);
            int best = INT32_MAX;
            int best_shift = 0;
            for (int i = ref.first; i <= ref.last; ++i) {
                const int c = ref.best_path(i);
                // The strict comparison keeps the smaller shift when costs are equal, and the
                // search must settle ties in the same way.
                if (c < best) {
                    best = c;
                    best_shift = i;
                }
            }
            ASSERT_EQ(got.shift, best_shift) << name;
            ASSERT_EQ(got.seam.size(), std::size_t(z.n)) << name;
            std::vector<int> js;
            for (int r = 0; r < z.n; ++r) {
                // A seam is stored as the first column that is kept, one more than the position j
                // used in the costs.
                const int j = got.seam[std::size_t(r)] - 1;
                ASSERT_GE(j, 0) << name;
                ASSERT_LT(j, ref.band) << name;
                if (r > 0) {
                    ASSERT_LE(std::abs(j - js.back()), 4) << name;
                }
                js.push_back(j);
            }
            // Several paths can share the lowest cost, so the cost is compared and not the path
            // itself.
            EXPECT_EQ(ref.path_cost(got.shift, js), best) << name;
            ++searches;
        }
    }
    // There are 5 * 4 + 2 = 22 sizes with six seeds each, so 132 searches must have run.
    EXPECT_EQ(searches, int(sizes.size()) * 6);
}

TEST(stitch_band, without_a_seam_position_there_is_no_candidate)
{
    struct none_case {
        const char* name;
        int rows;
        int period;
    };
    // Period 2 gives 2 * 2 / 5 = 0 seam positions, the second case has no rows, and the third
    // needs 4 * 40 = 160 bytes but gets 40. Each must return shift 0 and no seams.
    const none_case cases[] = {{"period_2", 3, 2}, {"no_rows", 0, 40}, {"short_input", 4, 40}};
    const std::vector<uint8_t> d(40, 3);
    for (const none_case& c : cases) {
        const corvin::curtain_stitch s = corvin::stitch_band(d, c.rows, c.period);
        EXPECT_EQ(s.shift, 0) << c.name;
        EXPECT_TRUE(s.seam.empty()) << c.name;
    }
}

}  // namespace
