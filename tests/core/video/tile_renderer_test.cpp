// The tile renderer: decoding of tile maps into pages, incremental updates
// and their versions, and layer drawing in every mode, checked against a
// naive per-pixel renderer on random tile RAM, scroll and palette states.

#include "board_fixture.h"
#include "core/video/tile_renderer.h"
#include "core/workers/row_pool.h"
#include "golden.h"
#include "tile_reference.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Marks a pixel that no layer has touched. The palettes used here hold values below 0x01000000, so
// a drawn colour cannot be mistaken for it, and counting T counts the pixels left undrawn.
constexpr uint32_t T = 0xFF000000;
constexpr uint32_t opaque = tile_renderer::opaque;

// A tile video with its own converted palette and a pool with workers, so
// that layers are drawn in parallel row chunks.
struct video_fixture {
    tile_renderer tiles;
    // The entries start at 0, which is black and differs from T, so a pixel drawn with an unset
    // palette still counts as drawn.
    std::vector<uint32_t> palette = std::vector<uint32_t>(8192, 0);
    row_pool pool{3};

    // The renderer keeps a pointer to the pool member of this same object, so a copied or moved
    // fixture would still point at the pool of the old one. The tests create each fixture in
    // place.
    video_fixture() { tiles.pool = &pool; }
    tile_ref::video ref() const { return {tiles.tile_ram, tiles.char_ram, palette.data()}; }
    // The mask 0xFFFF replaces both bytes of the word. Going through the write method, not the
    // array, lets the next update learn of the change.
    void set_tile_word(uint32_t index, uint16_t value) { tiles.write_tile_ram(index, value, 0xFFFF); }
};

using tile_ref::modes;
using tile_ref::modes_for;
using tile_ref::random_nibbles;

// Tile state and palette are drawn from one generator in a fixed order, so a seed reproduces the
// whole state.
void randomise(video_fixture& v, std::mt19937& rng, const modes& m)
{
    tile_ref::randomise(v.tiles, rng, m);
    // The mask clears the top byte, which keeps every random colour different from T.
    for (uint32_t& c : v.palette)
        c = rng() & 0xFFFFFF;
}

::testing::AssertionResult same_ids(const std::vector<uint32_t>& actual, const std::vector<uint32_t>& expected)
{
    // The length comes from `actual`, so `expected` must be at least as long. The callers size
    // both from the same picture.
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (actual[i] != expected[i])
            return ::testing::AssertionFailure() << "source id " << i << ": " << std::hex << actual[i]
                                                 << " != " << expected[i];
    }
    // Reached only when no id differs; the loop returns at the first mismatch, so one failure
    // message names one pixel.
    return ::testing::AssertionSuccess();
}

constexpr int random_states = 12;

// ---------------------------------------------------------------------------
// Layers against the reference
// ---------------------------------------------------------------------------

TEST(tile_renderer, layers_match_the_reference_in_every_mode)
{
    for (int seed = 0; seed < random_states; ++seed) {
        // Each test starts its seeds at its own base (1000, 2000, 3000), and a failing state can
        // be rebuilt from its seed alone.
        std::mt19937 rng(1000 + seed);
        video_fixture v;
        const modes m = modes_for(seed);
        randomise(v, rng, m);
        v.tiles.update_tiles(v.palette.data());

        for (int layer = 0; layer < 8; ++layer) {
            for (uint32_t flags : {0u, opaque}) {
                // Targets wider and narrower than the screen, shorter than
                // it, with the picture placed inside or hanging off an edge.
                static const struct {
                    int w, h, x_offset;
                } shapes[] = {{496, 384, 0}, {662, 384, 83}, {300, 384, 0}, {520, 200, 40}, {496, 384, -20}};
                // Twelve seeds run through all five remainders, so each layer meets each shape.
                // Seed 3 with layer 4 gives 7 % 5 = 2, the 300-pixel picture.
                const auto& shape = shapes[(seed + layer) % 5];
                // The order is first and last column, then first and last row: columns from
                // -20..79 to 380..679, rows from -10..49 to 300..419. The clip can thus pass the
                // picture on each side. Values in braces are evaluated left to right, so the
                // random sequence is fixed.
                const rectangle clip{int(rng() % 100) - 20, 380 + int(rng() % 300), int(rng() % 60) - 10,
                                     300 + int(rng() % 120)};
                bitmap_rgb32 actual(shape.w, shape.h, T);
                bitmap_rgb32 expected(shape.w, shape.h, T);
                // The value ~0u stands for "no source"; a pixel that either renderer skips keeps
                // it, so the comparison also covers which pixels were written.
                std::vector<uint32_t> actual_ids(actual.pixels.size(), ~0u);
                std::vector<uint32_t> expected_ids(actual.pixels.size(), ~0u);

                // The renderer takes the horizontal placement from this member, while the
                // reference gets the same value as an argument.
                v.tiles.x_offset = shape.x_offset;
                // The pointer is static, so it is shared by all renderers. It has to go back to
                // null before the vector ends with this loop round, or a later drawing would write
                // into freed memory.
                tile_renderer::source_ids = actual_ids.data();
                v.tiles.draw_layer(actual, clip, layer, flags);
                tile_renderer::source_ids = nullptr;
                tile_ref::draw_layer(v.ref(), expected, clip, layer, flags, shape.x_offset, expected_ids.data());

                const std::string name = "layer_s" + std::to_string(seed) + "_l" + std::to_string(layer) +
                                         (flags ? "_opaque" : "");
                ASSERT_TRUE(test_support::same_picture(actual, expected, name, true));
                ASSERT_TRUE(same_ids(actual_ids, expected_ids)) << name;
            }
        }
    }
}

