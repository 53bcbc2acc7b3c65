#include "core/video/clip_span.h"
#include "core/board/corvin.h"
#include "core/video/layer_mix.h"
#include "core/video/row_fill.h"
#include "core/workers/row_pool.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Layer drawing and mixing: tile layers into the screen picture. At scale 1
// without side columns the tile renderer draws straight into the screen.
// Otherwise the layer's cached picture (or layer 4's own picture, which a
// stage background may replace) is copied at the internal scale, each pixel
// mixed by its transparency byte.
//
// Several layers drawn one after another share one pass over the target's
// rows on the worker pool: each band of rows takes every layer in order
// while it is in the cache, so the screen picture is read and written once
// per pass rather than once per layer. Layers that cannot join a pass (the
// blended-scroll redraw, the stage background) end it and are drawn on their
// own, keeping the order.

namespace {

constexpr int32_t columns = tile_renderer::screen_columns;
constexpr int32_t rows = tile_renderer::screen_rows;
constexpr uint32_t T = corvin::layer_transparent;
constexpr uint32_t opaque = tile_renderer::opaque;
constexpr uint32_t no_source = 0xFFFFFFFFu;
constexpr int rows_grain = 4;

// The stage background turns with the free camera: a radian of yaw moves
// it this many columns.
constexpr float sky_columns_per_radian = 325.9493f;
// A larger offset is a jump (a new stage or a camera cut), not a scroll:
// the background is then drawn in place.
constexpr float max_sky_offset = 24.0f;
// Keeps a value that should be whole from flooring to the integer below.
constexpr double rounding_slack = 0.001;

// Floor of a / b for b > 0.
int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// What a copy reads: the layer picture and, for cached layers, its record
// (row extents, edge rows).
struct copy_source {
    const bitmap_rgb32* picture = nullptr;
    const corvin::layer_record* record = nullptr;
    bool stretch = false;    // the 496 centre columns spread over the whole width
    bool edge_fill = false;  // marked rows get their sides from the edge pixels
    int32_t side = 0;
    int32_t scale = 1;

    bool row_empty(int32_t y) const { return record && record->row_first[y] == record->row_end[y]; }
};

// Target column x of a stretched copy shows this picture column (before any
// offset): the 4:3 part spread evenly over the target's width.
double stretched_column(int32_t x, int32_t target_width)
{
    return (double(x) + 0.5) * double(columns) / double(target_width);
}

// Whether any of pixels [x0, x1) is partly transparent (top byte 1-254):
// only those need the full mix. Tile layers hold none; game hooks may.
// (t + 1) & 0xFE is zero exactly for t = 0 and t = 255.
inline bool any_partial(const uint32_t* __restrict from, int32_t x0, int32_t x1)
{
    uint32_t partial = 0;
    for (int32_t x = x0; x < x1; ++x)
        partial |= ((from[x] >> 24) + 1u) & 0xFEu;
    return partial != 0;
}

// Picture pixels x0 to x1 - 1 of one row into their blocks of one target
// row, `S` (or, when S is 0, `scale`) pixels wide each. `partial` says
// whether any of them is partly transparent.
template <int S>
inline void put_blocks(const uint32_t* __restrict from, uint32_t* __restrict to, int32_t x0, int32_t x1,
                       int32_t scale, bool partial)
{
    const int32_t s = S ? S : scale;
    if (partial) [[unlikely]] {
        for (int32_t x = x0; x < x1; ++x) {
            const uint32_t p = from[x];
            uint32_t* d = to + std::size_t(x) * std::size_t(s);
            for (int32_t k = 0; k < s; ++k)
                d[k] = mix_layer_pixel(p, d[k]);
        }
        return;
    }
    // Opaque replaces, fully transparent keeps: a select rather than a
    // branch on the (unpredictable) tile pattern, the same for every pixel
    // of a block, so that the compiler can handle a block at once.
    for (int32_t x = x0; x < x1; ++x) {
        const uint32_t p = from[x];
        const uint32_t keep = 0u - (p >> 31);
        uint32_t* d = to + std::size_t(x) * std::size_t(s);
        for (int32_t k = 0; k < s; ++k)
            d[k] = (d[k] & keep) | (p & ~keep);
    }
}

// Calls f with the block width as a constant for the common scales (0 for
// any other), so that the loops inside are built for each.
template <class F>
void by_scale(int32_t s, F&& f)
{
    switch (s) {
    case 1:
        f(std::integral_constant<int, 1>{});
        break;
    case 2:
        f(std::integral_constant<int, 2>{});
        break;
    case 3:
        f(std::integral_constant<int, 3>{});
        break;
    case 4:
        f(std::integral_constant<int, 4>{});
        break;
    default:
        f(std::integral_constant<int, 0>{});
        break;
    }
}

void put_row_blocks(const uint32_t* from, uint32_t* to, int32_t x0, int32_t x1, int32_t s, bool partial)
{
    by_scale(s, [&](auto S) { put_blocks<decltype(S)::value>(from, to, x0, x1, s, partial); });
}

// Non-transparent pixels of `from` at the mapped columns, stored unchanged.
inline void put_mapped(const uint32_t* __restrict from, uint32_t* __restrict to, const int32_t* __restrict map,
                       int32_t x0, int32_t x1)
{
    for (int32_t x = x0; x < x1; ++x) {
        const int32_t c = map[x - x0];
        if (c < 0)
            continue;
        const uint32_t p = from[c];
        if (p != T)
            to[x] = p;
    }
}

}  // namespace

