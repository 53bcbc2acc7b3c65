#include "core/video/tile_renderer.h"
#include "core/workers/row_pool.h"

#include <algorithm>
#include <bit>
#include <cmath>

// Drawing of tile layers from the decoded pages.
//
// Every mode comes down to the same step: a run of screen columns on one row
// that reads consecutive page columns of one page row. A page pixel is
// written when its priority code is that of the layer's half of the map
// (0x10 even layers, 0x11 odd layers), or always when drawing opaque; the
// colour is the converted palette entry of its index.
//
// Two maps form a pair (0/1 and 2/3). In the independent mode each map is a
// 512 x 512 plane and the pair shares a window mask that splits the screen
// between them in 8-column groups. In the tall and wide pair modes the even
// map draws both pages as one 512 x 1024 or 1024 x 512 plane and the odd map
// draws nothing.

namespace {

constexpr int mask_words_per_row = 4;  // 4 x 16 bits: one bit per 8 columns, most significant first
constexpr int groups_per_row = tile_renderer::screen_columns / 8;
constexpr uint64_t used_group_bits = ~uint64_t(0) << (64 - groups_per_row);
constexpr int pair_page_bit = 0x200;  // bit 9 of a plane position picks the pair's second page
constexpr int rows_per_chunk_grain = 4;

int clamp_int(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

struct tile_renderer::draw_context {
    uint32_t* pixels;
    uint32_t* ids;  // source-id picture, or null
    int32_t width;
    int32_t height;
    int32_t x_offset;
    const uint32_t* palette;
    int map;
    uint8_t want;  // priority code of the layer's tiles
    bool opaque;
    // Screen columns [col_first, col_end) land inside the target.
    int col_first;
    int col_end;
    int rows;  // rows 0 to rows - 1 exist in the board's screen and the target
};

tile_renderer::draw_context tile_renderer::context(bitmap_rgb32& target, int layer, uint32_t flags) const
{
    draw_context c{};
    c.pixels = target.pixels.data();
    c.ids = source_ids;
    c.width = target.width;
    c.height = target.height;
    c.x_offset = x_offset;
    c.palette = palette;
    c.map = (layer >> 1) & 3;
    c.want = uint8_t(low_priority_code | (layer & 1));
    c.opaque = (flags & opaque) != 0;
    c.col_first = -x_offset;
    c.col_end = target.width - x_offset;
    c.rows = std::min(screen_rows, target.height);
    return c;
}

row_pool& tile_renderer::workers() const
{
    return pool ? *pool : row_pool::shared();
}

template <class F>
void tile_renderer::run_rows(int rows, F&& job)
{
    workers().run(rows, job, rows_per_chunk_grain);
}

namespace {

// Calls f(first, end) for each run [first, end) of offsets into a piece of
// `len` page columns from `pc` that lies in tile columns set in `owned`.
template <class F>
inline void for_owned_runs(uint64_t owned, int pc, int len, F&& f)
{
    const int last = pc + len;
    int col = pc;
    while (col < last) {
        const int t = col >> 3;
        const uint64_t from = owned >> t;
        if (!from)
            return;
        const int skip = std::countr_zero(from);
        col = std::max(col, (t + skip) << 3);
        if (col >= last)
            return;
        const int end = std::min(last, (t + skip + std::countr_one(from >> skip)) << 3);
        f(col - pc, end - pc);
        col = end;
    }
}

}  // namespace

// Screen columns [x, x + len) of row y from page columns pc to pc + len - 1
// (which must not pass the page's right edge).
inline void tile_renderer::put_piece(const draw_context& c, int y, int x, int len, int page, int page_row,
                                     int pc) const
{
    const std::size_t src = std::size_t(page_row) * page_size + std::size_t(pc);
    const uint16_t* pix = pixel_pages[page].data() + src;
    const uint8_t* code = priority_pages[page].data() + src;
    const std::size_t at = std::size_t(y) * std::size_t(c.width) + std::size_t(c.x_offset + x);
    uint32_t* dst = c.pixels + at;
    const uint32_t* pal = c.palette;
    constexpr uint32_t index_mask = palette_index_mask;
    if (c.opaque) {
        if (c.ids) {
            uint32_t* ids = c.ids + at;
            const uint32_t id = uint32_t(page) << 18 | uint32_t(page_row) << 9 | uint32_t(pc);
            for (int i = 0; i < len; ++i) {
                dst[i] = pal[pix[i] & index_mask];
                ids[i] = id + uint32_t(i);
            }
        } else {
            for (int i = 0; i < len; ++i)
                dst[i] = pal[pix[i] & index_mask];
        }
        return;
    }
    // Only the tile columns that hold pixels of the layer's half can change.
    const uint64_t owned = owned_columns[page][std::size_t(page_row)][c.want & 1];
    const uint8_t want = c.want;
    if (c.ids) {
        uint32_t* ids = c.ids + at;
        const uint32_t id = uint32_t(page) << 18 | uint32_t(page_row) << 9 | uint32_t(pc);
        for_owned_runs(owned, pc, len, [&](int first, int end) {
            for (int i = first; i < end; ++i) {
                if (code[i] == want) {
                    dst[i] = pal[pix[i] & index_mask];
                    ids[i] = id + uint32_t(i);
                }
            }
        });
        return;
    }
    for_owned_runs(owned, pc, len, [&](int first, int end) {
        // A select rather than a branch: which pixels a layer owns is as
        // good as random to the branch predictor.
        for (int i = first; i < end; ++i) {
            const uint32_t is_owned = 0u - uint32_t(code[i] == want);
            dst[i] = (pal[pix[i] & index_mask] & is_owned) | (dst[i] & ~is_owned);
        }
    });
}

// Screen columns [x, end) of row y from one page, page column (x + shift)
// & 511, wrapping at the page's edge.
inline void tile_renderer::put_run(const draw_context& c, int y, int x, int end, int page, int page_row,
                                   int shift) const
{
    while (x < end) {
        const int pc = (x + shift) & page_mask;
        const int len = std::min(end - x, page_size - pc);
        put_piece(c, y, x, len, page, page_row, pc);
        x += len;
    }
}

namespace {

// The window mask row as 64 bits, group g (columns 8g to 8g + 7) at bit
// 63 - g, set where the map is hidden.
inline uint64_t hidden_groups(const uint16_t* mask_row, bool invert)
{
    uint64_t m = 0;
    for (int k = 0; k < mask_words_per_row; ++k)
        m = m << 16 | mask_row[k];
    if (invert)
        m = ~m;
    return m & used_group_bits;
}

// The group whose mask bit covers screen column x; columns beside the
// screen take the edge group's bit.
inline int group_of(int x) { return clamp_int(x, 0, tile_renderer::screen_columns - 1) >> 3; }

// One past the last column of the run of equally masked groups that starts
// at column x (before `end`). The sides belong to the edge groups' runs.
inline int masked_run_end(uint64_t hidden, int x, int end, bool& is_hidden)
{
    const int g = group_of(x);
    const uint64_t from_g = hidden << g;
    is_hidden = from_g >> 63;
    const int n = is_hidden ? std::countl_one(from_g) : std::countl_zero(from_g);
    // A run that reaches the last group carries on through the right side,
    // which takes that group's bit.
    const int last = g + n;
    return last >= groups_per_row ? end : std::min(end, last * 8);
}

}  // namespace

bool tile_renderer::opaque_pair_covers_screen(int pair) const
{
    const int even = 2 * (pair & 1);
    if (!pages_ready())
        return false;
    const bool even_shown = !(v_scroll(even) & layers_off_bit);
    if (pair_mode(even) != 0)
        return even_shown;
    const bool odd_shown = !(v_scroll(even + 1) & layers_off_bit);
    if (even_shown == odd_shown)
        return even_shown;
    // One map alone: the mask must hide it nowhere (the odd map reads the
    // bits inverted).
    const uint16_t* mask = &tile_ram[mask_tables + mask_table_words * std::size_t(pair & 1)];
    for (int y = 0; y < screen_rows; ++y) {
        if (hidden_groups(mask + mask_words_per_row * y, odd_shown))
            return false;
    }
    return true;
}

void tile_renderer::draw_row_spans(const draw_context& c, int page, const uint16_t* mask_table, bool invert,
                                   int page_x, int page_y, int x0, int y0, int x1, int y1) const
{
    y1 = std::min(y1, c.rows);
    const int shift = page_x - x0;
    for (int y = y0; y < y1; ++y) {
        const int page_row = (page_y + y - y0) & page_mask;
        const uint64_t hidden = hidden_groups(mask_table + mask_words_per_row * y, invert);
        if (!hidden) {
            // Nothing hidden on this row: no group tests at all.
            put_run(c, y, x0, x1, page, page_row, shift);
            continue;
        }
        int x = x0;
        while (x < x1) {
            bool h;
            const int e = masked_run_end(hidden, x, x1, h);
            if (!h)
                put_run(c, y, x, e, page, page_row, shift);
            x = e;
        }
    }
}

void tile_renderer::draw_block(const draw_context& c, const rectangle& area, int page, int x_add, int y_add) const
{
    const int x0 = std::max({area.min_x, 0, c.col_first});
    const int x1 = std::min({area.max_x, screen_columns - 1, c.col_end - 1}) + 1;
    const int y0 = std::max(area.min_y, 0);
    const int y1 = std::min({area.max_y, screen_rows - 1, c.height - 1}) + 1;
    if (x0 >= x1)
        return;
    for (int y = y0; y < y1; ++y)
        put_run(c, y, x0, x1, page, (y + y_add) & page_mask, x_add);
}

void tile_renderer::draw_pair_rows(const draw_context& c, const rectangle& clip, int y0, int y1) const
{
    const int t = c.map;
    const uint16_t h = h_scroll(t);
    const uint16_t v = v_scroll(t);
    const bool line_scroll = h & line_scroll_bit;
    const bool tall = pair_mode(t) == pair_tall;
    const int x0 = std::max({clip.min_x, 0, c.col_first});
    const int x1 = std::min({clip.max_x, screen_columns - 1, c.col_end - 1}) + 1;
    for (int y = y0; y < y1; ++y) {
        const int s = line_scroll ? line_entry(t, y) : h;
        rectangle row{x0, x1 - 1, y, y};
        if (tall) {
            // The even map covers plane rows 0-511, the odd one 512-1023.
            const int page = t ^ (((y + v) & pair_page_bit) ? 1 : 0);
            draw_block(c, row, page, -s, v);
        } else {
            // Plane column (x - s) & 1023; the page changes where it passes
            // a multiple of 512.
            const int first = (x0 - s) & 0x3FF;
            const int wrap = x0 + (page_size - (first & page_mask));
            const int page = t ^ ((first & pair_page_bit) ? 1 : 0);
            rectangle left = row;
            left.max_x = std::min(x1, wrap) - 1;
            draw_block(c, left, page, -s, v);
            if (wrap < x1) {
                rectangle right = row;
                right.min_x = wrap;
                draw_block(c, right, page ^ 1, -s, v);
            }
        }
    }
}

void tile_renderer::draw_layer_part(const draw_context& c, const rectangle& clip, int y0, int y1) const
{
    const int t = c.map;
    const uint16_t v = v_scroll(t);
    if (v & layers_off_bit)
        return;

    if (pair_mode(t) == 0) {
        // The even map is hidden where the mask bit is 1; the odd map uses
        // the inverted bits, so the two never draw the same pixel.
        const uint16_t* mask = &tile_ram[mask_tables + mask_table_words * (t >> 1)];
        const bool invert = t & 1;
        const uint16_t h = h_scroll(t);
        const int x0 = std::max(0, c.col_first);
        const int x1 = std::min(screen_columns, c.col_end);
        y0 = std::max(y0, 0);
        y1 = std::min(y1, c.rows);
        if (x0 >= x1 || y0 >= y1)
            return;
        if (!(h & line_scroll_bit)) {
            draw_row_spans(c, t, mask, invert, (x0 - h) & page_mask, (v + y0) & page_mask, x0, y0, x1, y1);
            return;
        }
        for (int y = y0; y < y1; ++y) {
            const int s = line_entry(t, y);
            draw_row_spans(c, t, mask, invert, (x0 - s) & page_mask, (v + y) & page_mask, x0, y, x1, y + 1);
        }
        return;
    }

    // Pair modes: the even map draws the whole plane, within the clip.
    if (t & 1)
        return;
    y0 = std::max({y0, clip.min_y, 0});
    y1 = std::min({y1, clip.max_y + 1, c.rows});
    if (y0 < y1)
        draw_pair_rows(c, clip, y0, y1);
}

void tile_renderer::draw_layer(bitmap_rgb32& target, const rectangle& clip, int layer, uint32_t flags)
{
    if (!pages_ready())
        return;
    const draw_context c = context(target, layer & 7, flags);
    if (v_scroll(c.map) & layers_off_bit)
        return;
    run_rows(c.rows, [&](int first, int end) { draw_layer_part(c, clip, first, end); });
}

void tile_renderer::draw_layer_rows(bitmap_rgb32& target, const rectangle& clip, int layer, uint32_t flags, int y0,
                                    int y1) const
{
    if (pages_ready())
        draw_layer_part(context(target, layer & 7, flags), clip, y0, y1);
}

void tile_renderer::draw_layer_zoomed(const draw_context& c, int side, int32_t zoom_divisor, const float* zoom_values,
                                      int y0, int y1) const
{
    const int t = c.map;
    const uint16_t h = h_scroll(t);
    const int v = v_scroll(t);
    const bool line_scroll = h & line_scroll_bit;
    const bool tall = pair_mode(t) == pair_tall;
    const int d = zoom_divisor;
    for (int y = y0; y < y1; ++y) {
        const int s = line_scroll ? line_entry(t, y) : h;
        int split = s & page_mask;
        if (d > 0) {
            // On a widened picture the row's start column moves outward in
            // proportion to the side width.
            if (zoom_values) {
                const float z = (float(side) / float(d) + 1.0f) * zoom_values[y] + 0.5f;
                // A runaway blended value must not overflow the conversion.
                split = std::isfinite(z) ? int(std::floor(std::clamp(z, -1.0e6f, 1.0e6f))) : 0;
            } else {
                split = split + (d / 2 + side * split) / d;
            }
        }
        int x0 = std::max(-side, c.col_first);
        int x1 = std::min(screen_columns + side, c.col_end);
        if (d > 0) {
            x0 = std::max(x0, split);
            x1 = std::min(x1, split + page_size);
        }
        if (x0 >= x1)
            continue;
        const int page_row = (v + y) & page_mask;
        if (tall) {
            const int page = t ^ (((v - 1) & pair_page_bit) ? 1 : 0) ^ (y >= ((-v) & page_mask) ? 1 : 0);
            put_run(c, y, x0, x1, page, page_row, -split);
        } else {
            const int base = t ^ ((~s & pair_page_bit) ? 1 : 0);
            int x = x0;
            while (x < x1) {
                const int q = x - split;
                const int pc = q & page_mask;
                const int len = std::min(x1 - x, page_size - pc);
                const int page = base ^ ((q & pair_page_bit) ? 0 : 1);
                put_piece(c, y, x, len, page, page_row, pc);
                x += len;
            }
        }
    }
}

void tile_renderer::draw_wide_part(const draw_context& c, int side, int32_t zoom_divisor, const float* zoom_values,
                                   int y0, int y1) const
{
    const int t = c.map;
    const uint16_t v = v_scroll(t);
    y0 = std::max(y0, 0);
    y1 = std::min(y1, c.rows);
    if ((v & layers_off_bit) || y0 >= y1)
        return;

    if (pair_mode(t) != 0) {
        if (!(t & 1))
            draw_layer_zoomed(c, side, zoom_divisor, zoom_values, y0, y1);
        return;
    }

    // The window mask of the edge groups reaches into the sides.
    const uint16_t* mask = &tile_ram[mask_tables + mask_table_words * (t >> 1)];
    const bool invert = t & 1;
    const uint16_t h = h_scroll(t);
    const bool line_scroll = h & line_scroll_bit;
    const int x0 = std::max(-side, c.col_first);
    const int x1 = std::min(screen_columns + side, c.col_end);
    if (x0 >= x1)
        return;
    for (int y = y0; y < y1; ++y) {
        const int s = line_scroll ? line_entry(t, y) : h;
        draw_row_spans(c, t, mask, invert, (x0 - s) & page_mask, (v + y) & page_mask, x0, y, x1, y + 1);
    }
}

tile_renderer::draw_context tile_renderer::wide_context(bitmap_rgb32& target, int layer, uint32_t flags) const
{
    draw_context c = context(target, layer & 7, flags);
    // The pair modes record no sources when drawn wide.
    if (pair_mode(c.map) != 0)
        c.ids = nullptr;
    return c;
}

void tile_renderer::draw_layer_wide(bitmap_rgb32& target, int layer, uint32_t flags, int side, int32_t zoom_divisor,
                                    const float* zoom_values)
{
    if (!pages_ready())
        return;
    side = std::max(side, 0);
    const draw_context c = wide_context(target, layer, flags);
    if (v_scroll(c.map) & layers_off_bit)
        return;
    run_rows(c.rows, [&](int first, int end) { draw_wide_part(c, side, zoom_divisor, zoom_values, first, end); });
}

void tile_renderer::draw_layer_wide_rows(bitmap_rgb32& target, int layer, uint32_t flags, int side,
                                         int32_t zoom_divisor, const float* zoom_values, int y0, int y1) const
{
    if (pages_ready())
        draw_wide_part(wide_context(target, layer, flags), std::max(side, 0), zoom_divisor, zoom_values, y0, y1);
}