TEST(tile_renderer, wide_layers_match_the_reference_in_every_mode)
{
    for (int seed = 0; seed < random_states; ++seed) {
        std::mt19937 rng(2000 + seed);
        video_fixture v;
        const modes m = modes_for(seed);
        randomise(v, rng, m);
        v.tiles.update_tiles(v.palette.data());

        static const int sides[] = {0, 7, 83, 186};
        // Each side width serves three of the twelve seeds. The largest gives a picture of 496 + 2
        // * 186 = 868 columns.
        const int side = sides[seed % 4];
        // Blended start columns as frame smoothing hands them over.
        std::vector<float> zoom(384);
        // Gives one start column per row from -100.0 to 499.9 in steps of a tenth, so negative and
        // fractional values both occur. The conversion to int comes before the subtraction, which
        // would otherwise wrap around in unsigned arithmetic.
        for (float& z : zoom)
            z = float(int(rng() % 6000) - 1000) / 10.0f;

        for (int layer = 0; layer < 8; ++layer) {
            for (uint32_t flags : {0u, opaque}) {
                // A third of the layer and seed pairs run with divisor 0, the others with 30. Odd
                // layers get the zoom table and even ones null, so both divisors meet both kinds
                // of input.
                const int divisor = (layer + seed) % 3 == 0 ? 0 : 30;
                const float* values = (layer % 2) ? zoom.data() : nullptr;
                // Mostly a full-width picture; now and then a narrower one.
                const int width = (layer == 5) ? 496 + side : 496 + 2 * side;
                // For layer 5 the picture ends with the 4:3 part's last column plus one side: with
                // side 83 it has 579 columns instead of 662, and the drawing must stop at the
                // shorter row.
                bitmap_rgb32 actual(width, 384, T);
                bitmap_rgb32 expected(width, 384, T);
                std::vector<uint32_t> actual_ids(actual.pixels.size(), ~0u);
                std::vector<uint32_t> expected_ids(actual.pixels.size(), ~0u);

                v.tiles.x_offset = side;
                tile_renderer::source_ids = actual_ids.data();
                v.tiles.draw_layer_wide(actual, layer, flags, side, divisor, values);
                tile_renderer::source_ids = nullptr;
                // The reference takes `side` twice, first as the width of the extension and then
                // as the horizontal offset that the renderer reads from x_offset.
                tile_ref::draw_layer_wide(v.ref(), expected, layer, flags, side, divisor, values, side,
                                          expected_ids.data());

                const std::string name = "wide_s" + std::to_string(seed) + "_l" + std::to_string(layer) +
                                         (flags ? "_opaque" : "") + "_d" + std::to_string(divisor);
                ASSERT_TRUE(test_support::same_picture(actual, expected, name, true));
                ASSERT_TRUE(same_ids(actual_ids, expected_ids)) << name;
            }
        }
    }
}