// One queued layer: a copy of a layer picture (plain, or with offsets), or
// a drawing straight from the tile pages.
struct layer_op {
    enum class kind { direct, plain, offset } how = kind::plain;
    int layer = 0;
    uint32_t flags = 0;
    copy_source src;
    // Offset copies: the vertical offset in target rows; stretched and
    // offset copies: the picture column of each clip column (-1: none).
    int64_t dy = 0;
    std::vector<int32_t>* column_map = nullptr;
};

struct corvin::layer_pass {
    static constexpr int most_ops = layer_count;
    bitmap_rgb32& target;
    rectangle clip;
    clip_span area;
    bool clear = false;
    uint32_t clear_colour = 0;
    int count = 0;
    std::array<layer_op, most_ops> ops;

    layer_pass(bitmap_rgb32& t, const rectangle& c) : target(t), clip(c), area(within(t, c)) {}
};

namespace {

// The column maps of a pass, kept from one picture to the next so that
// composing allocates nothing once warmed up.
thread_local std::array<std::vector<int32_t>, corvin::layer_count> t_column_maps;

void build_stretch_map(layer_op& op, const clip_span& area, int32_t target_width)
{
    op.column_map->resize(std::size_t(std::max(area.x1 - area.x0, 0)));
    for (int32_t x = area.x0; x < area.x1; ++x)
        (*op.column_map)[std::size_t(x - area.x0)] =
            op.src.side + int32_t(std::floor(stretched_column(x, target_width)));
}

void build_offset_map(layer_op& op, const clip_span& area, int32_t target_width, float ox, float oy)
{
    const copy_source& src = op.src;
    const int32_t s = src.scale;
    const int32_t side = src.side;
    const int32_t lo = side;
    const int32_t hi = side + columns - 1;
    op.column_map->assign(std::size_t(std::max(area.x1 - area.x0, 0)), -1);
    const int64_t dx = int64_t(std::ceil(double(ox) * s - rounding_slack));
    for (int32_t x = area.x0; x < area.x1; ++x) {
        int64_t c;
        if (src.stretch) {
            c = side + int64_t(std::floor(stretched_column(x, target_width) + double(ox)));
        } else {
            if (x < side * s || x >= (side + columns) * s)
                continue;
            c = floor_div(x + dx, s);
        }
        (*op.column_map)[std::size_t(x - area.x0)] = int32_t(std::clamp<int64_t>(c, lo, hi));
    }
    op.dy = int64_t(std::floor(double(oy) * s + rounding_slack));
}

// Picture row y of a plain copy into target rows [ty0, ty1) (inside the
// clip). A stretched row is built on the first and copied to the others.
void plain_rows(const layer_op& op, bitmap_rgb32& target, const clip_span& area, int32_t y, int32_t ty0,
                int32_t ty1)
{
    const copy_source& src = op.src;
    const bitmap_rgb32& pic = *src.picture;
    const int32_t s = src.scale;
    const int32_t side = src.side;
    const uint32_t* from = pic.row(y);
    if (src.stretch) {
        if (src.row_empty(y))
            return;
        uint32_t* to = target.row(ty0);
        put_mapped(from, to, op.column_map->data(), area.x0, area.x1);
        for (int32_t ty = ty0 + 1; ty < ty1; ++ty)
            std::memcpy(target.row(ty) + area.x0, to + area.x0, std::size_t(area.x1 - area.x0) * sizeof(uint32_t));
        return;
    }
    int32_t a = 0;
    int32_t b = pic.width;
    if (src.record) {
        a = src.record->row_first[y];
        b = src.record->row_end[y];
    }
    a = std::max(a, area.x0 / s);
    b = std::min(b, (area.x1 + s - 1) / s);
    // Picture columns whose whole block lies inside the clip.
    const int32_t full_first = std::clamp((area.x0 + s - 1) / s, a, b);
    const int32_t full_end = std::clamp(area.x1 / s, full_first, b);
    const bool partial = any_partial(from, full_first, full_end);
    // Row by row: the target rows of one picture row may hold different
    // pixels (the 3D is drawn at the fine scale), so each is mixed on its own.
    for (int32_t ty = ty0; ty < ty1; ++ty) {
        uint32_t* to = target.row(ty);
        auto clipped = [&](int32_t x) {
            const uint32_t p = from[x];
            const int32_t tx1 = std::min(x * s + s, area.x1);
            for (int32_t tx = std::max(x * s, area.x0); tx < tx1; ++tx)
                to[tx] = mix_layer_pixel(p, to[tx]);
        };
        for (int32_t x = a; x < full_first; ++x)
            clipped(x);
        put_row_blocks(from, to, full_first, full_end, s, partial);
        for (int32_t x = full_end; x < b; ++x)
            clipped(x);
    }
    if (src.edge_fill && src.record && !src.record->sides_filled && src.record->edge_rows[y]) {
        // Rows too full to leave their sides empty and too irregular to
        // continue: the edge pixels stretch out.
        const uint32_t left = from[side];
        const uint32_t right = from[side + columns - 1];
        const int32_t left_end = std::min(side * s, area.x1);
        const int32_t right_start = std::max((side + columns) * s, area.x0);
        for (int32_t ty = ty0; ty < ty1; ++ty) {
            uint32_t* to = target.row(ty);
            if (area.x0 < left_end)
                std::fill(to + area.x0, to + left_end, left);
            if (right_start < area.x1)
                std::fill(to + right_start, to + area.x1, right);
        }
    }
}

// Target rows [r0, r1) of an offset copy (no mixing).
void offset_rows(const layer_op& op, bitmap_rgb32& target, const clip_span& area, int32_t r0, int32_t r1)
{
    const copy_source& src = op.src;
    const int32_t s = src.scale;
    r1 = std::min(r1, rows * s);
    for (int32_t r = r0; r < r1; ++r) {
        const int32_t y = int32_t(std::clamp<int64_t>(floor_div(r + op.dy, s), 0, rows - 1));
        if (!src.row_empty(y))
            put_mapped(src.picture->row(y), target.row(r), op.column_map->data(), area.x0, area.x1);
    }
}

// Several plain copies of one picture row, merged at picture resolution
// before they reach the target. `write` is all ones where some copy puts a
// pixel and `value` (zero elsewhere) holds the topmost one.
struct merged_row {
    std::vector<uint32_t> value;
    std::vector<uint32_t> write;
};

// Each thread merges its own rows; kept from one picture to the next.
thread_local merged_row t_merged;

// Whether a copy can join a merge: plain, not stretched, and every block
// of the clip whole.
bool mergeable(const layer_op& op, const clip_span& area)
{
    const int32_t s = op.src.scale;
    return op.how == layer_op::kind::plain && !op.src.stretch && s > 0 && area.x0 % s == 0 && area.x1 % s == 0;
}

// Merged pixels of picture columns [x0, x1) into their blocks of one target
// row, S (or, when S is 0, `scale`) pixels wide each: written pixels
// replace, the others stay. With `all_written` every pixel is written and
// the target is not read.
template <int S>
inline void put_merged(const uint32_t* __restrict value, const uint32_t* __restrict write, uint32_t* __restrict to,
                       int32_t x0, int32_t x1, int32_t scale, bool all_written)
{
    const int32_t s = S ? S : scale;
    if (all_written) {
#if defined(__SSE2__)
        // At scale 4 the picture is larger than the caches: stores that
        // bypass them save reading every line before it is overwritten.
        if constexpr (S == 4) {
            uint32_t* first = to + std::size_t(x0) * 4;
            if ((reinterpret_cast<std::uintptr_t>(first) & 15) == 0) {
                for (int32_t x = x0; x < x1; ++x)
                    _mm_stream_si128(reinterpret_cast<__m128i*>(to + std::size_t(x) * 4), _mm_set1_epi32(int(value[x])));
                _mm_sfence();
                return;
            }
        }
#endif
        for (int32_t x = x0; x < x1; ++x) {
            const uint32_t v = value[x];
            uint32_t* d = to + std::size_t(x) * std::size_t(s);
            for (int32_t k = 0; k < s; ++k)
                d[k] = v;
        }
        return;
    }
    for (int32_t x = x0; x < x1; ++x) {
        const uint32_t v = value[x];
        const uint32_t keep = ~write[x];
        uint32_t* d = to + std::size_t(x) * std::size_t(s);
        for (int32_t k = 0; k < s; ++k)
            d[k] = (d[k] & keep) | v;
    }
}

void put_merged_row(const merged_row& m, uint32_t* to, int32_t x0, int32_t x1, int32_t s, bool all_written)
{
    const uint32_t* v = m.value.data();
    const uint32_t* w = m.write.data();
    by_scale(s, [&](auto S) { put_merged<decltype(S)::value>(v, w, to, x0, x1, s, all_written); });
}

// Copies ops [0, n) (all mergeable) of picture row y into target rows
// [ty0, ty1), over the colour `clear` when it is given. Without partly
// transparent pixels a copy's pixel either replaces what is beneath or
// leaves it, and so does an edge fill: the copies merge at picture
// resolution, the topmost writer winning, and each target row is written
// once instead of once per copy. False, with nothing drawn, when some pixel
// is partly transparent and needs the full mix.
bool merged_rows(const layer_op* ops, int n, bitmap_rgb32& target, const clip_span& area, int32_t y, int32_t ty0,
                 int32_t ty1, const uint32_t* clear)
{
    const int32_t s = ops[0].src.scale;
    const int32_t c0 = area.x0 / s;
    const int32_t c1 = area.x1 / s;
    merged_row& m = t_merged;
    if (m.value.size() < std::size_t(c1)) {
        m.value.resize(std::size_t(c1));
        m.write.resize(std::size_t(c1));
    }
    uint32_t* __restrict value = m.value.data();
    uint32_t* __restrict write = m.write.data();
    auto set = [&](int32_t a, int32_t b, uint32_t v, uint32_t w) {
        std::fill(value + a, value + b, v);
        std::fill(write + a, write + b, w);
    };
    // The columns written so far (all of them over a clear colour); the
    // range grows with cleared entries.
    int32_t lo = c1;
    int32_t hi = c0;
    if (clear) {
        set(c0, c1, *clear, ~0u);
        lo = c0;
        hi = c1;
    }
    auto reach = [&](int32_t a, int32_t b) {
        if (a >= b)
            return;
        if (lo >= hi) {
            set(a, b, 0, 0);
            lo = a;
            hi = b;
            return;
        }
        if (a < lo) {
            set(a, lo, 0, 0);
            lo = a;
        }
        if (b > hi) {
            set(hi, b, 0, 0);
            hi = b;
        }
    };
    for (int i = 0; i < n; ++i) {
        const copy_source& src = ops[i].src;
        const bitmap_rgb32& pic = *src.picture;
        const uint32_t* __restrict from = pic.row(y);
        int32_t a = 0;
        int32_t b = pic.width;
        if (src.record) {
            a = src.record->row_first[y];
            b = src.record->row_end[y];
        }
        a = std::max(a, c0);
        b = std::min(b, c1);
        if (a < b) {
            if (any_partial(from, a, b))
                return false;
            reach(a, b);
            for (int32_t x = a; x < b; ++x) {
                const uint32_t p = from[x];
                const uint32_t keep = 0u - (p >> 31);
                value[x] = (value[x] & keep) | (p & ~keep);
                write[x] |= ~keep;
            }
        }
        if (src.edge_fill && src.record && !src.record->sides_filled && src.record->edge_rows[y]) {
            // As in the full copy: the edge pixels stretch out over the sides.
            const int32_t left_end = std::max(std::min(src.side, c1), c0);
            const int32_t right_start = std::min(std::max(src.side + columns, c0), c1);
            reach(c0, left_end);
            set(c0, left_end, from[src.side], ~0u);
            reach(right_start, c1);
            set(right_start, c1, from[src.side + columns - 1], ~0u);
        }
    }
    if (lo >= hi)
        return true;
    for (int32_t ty = ty0; ty < ty1; ++ty)
        put_merged_row(m, target.row(ty), lo, hi, s, clear != nullptr);
    return true;
}

// Ops [0, n) (all mergeable) of one block: merged where they can be, one
// after another with the full mix where they cannot.
void plain_block(const layer_op* ops, int n, bitmap_rgb32& target, const clip_span& area, int32_t b, int32_t ty0,
                 int32_t ty1, const uint32_t* clear)
{
    if (merged_rows(ops, n, target, area, b, ty0, ty1, clear))
        return;
    if (!clear) {
        for (int i = 0; i < n; ++i)
            plain_rows(ops[i], target, area, b, ty0, ty1);
        return;
    }
    // Over a clear colour the block's rows come out alike: the first is
    // composed and copied to the others.
    uint32_t* first_row = target.row(ty0);
    std::fill(first_row + area.x0, first_row + area.x1, *clear);
    for (int i = 0; i < n; ++i)
        plain_rows(ops[i], target, area, b, ty0, ty0 + 1);
    for (int32_t ty = ty0 + 1; ty < ty1; ++ty)
        std::memcpy(target.row(ty) + area.x0, first_row + area.x0, std::size_t(area.x1 - area.x0) * sizeof(uint32_t));
}

}  // namespace

