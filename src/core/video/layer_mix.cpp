#include "core/video/clip_span.h"
#include "core/board/corvin.h"
#include "core/video/layer_mix.h"
#include "core/workers/row_pool.h"

#include <algorithm>
#include <cmath>
#include <vector>

// Layer drawing and mixing: one tile layer into the screen picture. At
// scale 1 without side columns the tile renderer draws straight into the
// screen. Otherwise the layer's cached picture (or layer 4's own picture,
// which a stage background may replace) is copied at the internal scale, row
// by row on the worker pool, each pixel mixed by its transparency byte.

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

// Picture pixels x0 to x1 - 1 of one row into their blocks of one target
// row, `S` (or, when S is 0, `scale`) pixels wide each.
template <int S>
inline void put_blocks(const uint32_t* from, uint32_t* to, int32_t x0, int32_t x1, int32_t scale)
{
    const int32_t s = S ? S : scale;
    for (int32_t x = x0; x < x1; ++x) {
        const uint32_t p = from[x];
        const uint32_t t = p >> 24;
        uint32_t* d = to + std::size_t(x) * std::size_t(s);
        if (t - 1u < 254u) [[unlikely]] {
            for (int32_t k = 0; k < s; ++k)
                d[k] = mix_layer_pixel(p, d[k]);
        } else {
            // Opaque replaces, fully transparent keeps: no branch on the
            // (unpredictable) tile pattern.
            const uint32_t keep = t ? ~0u : 0u;
            for (int32_t k = 0; k < s; ++k)
                d[k] = (d[k] & keep) | (p & ~keep);
        }
    }
}

void plain_copy(row_pool& pool, bitmap_rgb32& target, const clip_span& area, const copy_source& src)
{
    const bitmap_rgb32& pic = *src.picture;
    const int32_t s = src.scale;
    const int32_t side = src.side;
    std::vector<int32_t> stretch_map;
    if (src.stretch) {
        stretch_map.resize(std::size_t(area.x1 - area.x0));
        for (int32_t x = area.x0; x < area.x1; ++x)
            stretch_map[std::size_t(x - area.x0)] = side + int32_t(std::floor(stretched_column(x, target.width)));
    }
    const bool fill_edges = src.edge_fill && src.record && !src.record->sides_filled;
    const int32_t left_end = std::min(side * s, area.x1);
    const int32_t right_start = std::max((side + columns) * s, area.x0);

    pool.run(
        rows,
        [&](int first, int end) {
            for (int32_t y = first; y < end; ++y) {
                const int32_t ty0 = std::max(y * s, area.y0);
                const int32_t ty1 = std::min(y * s + s, area.y1);
                if (ty0 >= ty1)
                    continue;
                const uint32_t* from = pic.row(y);
                if (src.stretch) {
                    if (src.row_empty(y))
                        continue;
                    uint32_t* to = target.row(ty0);
                    for (int32_t x = area.x0; x < area.x1; ++x) {
                        const uint32_t p = from[stretch_map[std::size_t(x - area.x0)]];
                        if (p != T)
                            to[x] = p;
                    }
                    for (int32_t ty = ty0 + 1; ty < ty1; ++ty)
                        std::copy(to + area.x0, to + area.x1, target.row(ty) + area.x0);
                    continue;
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
                // Row by row: the target rows of one picture row may hold
                // different pixels (the 3D is drawn at the fine scale), so
                // each is mixed on its own.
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
                    switch (s) {
                    case 1:
                        put_blocks<1>(from, to, full_first, full_end, s);
                        break;
                    case 2:
                        put_blocks<2>(from, to, full_first, full_end, s);
                        break;
                    case 3:
                        put_blocks<3>(from, to, full_first, full_end, s);
                        break;
                    case 4:
                        put_blocks<4>(from, to, full_first, full_end, s);
                        break;
                    default:
                        put_blocks<0>(from, to, full_first, full_end, s);
                        break;
                    }
                    for (int32_t x = full_end; x < b; ++x)
                        clipped(x);
                }
                if (fill_edges && src.record->edge_rows[y]) {
                    // Rows too full to leave their sides empty and too
                    // irregular to continue: the edge pixels stretch out.
                    const uint32_t left = from[side];
                    const uint32_t right = from[side + columns - 1];
                    for (int32_t ty = ty0; ty < ty1; ++ty) {
                        uint32_t* to = target.row(ty);
                        if (area.x0 < left_end)
                            std::fill(to + area.x0, to + left_end, left);
                        if (right_start < area.x1)
                            std::fill(to + right_start, to + area.x1, right);
                    }
                }
            }
        },
        rows_grain);
}