// The wide pair modes without zoom must continue the same 1024-pixel plane
// that the screen drawing shows: their page formulas are another way of
// writing the plane position, so the centre must equal the plain drawing.
TEST(tile_renderer, wide_pair_drawing_without_zoom_continues_the_screen_plane)
{
    for (uint16_t pair : {uint16_t(0x2000), uint16_t(0x4000), uint16_t(0x6000)}) {
        for (int seed = 0; seed < 4; ++seed) {
            std::mt19937 rng(3000 + seed);
            video_fixture v;
            modes m;
            m.pair01 = pair;
            m.pair23 = pair;
            // The four seeds give 0, 5, 10 and 15, in bits 0000, 0101, 1010 and 1111, so both
            // pairs are tried with line scroll patterns from all clear to all set.
            m.line_scroll = uint8_t(seed * 5);
            randomise(v, rng, m);
            v.tiles.update_tiles(v.palette.data());
            // Layers 0 and 1 show map 0, layers 4 and 5 show map 2: the even maps of the two
            // pairs.
            for (int layer : {0, 1, 4, 5}) {
                const int side = 50;
                bitmap_rgb32 wide(496 + 2 * side, 384, T);
                // Both pictures have the wide size, so the same coordinates can be compared
                // without a shift.
                bitmap_rgb32 narrow(496 + 2 * side, 384, T);
                v.tiles.x_offset = side;
                v.tiles.draw_layer_wide(wide, layer, 0, side, 0, nullptr);
                // The clip counts screen columns before x_offset is added: 0 to 495 lands on
                // picture columns 50 to 545, which is just the range compared below.
                v.tiles.draw_layer(narrow, rectangle{0, 495, 0, 383}, layer, 0);
                for (int y = 0; y < 384; ++y) {
                    for (int x = side; x < side + 496; ++x)
                        ASSERT_EQ(wide.pix(y, x), narrow.pix(y, x))
                            << "pair " << std::hex << pair << std::dec << " layer " << layer << " at " << x << "," << y;
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Modes seen from the outside
// ---------------------------------------------------------------------------

TEST(tile_renderer, the_two_maps_of_a_pair_split_the_screen_by_the_window_mask)
{
    std::mt19937 rng(77);
    video_fixture v;
    randomise(v, rng, modes{});
    v.tiles.update_tiles(v.palette.data());
    // Layers two apart belong to the two maps of one pair: 0 with 2, and 4 with 6.
    for (int even_layer : {0, 4}) {
        bitmap_rgb32 even(496, 384, T);
        bitmap_rgb32 odd(496, 384, T);
        v.tiles.draw_layer(even, rectangle{0, 495, 0, 383}, even_layer, opaque);
        v.tiles.draw_layer(odd, rectangle{0, 495, 0, 383}, even_layer + 2, opaque);
        // Comparing the two "still T" answers for inequality demands that exactly one of the
        // layers drew the pixel. Both a gap and an overlap fail. This relies on the opaque flag,
        // since transparent tile pixels would otherwise look like gaps.
        for (std::size_t i = 0; i < even.pixels.size(); ++i)
            ASSERT_NE(even.pixels[i] == T, odd.pixels[i] == T) << "layer " << even_layer << " pixel " << i;
    }

    // An all-zero mask gives the whole screen to the even map.
    for (uint32_t i = 0x6000; i < 0x7000; ++i)
        v.set_tile_word(i, 0);
    // All four layers of the odd maps go into one picture, so a single count shows whether any of
    // them drew something. The mask words changed after the last update, and the drawing must
    // follow them without another one.
    bitmap_rgb32 odd(496, 384, T);
    for (int layer : {2, 3, 6, 7})
        v.tiles.draw_layer(odd, rectangle{0, 495, 0, 383}, layer, opaque);
    EXPECT_EQ(std::count(odd.pixels.begin(), odd.pixels.end(), T), 496 * 384);
}

// The map each row shows, read from the source ids of an opaque drawing.
std::vector<int> maps_by_row(video_fixture& v, int layer)
{
    // Returns one map number per row, sampled at column 100, or -1 where nothing was drawn.
    // Sampling one column is enough as long as a row does not change maps halfway.
    bitmap_rgb32 picture(496, 384, T);
    std::vector<uint32_t> ids(picture.pixels.size(), ~0u);
    tile_renderer::source_ids = ids.data();
    v.tiles.draw_layer(picture, rectangle{0, 495, 0, 383}, layer, opaque);
    tile_renderer::source_ids = nullptr;
    std::vector<int> maps(384, -1);
    // The low 18 bits of an id are the page position, nine for the row and nine for the column,
    // with the map above them. Row 5, column 100 of map 1 is 262144 + 2660 = 264804, and shifting
    // right by 18 gives 1.
    for (int y = 0; y < 384; ++y)
        maps[y] = ids[std::size_t(y) * 496 + 100] == ~0u ? -1 : int(ids[std::size_t(y) * 496 + 100] >> 18);
    return maps;
}

TEST(tile_renderer, tall_pair_scroll_chooses_the_map_of_each_row)
{
    // Two pages of 512 rows form a plane of 1024 rows. A row shows plane row (scroll + row) % 1024
    // and so the odd map from 512 on: 300 + 212 = 512 enters it, and 900 + 124 = 1024 wraps back
    // to the even map.
    struct tall_case {
        const char* why;
        uint16_t v;
        int first_odd_row;  // rows from here on show map 1; 384 = none
        int odd_until;      // and up to here (exclusive)
    } cases[] = {
        {"scroll 0 shows the even map on every row", 0x2000, 384, 384},
        {"scroll 512 shows the odd map on every row", 0x2200, 0, 384},
        {"scroll 300 reaches the odd map at row 212", 0x212C, 212, 384},
        {"scroll 900 leaves the odd map at row 124", 0x2384, 0, 124},
    };
    for (const tall_case& c : cases) {
        // Filling every nibble with 1 leaves no transparent pixel in any tile. Each case uses a
        // new fixture, so no scroll value carries over.
        video_fixture v;
        for (uint32_t i = 0; i < tile_renderer::char_ram_words; ++i)
            v.tiles.write_char_ram(i, 0x1111, 0xFFFF);
        // The window mask stays all zero, which without pairing would hide map 1 entirely. Here
        // the scroll has to decide instead.
        v.set_tile_word(0x5004, c.v);
        v.tiles.update_tiles(v.palette.data());
        const std::vector<int> maps = maps_by_row(v, 0);
        for (int y = 0; y < 384; ++y) {
            const int expected = (y >= c.first_odd_row && y < c.odd_until) ? 1 : 0;
            ASSERT_EQ(maps[y], expected) << c.why << ", row " << y;
        }
    }
}

TEST(tile_renderer, vertical_register_bit_15_hides_both_layers_in_every_mode)
{
    for (uint16_t pair : {uint16_t(0), uint16_t(0x2000), uint16_t(0x4000)}) {
        std::mt19937 rng(5);
        video_fixture v;
        modes m;
        m.pair01 = pair;
        randomise(v, rng, m);
        // Only bit 15 is added; the random scroll and the pair bits under test stay as they were.
        v.set_tile_word(0x5004, uint16_t(v.tiles.tile_ram[0x5004] | 0x8000));
        v.tiles.update_tiles(v.palette.data());
        for (int layer : {0, 1}) {
            // The width is 496 + 2 * 52, matching the side passed to the wide drawing. Both kinds
            // of drawing go into the same picture, with the opaque flag, so even one visible row
            // would lower the count.
            bitmap_rgb32 picture(600, 384, T);
            v.tiles.draw_layer(picture, rectangle{0, 599, 0, 383}, layer, opaque);
            v.tiles.draw_layer_wide(picture, layer, opaque, 52, 0, nullptr);
            EXPECT_EQ(std::count(picture.pixels.begin(), picture.pixels.end(), T), 600 * 384)
                << "pair " << pair << " layer " << layer;
        }
    }
}

TEST(tile_renderer, line_scroll_entry_0_shows_page_columns_0_to_495_unwrapped)
{
    video_fixture v;
    v.set_tile_word(0x5000, 0x8000);  // map 0 takes every row's scroll from its table (all 0)
    v.set_tile_word(0x5004, 0);
    v.tiles.update_tiles(v.palette.data());
    bitmap_rgb32 picture(496, 384, T);
    std::vector<uint32_t> ids(picture.pixels.size(), ~0u);
    tile_renderer::source_ids = ids.data();
    v.tiles.draw_layer(picture, rectangle{0, 495, 0, 383}, 0, opaque);
    tile_renderer::source_ids = nullptr;
    // Rows 0, 37, 74 and so on up to 370 are sampled. For map 0 the id is row * 512 + column, so
    // row 37, column 100 must give 18944 + 100 = 19044.
    for (int y = 0; y < 384; y += 37) {
        for (int x = 0; x < 496; ++x)
            ASSERT_EQ(ids[std::size_t(y) * 496 + x], uint32_t(y) << 9 | uint32_t(x)) << x << "," << y;
    }
}

TEST(tile_renderer, nothing_is_drawn_before_the_first_update)
{
    // No update is called on purpose: until the pages are decoded, both drawing methods must leave
    // the picture alone, even for an opaque layer.
    video_fixture v;
    bitmap_rgb32 picture(496, 384, T);
    v.tiles.draw_layer(picture, rectangle{0, 495, 0, 383}, 0, opaque);
    v.tiles.draw_layer_wide(picture, 0, opaque, 0, 0, nullptr);
    EXPECT_EQ(std::count(picture.pixels.begin(), picture.pixels.end(), T), 496 * 384);
}

// ---------------------------------------------------------------------------
// Decoding and versions
// ---------------------------------------------------------------------------

TEST(tile_renderer, tile_word_ffff_is_the_last_character_in_the_last_bank_on_the_odd_layer)
{
    video_fixture v;
    // Character 16383, row 0: pixels 0, 1, 2, ... 7.
    v.tiles.write_char_ram(16383 * 16 + 0, 0x0123, 0xFFFF);
    // A character has 16 words, two per row, with four pixels in each word and the leftmost in the
    // top nibble. This second word supplies pixels 4 to 7.
    v.tiles.write_char_ram(16383 * 16 + 1, 0x4567, 0xFFFF);
    // With all bits set the tile selects character 16383, colour bank 255 and the odd layer. The
    // bank starts at palette index 255 * 16 = 4080.
    v.set_tile_word(0, 0xFFFF);
    v.tiles.update_tiles(v.palette.data());
    for (int x = 0; x < 8; ++x) {
        // Pixel 0 has nibble 0. Its palette index is still stored as 4080, but its priority code
        // is 0, and that code is what makes it transparent. The other pixels get 0x11, the odd
        // layer's code.
        EXPECT_EQ(v.tiles.pixel_pages[0][x], 4080 + x);
        EXPECT_EQ(v.tiles.priority_pages[0][x], x == 0 ? 0x00 : 0x11);
    }
    EXPECT_EQ(v.tiles.pixel_pages[0][512], 4080);  // row 1 is all zero: transparent
    EXPECT_EQ(v.tiles.priority_pages[0][512], 0x00);
}

// Bit n of entry [row][half]: page columns 8n to 8n + 7 of the row hold a
// pixel of priority code 0x10 + half.
std::vector<std::array<uint64_t, 2>> owned_from_codes(const std::vector<uint8_t>& codes)
{
    // A page has 512 columns, so 64 bits with one bit per eight columns cover a row. Code 0x11 at
    // column 19 sets bit 2 of half 1. Tiles with no drawn pixel in the row leave their bit clear.
    std::vector<std::array<uint64_t, 2>> owned(tile_renderer::page_size, {0, 0});
    for (int row = 0; row < tile_renderer::page_size; ++row)
        for (int col = 0; col < tile_renderer::page_size; ++col)
            if (const uint8_t c = codes[std::size_t(row) * tile_renderer::page_size + col]; c != 0)
                owned[row][c & 1] |= uint64_t(1) << (col >> 3);
    return owned;
}

TEST(tile_renderer, incremental_updates_equal_a_full_decode)
{
    std::mt19937 rng(4242);
    video_fixture v;
    randomise(v, rng, modes{});
    v.tiles.update_tiles(v.palette.data());
    // The rounds build on each other, so a page left stale in one round can still be caught in a
    // later one.
    for (int round = 0; round < 6; ++round) {
        // A frame's worth of writes: tiles, characters, both halves of words.
        for (int i = 0; i < 300; ++i)
            v.tiles.write_tile_ram(rng() % 0x4000, uint16_t(rng()), (i & 1) ? 0xFFFF : 0x00FF);
        // Some character rows become blank, so tiles leave rows they owned.
        for (int i = 0; i < 300; ++i)
            v.tiles.write_char_ram(rng() % tile_renderer::char_ram_words, i % 3 ? random_nibbles(rng) : 0,
                                   (i & 1) ? 0xFF00 : 0xFFFF);
        // One update takes in all 600 writes, including tiles and characters written more than
        // once.
        v.tiles.update_tiles(v.palette.data());
        for (int m = 0; m < 4; ++m)
            ASSERT_EQ(v.tiles.owned_columns[m], owned_from_codes(v.tiles.priority_pages[m])) << "round " << round;

        // A layer drawn over another after the update shows only its own tiles.
        const int layer = (3 * round + 1) & 7;  // 1, 4, 7, 2, 5, 0: both halves of every map
        bitmap_rgb32 actual(496, 384, T), expected(496, 384, T);
        // Layer 6 lies underneath and the chosen layer is drawn without the opaque flag, so stale
        // ownership bits would show as missing or extra tiles on top of it.
        v.tiles.draw_layer(actual, rectangle{0, 495, 0, 383}, 6, opaque);
        v.tiles.draw_layer(actual, rectangle{0, 495, 0, 383}, layer, 0);
        tile_ref::draw_layer(v.ref(), expected, rectangle{0, 495, 0, 383}, 6, opaque, 0, nullptr);
        tile_ref::draw_layer(v.ref(), expected, rectangle{0, 495, 0, 383}, layer, 0, 0, nullptr);
        ASSERT_TRUE(test_support::same_picture(actual, expected, "incremental_l" + std::to_string(layer), true));

        // A new renderer decodes everything on its first update, so copying the RAM arrays
        // directly, without any marks, is enough to get a full decode.
        tile_renderer fresh;
        fresh.tile_ram = v.tiles.tile_ram;
        fresh.char_ram = v.tiles.char_ram;
        fresh.update_tiles(v.palette.data());
        for (int m = 0; m < 4; ++m) {
            ASSERT_EQ(v.tiles.pixel_pages[m], fresh.pixel_pages[m]) << "round " << round << " page " << m;
            ASSERT_EQ(v.tiles.priority_pages[m], fresh.priority_pages[m]) << "round " << round << " page " << m;
        }
        // The update must clear both marks, or the next one would take unchanged RAM for changed.
        EXPECT_FALSE(v.tiles.tiles_dirty);
        EXPECT_FALSE(v.tiles.chars_dirty);
    }
}

TEST(tile_renderer, an_update_bumps_the_versions_of_the_pages_it_changed)
{
    struct version_case {
        const char* why;
        // A plain function pointer suffices because the lambdas capture nothing; they get the
        // renderer as an argument.
        void (*change)(tile_renderer&);
        std::array<bool, 4> pages;
    } cases[] = {
        {"no writes change nothing", [](tile_renderer&) {}, {false, false, false, false}},
        {"a tile of map 2", [](tile_renderer& t) { t.write_tile_ram(0x2345, 0x0007, 0xFFFF); }, {false, false, true, false}},
        {"the same value again", [](tile_renderer& t) { t.write_tile_ram(0x1000, t.tile_ram[0x1000], 0xFFFF); },
         {false, false, false, false}},
        // Character 9 is shown by one tile of map 1 and one of map 3.
        {"a character two maps show", [](tile_renderer& t) { t.write_char_ram(9 * 16 + 3, 0xABCD, 0xFFFF); },
         {false, true, false, true}},
        {"a character no tile shows", [](tile_renderer& t) { t.write_char_ram(5000 * 16, 0x1234, 0xFFFF); },
         {false, false, false, false}},
        {"a scroll register is not a page", [](tile_renderer& t) { t.write_tile_ram(0x5001, 0x0040, 0xFFFF); },
         {false, false, false, false}},
    };
    for (const version_case& c : cases) {
        video_fixture v;
        v.set_tile_word(0x1000 + 70, 9);
        // Bit 15 selects the layer half and is not part of the character number, so 0x8009 shows
        // character 9 just as the word 9 does on map 1.
        v.set_tile_word(0x3000 + 5, 0x8009);
        v.tiles.update_tiles(v.palette.data());
        // Taken after the first update, which versions every page; otherwise that update would
        // hide what the change itself does.
        const std::array<uint64_t, 4> before = v.tiles.page_version;
        c.change(v.tiles);
        v.tiles.update_tiles(v.palette.data());
        for (int m = 0; m < 4; ++m) {
            // Changed pages need only a higher version, not a particular step. The others must
            // keep theirs exactly, because a needless bump would make a page look new.
            if (c.pages[m])
                EXPECT_GT(v.tiles.page_version[m], before[m]) << c.why << ", page " << m;
            else
                EXPECT_EQ(v.tiles.page_version[m], before[m]) << c.why << ", page " << m;
        }
    }
}

TEST(tile_renderer, the_first_update_decodes_everything_and_versions_every_page)
{
    video_fixture v;
    v.tiles.write_char_ram(0, 0x1000, 0xFFFF);  // character 0, pixel 0 of row 0 = 1
    v.tiles.update_tiles(v.palette.data());
    for (int m = 0; m < 4; ++m) {
        // Versions above 0 let a user that remembers version 0 see the first decode as a change.
        // Index 8 * 512 + 8 is the first pixel of the tile in tile row 1, column 1.
        EXPECT_GT(v.tiles.page_version[m], 0u);
        // Every tile shows character 0: its first pixel is opaque.
        EXPECT_EQ(v.tiles.priority_pages[m][8 * 512 + 8], 0x10);
    }
    // If the flag stayed set, each later update would decode all pages again.
    EXPECT_FALSE(v.tiles.full_rebuild);
}

TEST(tile_renderer, after_a_state_load_everything_is_new_and_decoded_again)
{
    video_fixture v;
    // This first update uses up the initial full decode, so the second decode below can come only
    // from mark_all_changed.
    v.tiles.update_tiles(v.palette.data());
    // A state load replaces the images without marks.
    v.tiles.char_ram[0] = 0x2000;
    v.tiles.mark_all_changed();
    // Marking gives pages, line tables, scroll registers and masks the same current counter value,
    // so everything derived from them is out of date at once.
    const uint64_t v0 = v.tiles.version_counter;
    for (int m = 0; m < 4; ++m) {
        EXPECT_EQ(v.tiles.page_version[m], v0);
        EXPECT_EQ(v.tiles.line_table_version[m], v0);
    }
    EXPECT_EQ(v.tiles.scroll_version[7], v0);
    EXPECT_EQ(v.tiles.mask_version[1], v0);
    v.tiles.update_tiles(v.palette.data());
    // Map 3 is all zero and so shows character 0, whose first nibble is now 2 in bank 0. The
    // result proves that the last page was decoded again too.
    EXPECT_EQ(v.tiles.pixel_pages[3][0], 2);
    EXPECT_GT(v.tiles.page_version[3], v0);
}

// ---------------------------------------------------------------------------
// Palette
// ---------------------------------------------------------------------------

TEST(tile_palette, every_palette_word_converts_channel_by_channel)
{
    auto board = board_test::make_board();
    // The counter is followed from its present value, since setting up the board may already have
    // changed it.
    uint64_t changes = board->palette_changes;
    uint32_t previous = board->palette_rgb[5];
    for (uint32_t w = 0; w < 0x10000; ++w) {
        board->write_palette(5, w, 0xFFFF);
        const uint32_t expected = tile_ref::palette_colour(uint16_t(w));
        ASSERT_EQ(board->palette_rgb[5], expected) << std::hex << w;
        if (expected != previous)
            ++changes;
        // The counter must rise when the converted colour differs from the last one, not on each
        // write. Two words in a row that give the same colour count once.
        ASSERT_EQ(board->palette_changes, changes) << std::hex << w;
        previous = expected;
    }
    // Fixed results keep the reference conversion itself in check. Red is in the low five bits,
    // then green, then blue; a full channel gives 0xFF with bit 15 set and 0x7F with it clear.
    struct anchor {
        uint16_t word;
        uint32_t rgb;
    } anchors[] = {{0x7FFF, 0x007F7F7F}, {0xFFFF, 0x00FFFFFF}, {0x801F, 0x00FF0000}, {0x83E0, 0x0000FF00},
                   {0xFC00, 0x000000FF}, {0x0000, 0x00000000}};
    for (const anchor& a : anchors)
        EXPECT_EQ(tile_ref::palette_colour(a.word), a.rgb) << std::hex << a.word;
}

}  // namespace