// The pass over target rows in blocks of `scale` rows (one picture row
// each). Chunks of blocks go to the pool; within a chunk, a few blocks at a
// time take every queued layer in order while they are in the cache.
//
// When the pass starts by clearing the clip and every layer is a plain
// copy, the rows of one block are alike from start to end: each receives
// the same picture row at the same columns over the same background. Only
// the block's first row inside the clip is then composed, and copied to
// the others.
namespace {

void run_layer_pass(corvin::layer_pass& pass, tile_renderer& tiles, int32_t scale)
{
    // What is queued now is run now, whatever happens below.
    const int count = std::exchange(pass.count, 0);
    const bool clear = std::exchange(pass.clear, false);
    if (count == 0 && !clear)
        return;
    bitmap_rgb32& target = pass.target;
    const clip_span& area = pass.area;
    bool direct = false;
    bool all_plain = true;
    bool all_mergeable = true;
    for (int i = 0; i < count; ++i) {
        const layer_op& op = pass.ops[std::size_t(i)];
        direct |= op.how == layer_op::kind::direct;
        all_plain &= op.how == layer_op::kind::plain;
        all_mergeable &= mergeable(op, area);
    }
    const int32_t s = direct ? 1 : scale;
    const bool replicate = clear && all_plain && s > 1;
    const bool merge_all = replicate && all_mergeable && count > 0;

    // Rows the pass touches: the clip's, and for drawings straight from the
    // pages every screen row (they ignore the clip's rows).
    int32_t r0 = area.empty() ? target.height : area.y0;
    int32_t r1 = area.empty() ? 0 : area.y1;
    if (direct) {
        r0 = 0;
        r1 = std::max(r1, std::min(rows, target.height));
    }
    if (r0 >= r1)
        return;
    const int32_t b0 = r0 / s;
    const int32_t b1 = (r1 + s - 1) / s;
    // A few blocks at a time: about 16 target rows.
    const int32_t blocks_per_band = std::max(1, 16 / s);
    const std::size_t clear_bytes = std::size_t(std::max(area.x1 - area.x0, 0)) * sizeof(uint32_t);

    if (direct)
        tiles.x_offset = 0;
    uint32_t* const caller_ids = tile_renderer::source_ids;

    auto blocks = [&](int first, int end) {
        // Drawings straight from the pages record sources where the
        // caller asked for them.
        uint32_t* const own_ids = tile_renderer::source_ids;
        tile_renderer::source_ids = caller_ids;
        for (int32_t band = b0 + first; band < b0 + end; band += blocks_per_band) {
            const int32_t band_end = std::min(b0 + end, band + blocks_per_band);
            if (merge_all) {
                for (int32_t b = band; b < band_end; ++b) {
                    const int32_t ty0 = std::max(b * s, area.y0);
                    const int32_t ty1 = std::min(b * s + s, area.y1);
                    if (ty0 >= ty1)
                        continue;
                    if (b < rows)
                        plain_block(pass.ops.data(), count, target, area, b, ty0, ty1, &pass.clear_colour);
                    else
                        fill_rows(target, ty0, ty1, area.x0, area.x1, pass.clear_colour);
                }
                continue;
            }
            if (replicate) {
                for (int32_t b = band; b < band_end; ++b) {
                    const int32_t ty0 = std::max(b * s, area.y0);
                    const int32_t ty1 = std::min(b * s + s, area.y1);
                    if (ty0 >= ty1)
                        continue;
                    uint32_t* first_row = target.row(ty0);
                    std::fill(first_row + area.x0, first_row + area.x1, pass.clear_colour);
                    if (b < rows) {
                        for (int i = 0; i < count; ++i)
                            plain_rows(pass.ops[std::size_t(i)], target, area, b, ty0, ty0 + 1);
                    }
                    for (int32_t ty = ty0 + 1; ty < ty1; ++ty)
                        std::memcpy(target.row(ty) + area.x0, first_row + area.x0, clear_bytes);
                }
                continue;
            }
            const int32_t y0 = band * s;
            const int32_t y1 = band_end * s;
            if (clear)
                fill_rows(target, std::max(y0, area.y0), std::min(y1, area.y1), area.x0, area.x1, pass.clear_colour);
            for (int i = 0; i < count; ++i) {
                const layer_op& op = pass.ops[std::size_t(i)];
                if (mergeable(op, area)) {
                    // A run of plain copies takes each block once.
                    int n = 1;
                    while (i + n < count && mergeable(pass.ops[std::size_t(i + n)], area))
                        ++n;
                    for (int32_t b = band; b < std::min(band_end, rows); ++b) {
                        const int32_t ty0 = std::max(b * s, area.y0);
                        const int32_t ty1 = std::min(b * s + s, area.y1);
                        if (ty0 < ty1)
                            plain_block(&op, n, target, area, b, ty0, ty1, nullptr);
                    }
                    i += n - 1;
                    continue;
                }
                switch (op.how) {
                case layer_op::kind::direct:
                    tiles.draw_layer_rows(target, pass.clip, op.layer, op.flags, y0, y1);
                    break;
                case layer_op::kind::plain:
                    for (int32_t b = band; b < std::min(band_end, rows); ++b) {
                        const int32_t ty0 = std::max(b * s, area.y0);
                        const int32_t ty1 = std::min(b * s + s, area.y1);
                        if (ty0 < ty1)
                            plain_rows(op, target, area, b, ty0, ty1);
                    }
                    break;
                case layer_op::kind::offset:
                    offset_rows(op, target, area, std::max(y0, area.y0), std::min(y1, area.y1));
                    break;
                }
            }
        }
        tile_renderer::source_ids = own_ids;
    };
    tiles.workers().run(b1 - b0, blocks, rows_grain);
}

}  // namespace

