/*
 * Computes tile layers one pixel at a time, as the expected result for renderer tests. The two
 * draw functions turn a screen position into a map, row and column, using the scroll, pair and
 * window words in tile RAM, and pass it to put, which looks the pixel up with map_pixel and
 * applies the layer's priority rule. Pixels that are not drawn keep the target's old value, so
 * callers fill the target first. modes_for and randomise produce the repeatable random states
 * these functions are run on.
 */
#include "tile_reference.h"

#include "core/video/tile_renderer.h"

#include <algorithm>
#include <cmath>

namespace tile_ref {

namespace {

constexpr uint32_t opaque = 0x10000;

uint16_t word(const video& v, uint32_t index) { return v.tile_ram[index]; }

// Applies the pixel rule for one screen position.
void put(const video& v, bitmap_rgb32& target, uint32_t* ids, int layer, uint32_t flags, int dx, int y, int page,
         int row, int column)
{
    if (dx < 0 || dx >= target.width || y < 0 || y >= target.height)
        return;
    const pixel p = map_pixel(v, page, row, column);
    // Layers 2n and 2n + 1 share map n and split its pixels by the tile's top bit: layer 4 takes
    // code 0x10 and layer 5 takes 0x11. Pen 0 has code 0, so it shows only with the opaque flag.
    if (!(flags & opaque) && p.code != (0x10 | (layer & 1)))
        return;
    target.pix(y, dx) = v.palette[p.index & 0x1FFF];
    if (ids)
        ids[std::size_t(y) * target.width + dx] = uint32_t(page) << 18 | uint32_t(row) << 9 | uint32_t(column);
}

// Whether the window mask hides screen column x (clamped to the screen) of
// row y for map t.
bool masked(const video& v, int t, int y, int x)
{
    x = std::clamp(x, 0, 495);
    // Maps 0/1 and 2/3 each share a table of four words per row, with one bit for 8 columns,
    // highest bit first. Column 300 is word 2, bit 10. The odd map reads the bit inverted, so a
    // pair shows complementary areas.
    const uint32_t table = 0x6000 + 0x800 * uint32_t(t >> 1);
    const uint16_t w = word(v, table + 4 * uint32_t(y) + uint32_t(x >> 7));
    bool bit = (w >> (15 - ((x >> 3) & 15))) & 1;
    if (t & 1)
        bit = !bit;
    return bit;
}

int row_scroll(const video& v, int t, int y)
{
    const uint16_t h = word(v, 0x5000 + t);
    return (h & 0x8000) ? word(v, 0x4000 + 0x200 * t + y) : h;
}

}  // namespace

pixel map_pixel(const video& v, int map, int row, int column)
{
    const uint16_t w = v.tile_ram[uint32_t(map) * 0x1000 + uint32_t(row >> 3) * 64 + uint32_t(column >> 3)];
    const uint32_t character = w & 0x3FFF;
    // The bank overlaps the upper bits of the character number. Word 0x8085 means character 133,
    // bank 1 and code 0x11 for its non-zero pens.
    const uint32_t bank = (w >> 7) & 0xFF;
    const int r = row & 7;
    const int x = column & 7;
    const uint32_t bits = uint32_t(v.char_ram[character * 16 + 2 * r]) << 16 | v.char_ram[character * 16 + 2 * r + 1];
    const uint32_t p = (bits >> (28 - 4 * x)) & 15;
    return {uint16_t(bank * 16 + p), uint8_t(p ? (0x10 | (w >> 15)) : 0)};
}

uint32_t palette_colour(uint16_t w)
{
    uint32_t out = 0;
    const int shifts[3] = {0, 5, 10};  // red, green, blue
    for (int i = 0; i < 3; ++i) {
        const uint32_t c = (w >> shifts[i]) & 31;
        // Repeating the top bits stretches 0..31 to the full 0..255: 31 gives 255 and 16 gives
        // 132. Without bit 15 the result is halved, so 31 gives 127.
        uint32_t c8 = (c << 3) | (c >> 2);
        if (!(w & 0x8000))
            c8 >>= 1;
        out |= c8 << (16 - 8 * i);
    }
    return out;
}

void draw_layer(const video& v, bitmap_rgb32& target, const rectangle& clip, int layer, uint32_t flags,
                int x_offset, uint32_t* ids)
{
    const int t = layer >> 1;
    const uint16_t vr = word(v, 0x5004 + t);
    // The pair bits count only in the even map's register, so both maps of a pair read them there.
    const uint16_t pair = word(v, 0x5004 + (t & 2)) & 0x6000;
    if (vr & 0x8000)
        return;
    if (pair == 0) {
        for (int y = 0; y < 384; ++y) {
            for (int x = 0; x < 496; ++x) {
                if (masked(v, t, y, x))
                    continue;
                put(v, target, ids, layer, flags, x_offset + x, y, t, (vr + y) & 511, (x - row_scroll(v, t, y)) & 511);
            }
        }
        return;
    }
    // In the pair modes the even map draws the joined plane from both maps, so the odd one adds
    // nothing.
    if (t & 1)
        return;
    for (int y = std::max(clip.min_y, 0); y <= std::min(clip.max_y, 383); ++y) {
        for (int x = std::max(clip.min_x, 0); x <= std::min(clip.max_x, 495); ++x) {
            const int s = row_scroll(v, t, y);
            if (pair == 0x2000) {
                // The maps are stacked into 1024 rows: y = 300 with a scroll of 300 is plane row
                // 600, which is row 88 of map t + 1.
                const int plane_row = (y + vr) & 0x3FF;
                put(v, target, ids, layer, flags, x_offset + x, y, t + (plane_row >= 512), plane_row & 511,
                    (x - s) & 511);
            } else {
                const int plane_column = (x - s) & 0x3FF;
                put(v, target, ids, layer, flags, x_offset + x, y, t + (plane_column >= 512), (y + vr) & 511,
                    plane_column & 511);
            }
        }
    }
}

void draw_layer_wide(const video& v, bitmap_rgb32& target, int layer, uint32_t flags, int side, int divisor,
                     const float* zoom, int x_offset, uint32_t* ids)
{
    const int t = layer >> 1;
    const int vr = word(v, 0x5004 + t);
    const uint16_t pair = word(v, 0x5004 + (t & 2)) & 0x6000;
    if (vr & 0x8000)
        return;
    if (pair == 0) {
        for (int y = 0; y < 384; ++y) {
            for (int x = -side; x < 496 + side; ++x) {
                if (masked(v, t, y, x))
                    continue;
                put(v, target, ids, layer, flags, x_offset + x, y, t, (vr + y) & 511, (x - row_scroll(v, t, y)) & 511);
            }
        }
        return;
    }
    if (t & 1)
        return;
    const int n = side;
    const int d = divisor;
    for (int y = 0; y < 384; ++y) {
        const int s = row_scroll(v, t, y);
        int split = s & 511;
        // A positive divisor widens the scroll by 1 + n / d, rounded: with n = 80, d = 240 and
        // split 100 it becomes 133. The map is then drawn once, 512 columns from split, without
        // repeating.
        if (d > 0) {
            if (zoom)
                split = int(std::floor((float(n) / float(d) + 1.0f) * zoom[y] + 0.5f));
            else
                split = split + (d / 2 + n * split) / d;
        }
        for (int x = -n; x < 496 + n; ++x) {
            if (d > 0 && (x < split || x > split + 511))
                continue;
            // Both forms pick the same map as draw_layer when d is 0. In the stacked mode a scroll
            // of 300 switches maps at row 212. The - 1 serves multiples of 512, where the switch
            // falls on row 0 and flips every row.
            int page;
            if (pair == 0x2000)
                page = t ^ (((vr - 1) >> 9) & 1) ^ (y >= ((-vr) & 511) ? 1 : 0);
            else
                page = t ^ ((~s >> 9) & 1) ^ ((((x - split) >> 9) & 1) == 0 ? 1 : 0);
            put(v, target, nullptr, layer, flags, x_offset + x, y, page, (vr + y) & 511, (x - split) & 511);
        }
    }
    (void)ids;  // the pair modes record no sources when drawn wide
}

modes modes_for(int seed)
{
    // Any 16 seeds in a row cover all 16 combinations of the two pair modes. Seed 4 gives 0 and
    // 0x2000, line scroll on map 2 and map 0 off.
    static const uint16_t pairs[4] = {0, 0x2000, 0x4000, 0x6000};
    modes m;
    m.pair01 = pairs[seed % 4];
    m.pair23 = pairs[(seed / 4 + seed) % 4];
    m.line_scroll = uint8_t((seed * 5) & 15);
    m.off = seed % 5 == 4 ? uint8_t(1 << (seed % 4)) : 0;
    return m;
}

uint16_t random_nibbles(std::mt19937& rng)
{
    uint16_t w = 0;
    for (int i = 0; i < 4; ++i) {
        const uint32_t r = rng();
        // About 40% of the pens are 0; the rest are 1 to 15.
        const uint16_t nibble = (r % 5 < 2) ? 0 : uint16_t(1 + (r >> 8) % 15);
        w = uint16_t(w << 4 | nibble);
    }
    return w;
}

void randomise(tile_renderer& tiles, std::mt19937& rng, const modes& m)
{
    for (uint32_t i = 0; i < tile_renderer::char_ram_words; ++i)
        tiles.write_char_ram(i, random_nibbles(rng), 0xFFFF);
    // This fills everything, line scroll tables included, so it must run before the windows and
    // registers are written over it.
    for (uint32_t i = 0; i < tile_renderer::tile_ram_words; ++i)
        tiles.write_tile_ram(i, uint16_t(rng()), 0xFFFF);
    for (uint32_t table = 0; table < 2; ++table) {
        for (uint32_t y = 0; y < 384; ++y) {
            const uint32_t kind = rng() % 4;
            for (uint32_t k = 0; k < 4; ++k) {
                const uint16_t w = kind == 0 ? 0 : kind == 1 ? 0xFFFF : uint16_t(rng());
                tiles.write_tile_ram(0x6000 + 0x800 * table + 4 * y + k, w, 0xFFFF);
            }
        }
    }
    for (int map = 0; map < 4; ++map) {
        uint16_t h = uint16_t(rng() & 0x3FF);
        if (m.line_scroll & (1 << map))
            h |= 0x8000;
        uint16_t vr = uint16_t(rng() & 0x3FF);
        if (map == 0)
            vr |= m.pair01;
        if (map == 2)
            vr |= m.pair23;
        if (m.off & (1 << map))
            vr |= 0x8000;
        tiles.write_tile_ram(0x5000 + map, h, 0xFFFF);
        tiles.write_tile_ram(0x5004 + map, vr, 0xFFFF);
    }
}

}  // namespace tile_ref