void offset_copy(row_pool& pool, bitmap_rgb32& target, const clip_span& area, const copy_source& src, float ox,
                 float oy)
{
    const bitmap_rgb32& pic = *src.picture;
    const int32_t s = src.scale;
    const int32_t side = src.side;
    const int32_t lo = side;
    const int32_t hi = side + columns - 1;

    // Picture column of each target column, -1 where nothing is written.
    std::vector<int32_t> map(std::size_t(std::max(area.x1 - area.x0, 0)), -1);
    const int64_t dx = int64_t(std::ceil(double(ox) * s - rounding_slack));
    for (int32_t x = area.x0; x < area.x1; ++x) {
        int64_t c;
        if (src.stretch) {
            c = side + int64_t(std::floor(stretched_column(x, target.width) + double(ox)));
        } else {
            if (x < side * s || x >= (side + columns) * s)
                continue;
            c = floor_div(x + dx, s);
        }
        map[std::size_t(x - area.x0)] = int32_t(std::clamp<int64_t>(c, lo, hi));
    }
    const int64_t dy = int64_t(std::floor(double(oy) * s + rounding_slack));
    const int32_t last_row = std::min(area.y1, rows * s);

    pool.run(
        std::max(last_row - area.y0, 0),
        [&](int first, int end) {
            for (int32_t r = area.y0 + first; r < area.y0 + end; ++r) {
                const int32_t y = int32_t(std::clamp<int64_t>(floor_div(r + dy, s), 0, rows - 1));
                if (src.row_empty(y))
                    continue;
                const uint32_t* from = pic.row(y);
                uint32_t* to = target.row(r);
                for (int32_t x = area.x0; x < area.x1; ++x) {
                    const int32_t c = map[std::size_t(x - area.x0)];
                    if (c < 0)
                        continue;
                    const uint32_t p = from[c];
                    if (p != T)
                        to[x] = p;
                }
            }
        },
        rows_grain);
}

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
        if (wide_work.width != width || wide_work.height != rows)
            wide_work.resize(width, rows, T);
        else
            std::fill(wide_work.pixels.begin(), wide_work.pixels.end(), T);
        tiles.x_offset = side;
        uint32_t* const caller_ids = tile_renderer::source_ids;
        tile_renderer::source_ids = nullptr;
        if (sky) {
            // The sky code recognises the stage background by where its
            // pixels come from in the tile pages.
            layer4_ids.assign(std::size_t(width) * rows, no_source);
            tile_renderer::source_ids = layer4_ids.data();
        }

        bool wide = false;
        if (side > 0) {
            if (wide_frame)
                wide = gameplay.layer_spans_wide && gameplay.layer_spans_wide(4);
            else if (side_picture)
                wide = false;
            else
                wide = !gameplay.keep_narrow_sides || gameplay.keep_narrow_sides();
        }
        if (wide)
            tiles.draw_layer_wide(wide_work, 4, flags, side, 0, nullptr);
        else
            tiles.draw_layer(wide_work, {0, width - 1, 0, rows - 1}, 4, flags);

        tile_renderer::source_ids = caller_ids;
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

void corvin::draw_tiles(bitmap_rgb32& target, const rectangle& clip, int layer, uint32_t flags)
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

    if (!forced && scale == 1 && side_columns == 0 && !blend && !(layer == 4 && free_camera.on)) {
        tiles.x_offset = 0;
        tiles.draw_layer(target, clip, layer, flags);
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

    const clip_span area = within(target, clip);
    if (area.empty())
        return;
    row_pool& pool = tiles.workers();

    if (forced) {
        blended_scroll_copy(pool, target, area, src, scroll.data());
        return;
    }

    float ox = 0.0f;
    float oy = 0.0f;
    if (layer == 4) {
        sky_scroll_offset(ox, oy);
        if (free_camera.on)
            ox += sky_columns_per_radian * free_camera.yaw;
        if (layer4_sky && picked_sky) {
            draw_sky(target, ox, oy);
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
    if (ox == 0.0f && oy == 0.0f)
        plain_copy(pool, target, area, src);
    else
        offset_copy(pool, target, area, src, ox, oy);
}