namespace {

void blended_scroll_copy(row_pool& pool, bitmap_rgb32& target, const clip_span& area, const copy_source& src,
                         const float* scroll)
{
    const bitmap_rgb32& pic = *src.picture;
    const int32_t s = src.scale;
    const int32_t last_row = std::min(area.y1, rows * s);
    pool.run(
        std::max(last_row - area.y0, 0),
        [&](int first, int end) {
            for (int32_t r = area.y0 + first; r < area.y0 + end; ++r) {
                const int32_t g = r / s;
                const int64_t start = int64_t(std::ceil(-double(scroll[g]) * s - rounding_slack));
                const uint32_t* from = pic.row(g);
                uint32_t* to = target.row(r);
                for (int32_t k = area.x0; k < area.x1; ++k) {
                    const int64_t c = floor_div(start + k, s);
                    if (c < 0 || c >= pic.width)
                        continue;
                    const uint32_t p = from[c];
                    if (p != T)
                        to[k] = mix_layer_pixel(p, to[k]);
                }
            }
        },
        rows_grain);
}

}  // namespace

void corvin::draw_layer4_picture(uint32_t flags)
{
    if (!(flags & opaque))
        return;
    if (sky_arts.empty())
        load_sky_arts();
    const bool sky = !sky_arts.empty() && wide_frame;
    const int32_t side = side_columns;
    const int32_t width = columns + 2 * side;

    if (layer4_frame != int64_t(frame_count) || layer4_side != side || layer4_sky != sky || layer4_wide != wide_frame ||
        wide_work.width != width || wide_work.height != rows) {
        const bool sized = wide_work.width != width || wide_work.height != rows;
        if (sized)
            wide_work.resize(width, rows, T);
        tiles.x_offset = side;
        // The sky code recognises the stage background by where its pixels
        // come from in the tile pages.
        if (sky)
            layer4_ids.resize(std::size_t(width) * rows);

        bool wide = false;
        if (side > 0) {
            if (wide_frame)
                wide = gameplay.layer_spans_wide && gameplay.layer_spans_wide(4);
            else if (side_picture)
                wide = false;
            else
                wide = !gameplay.keep_narrow_sides || gameplay.keep_narrow_sides();
        }
        // Cleared and drawn band by band, each band while it is in the cache.
        tiles.workers().run(
            rows,
            [&](int first, int end) {
                if (!sized)
                    fill_rows(wide_work, first, end, T);
                uint32_t* const caller_ids = tile_renderer::source_ids;
                tile_renderer::source_ids = nullptr;
                if (sky) {
                    std::fill(layer4_ids.begin() + std::ptrdiff_t(first) * width,
                              layer4_ids.begin() + std::ptrdiff_t(end) * width, no_source);
                    tile_renderer::source_ids = layer4_ids.data();
                }
                if (wide)
                    tiles.draw_layer_wide_rows(wide_work, 4, flags, side, 0, nullptr, first, end);
                else
                    tiles.draw_layer_rows(wide_work, {0, width - 1, 0, rows - 1}, 4, flags, first, end);
                tile_renderer::source_ids = caller_ids;
            },
            rows_grain);

        tiles.x_offset = 0;
        extend_layer_sides(wide_work, 4, flags);
        if (side > 0)
            blank_side_band(wide_work, 4, flags);
        layer4_frame = int64_t(frame_count);
        layer4_side = side;
        layer4_sky = sky;
        layer4_wide = wide_frame;
        ++layer4_version;
    }
    if (sky)
        pick_sky_art();
}

bool corvin::tiles_drawn_direct(int layer, bool blend) const
{
    const bool forced = forced_layer_on && layer == forced_layer;
    return !forced && scale == 1 && side_columns == 0 && !blend && !(layer == 4 && free_camera.on);
}

bool corvin::back_pair_covers(const bitmap_rgb32& target, const rectangle& area)
{
    std::array<float, rows> scroll{};
    for (int layer : {6, 4}) {
        if ((switches.tile_skip >> layer) & 1)
            return false;
        if (!tiles_drawn_direct(layer, smoothed_line_scroll(layer, scroll.data())))
            return false;
    }
    // Drawn straight, both cover screen rows and columns from the target's
    // corner (x offset 0) as far as the screen and the target reach.
    const int32_t width = std::min(target.width, int32_t(tile_renderer::screen_columns));
    const int32_t height = std::min(target.height, int32_t(tile_renderer::screen_rows));
    return area.min_x >= 0 && area.min_y >= 0 && area.max_x < width && area.max_y < height &&
           tiles.opaque_pair_covers_screen(1);
}

void corvin::queue_layer(layer_pass& pass, int layer, uint32_t flags)
{
    layer &= 7;
    // The free camera looks at the world from anywhere: only the far
    // background layers still make sense behind it.
    if (free_camera.on && layer != 4 && layer != 6)
        return;
    if ((switches.tile_skip >> layer) & 1)
        return;

    std::array<float, rows> scroll{};
    const bool blend = smoothed_line_scroll(layer, scroll.data());
    const bool forced = forced_layer_on && layer == forced_layer;
    const bool is_opaque = flags & opaque;
    layer_op& op = pass.ops[std::size_t(pass.count)];

    if (tiles_drawn_direct(layer, blend)) {
        op.how = layer_op::kind::direct;
        op.layer = layer;
        op.flags = flags;
        ++pass.count;
        return;
    }

    copy_source src;
    if (layer == 4) {
        draw_layer4_picture(flags);
        src.picture = &wide_work;
    } else {
        const layer_record& r = render_layer(layer, flags);
        src.picture = &r.picture;
        src.record = &r;
    }
    src.side = side_columns;
    src.scale = scale;
    // A game that keeps its own sides shows the back layers' 4:3 part
    // spread over the whole width rather than next to empty sides.
    src.stretch = is_opaque && wide_frame && (!video_profile || video_profile->layer_sides_kept);
    src.edge_fill = !is_opaque && layer != 4;
    // A picture of another geometry (a caller changed the aspect between
    // preparing and drawing) is not copied.
    if (src.picture->width != columns + 2 * side_columns || src.picture->height != rows)
        return;
    if (pass.area.empty())
        return;

    if (forced) {
        // Drawn now, after what is queued before it.
        run_layer_pass(pass, tiles, scale);
        blended_scroll_copy(tiles.workers(), pass.target, pass.area, src, scroll.data());
        return;
    }

    float ox = 0.0f;
    float oy = 0.0f;
    if (layer == 4) {
        sky_scroll_offset(ox, oy);
        if (free_camera.on)
            ox += sky_columns_per_radian * free_camera.yaw;
        if (layer4_sky && sky_picked) {
            run_layer_pass(pass, tiles, scale);
            draw_sky(pass.target, ox, oy);
            return;
        }
        // (A value that is not a number counts as a jump too.)
        if (!(std::fabs(ox) <= max_sky_offset) || !(std::fabs(oy) <= max_sky_offset)) {
            ox = 0.0f;
            oy = 0.0f;
        }
    }

    if (composer && composer->collecting) {
        add_layer_part(layer, flags, *src.picture, src.stretch, ox, oy);
        return;
    }
    op.src = src;
    op.layer = layer;
    op.flags = flags;
    op.column_map = &t_column_maps[std::size_t(pass.count)];
    if (ox == 0.0f && oy == 0.0f) {
        op.how = layer_op::kind::plain;
        if (src.stretch)
            build_stretch_map(op, pass.area, pass.target.width);
    } else {
        op.how = layer_op::kind::offset;
        build_offset_map(op, pass.area, pass.target.width, ox, oy);
    }
    ++pass.count;
}

void corvin::draw_tile_layers(bitmap_rgb32& target, const rectangle& clip, std::initializer_list<layer_draw> layers,
                              const uint32_t* clear_colour)
{
    layer_pass pass(target, clip);
    if (clear_colour) {
        pass.clear = true;
        pass.clear_colour = *clear_colour;
    }
    for (const layer_draw& d : layers) {
        if (pass.count == layer_pass::most_ops)
            run_layer_pass(pass, tiles, scale);
        queue_layer(pass, d.layer, d.flags);
    }
    run_layer_pass(pass, tiles, scale);
}

void corvin::draw_tiles(bitmap_rgb32& target, const rectangle& clip, int layer, uint32_t flags)
{
    draw_tile_layers(target, clip, {{layer, flags}});
}
