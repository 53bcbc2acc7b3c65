#include "core/board/corvin.h"
#include "core/video/row_fill.h"
#include "core/workers/row_pool.h"

#include <algorithm>

// Cached layer pictures. At a scale above 1 or with side columns each tile
// layer (but layer 4, which has its own picture) is rendered at native
// resolution into a picture of its own, with side columns, and composition
// copies and scales it from there. A picture is rendered again when its
// geometry, the wide frame or the smoothing's blend time changed, otherwise
// once per emulated frame, unless the game's reuse rule keeps it while none
// of its inputs moved: tile page, scroll and mode registers, line table,
// window mask, palette, scene and the game's own key.

namespace {

constexpr int32_t columns = tile_renderer::screen_columns;
constexpr int32_t rows = tile_renderer::screen_rows;
constexpr uint32_t opaque = tile_renderer::opaque;
constexpr uint32_t transparent = corvin::layer_transparent;

// The cached layers in the order composition draws them: back layers 6, 2
// and 0, front layers 7, 5, 3 and 1.
constexpr std::array<int, 7> cached_layer_order{6, 2, 0, 7, 5, 3, 1};

// The back-most layer is drawn whole: it is the screen's background.
uint32_t prepared_flags(int layer) { return layer == 6 ? opaque : 0; }

using draw_choice = corvin::layer_render::draw_choice;

// Rows are spread over the pool in chunks of about a tenth of a thread's
// share; parallel layer renders cut each picture into bands of this many.
constexpr int rows_grain = 4;
constexpr int bands_per_layer = 8;

// First and one-past-last non-transparent column of a row; (0, 0) when the
// row is empty.
void row_extent(const uint32_t* row, int32_t width, int16_t& first, int16_t& end)
{
    int32_t a = 0;
    while (a + 8 <= width) {
        uint32_t all = transparent;
        for (int i = 0; i < 8; ++i)
            all &= row[a + i] == transparent ? transparent : 0;
        if (!all)
            break;
        a += 8;
    }
    while (a < width && row[a] == transparent)
        ++a;
    if (a == width) {
        first = end = 0;
        return;
    }
    int32_t b = width;
    while (b - 8 > a) {
        bool empty = true;
        for (int i = 1; i <= 8; ++i)
            empty &= row[b - i] == transparent;
        if (!empty)
            break;
        b -= 8;
    }
    while (row[b - 1] == transparent)
        --b;
    first = int16_t(a);
    end = int16_t(b);
}

}  // namespace

corvin::cache_key corvin::layer_cache_key(int layer) const
{
    layer &= 7;
    const int map = layer >> 1;
    const tile_renderer& t = tiles;
    const uint32_t pair_register = 4 + (map & 2);  // 0x5004 or 0x5006
    uint64_t v = std::max({t.scroll_version[map], t.scroll_version[4 + map], t.scroll_version[pair_register],
                           t.page_version[map], t.mask_version[layer >> 2]});
    if (t.h_scroll(map) & tile_renderer::line_scroll_bit)
        v = std::max(v, t.line_table_version[map]);
    if (t.pair_mode(map))
        v = std::max(v, t.page_version[map ^ 1]);

    cache_key key;
    key.version = v;
    key.palette_changes = palette_changes;
    key.scene = scene_byte();
    key.game_key = gameplay.layer_key ? gameplay.layer_key(layer) : 0;
    return key;
}

bool corvin::layer_changed(int layer, uint32_t flags, double blend, const cache_key& key) const
{
    layer &= 7;
    const layer_record& r = layer_records[layer];
    if (r.frame == -1 || r.flags != flags || r.side != side_columns || r.wide != wide_frame ||
        r.picture.width != columns + 2 * side_columns || !(r.blend_time == blend))
        return true;
    if (forced_layer_on && layer == forced_layer)
        return true;
    if (gameplay.layer_reuse) {
        const cache_key& stored = stored_keys[layer];
        switch (gameplay.layer_reuse(layer, wide_frame)) {
        case 0:
            break;
        case 2:
            // Reuse across palette changes: the game knows the layer's
            // colours do not move with them.
            return key.version != stored.version || key.scene != stored.scene || key.game_key != stored.game_key;
        default:
            return !(key == stored);
        }
    }
    return r.frame != int64_t(frame_count);
}

bool corvin::begin_layer_render(int layer, uint32_t flags, layer_render& job)
{
    layer &= 7;
    layer_record& r = layer_records[layer];
    job.layer = layer;
    job.flags = flags;
    job.blending = smoothed_line_scroll(layer, job.blended_rows.data());
    job.blend = job.blending ? blend_time : -1.0;
    job.key = layer_cache_key(layer);
    if (!layer_changed(layer, flags, job.blend, job.key))
        return false;

    const int32_t side = side_columns;
    const int32_t width = columns + 2 * side;
    const bool is_opaque = flags & opaque;

    // Start from a transparent picture. A game that asks for it has only
    // last render's rows cleared, unless either render covers everything.
    job.sized = !(r.picture.width == width && r.picture.height == rows);
    if (job.sized)
        r.picture.resize(width, rows, transparent);
    job.partial_clear = video_profile && video_profile->layer_rows_cached && !is_opaque && !(r.flags & opaque);

    const game::scroll_capture_row* zoom = nullptr;
    if (video_profile) {
        for (const game::scroll_capture_row& e : video_profile->scroll_capture_rows) {
            if (e.layer == uint32_t(layer) && e.scene == scene_byte() && e.divisor > 0) {
                zoom = &e;
                break;
            }
        }
    }

    const int map = layer >> 1;
    const bool line_scroll = tiles.h_scroll(map) & tile_renderer::line_scroll_bit;
    const uint16_t pair = tiles.pair_mode(map);
    job.how = draw_choice::narrow;
    job.spans_wide = false;
    job.zoom_divisor = zoom ? zoom->divisor : 0;
    if (side == 0) {
        job.how = draw_choice::narrow;
    } else if (!wide_frame) {
        // A 4:3 frame on a widened screen: the back layer may show its own
        // map in the sides unless the game wants them kept narrow.
        if (!side_picture && (!gameplay.keep_narrow_sides || gameplay.keep_narrow_sides()) && is_opaque)
            job.how = draw_choice::wide;
    } else if (zoom && line_scroll && pair == 0x4000) {
        job.how = draw_choice::wide_zoomed;
    } else if (gameplay.layer_spans_wide && gameplay.layer_spans_wide(layer)) {
        job.how = draw_choice::wide;
        job.spans_wide = true;
    } else if (video_profile && video_profile->layer_window.uniform_edges && !is_opaque) {
        job.how = draw_choice::narrow_with_ids;
    }
    // Each band's row extents are taken while its rows are still in the
    // cache. They stand unless the work on the whole picture may change
    // pixels: the HUD spread, an opaque layer's side fill, the game's side
    // fill, the blanked band (the conditions of those steps, taken wide).
    const bool hud_spread = layer == 1 && wide_scene();
    const bool side_fill = (is_opaque && side > 0) || (wide_frame && !is_opaque && gameplay.fill_layer_sides);
    const bool band_blanked = side > 0 && video_profile && ((video_profile->layer_window.layer_mask >> layer) & 1) &&
                              line_scroll;
    job.extents_in_rows = !hud_spread && !side_fill && !band_blanked;
    // The ids start as "no source" band by band with the pixels.
    if (job.how == draw_choice::narrow_with_ids)
        r.source_ids.resize(std::size_t(width) * rows);
    else
        r.source_ids.clear();
    return true;
}

void corvin::draw_layer_render_rows(const layer_render& job, int32_t y0, int32_t y1)
{
    layer_record& r = layer_records[job.layer];
    const int32_t width = r.picture.width;
    y0 = std::max(y0, 0);
    y1 = std::min(y1, rows);
    if (y0 >= y1)
        return;
    if (job.partial_clear && !job.sized) {
        for (int32_t y = y0; y < y1; ++y)
            std::fill(r.picture.row(y) + r.row_first[y], r.picture.row(y) + r.row_end[y], transparent);
    } else if (!job.sized) {
        fill_rows(r.picture, y0, y1, transparent);
    }

    // The source-id pointer is this thread's; keep a caller's setting out of
    // this render and give it back afterwards.
    uint32_t* const caller_ids = tile_renderer::source_ids;
    tile_renderer::source_ids = nullptr;
    const rectangle whole{0, width - 1, 0, rows - 1};
    const int32_t side = side_columns;
    switch (job.how) {
    case draw_choice::narrow:
        tiles.draw_layer_rows(r.picture, whole, job.layer, job.flags, y0, y1);
        break;
    case draw_choice::narrow_with_ids:
        std::fill(r.source_ids.begin() + std::ptrdiff_t(y0) * width, r.source_ids.begin() + std::ptrdiff_t(y1) * width,
                  0xFFFFFFFFu);
        tile_renderer::source_ids = r.source_ids.data();
        tiles.draw_layer_rows(r.picture, whole, job.layer, job.flags, y0, y1);
        break;
    case draw_choice::wide:
        tiles.draw_layer_wide_rows(r.picture, job.layer, job.flags, side, 0, nullptr, y0, y1);
        break;
    case draw_choice::wide_zoomed:
        tiles.draw_layer_wide_rows(r.picture, job.layer, job.flags, side, job.zoom_divisor,
                                   job.blending ? job.blended_rows.data() : nullptr, y0, y1);
        break;
    }
    tile_renderer::source_ids = caller_ids;
    for (int32_t y = y0; y < y1; ++y)
        row_extent(r.picture.row(y), width, r.row_first[y], r.row_end[y]);
}

void corvin::finish_layer_render(const layer_render& job)
{
    const int layer = job.layer;
    const uint32_t flags = job.flags;
    const draw_choice how = job.how;
    const bool spans_wide = job.spans_wide;
    layer_record& r = layer_records[layer];
    const int32_t side = side_columns;
    const int32_t width = columns + 2 * side;
    const bool is_opaque = flags & opaque;

    spread_hud(r.picture, layer, nullptr);
    if (is_opaque)
        extend_layer_sides(r.picture, layer, flags);
    if (how == draw_choice::wide_zoomed || spans_wide) {
        r.sides_filled = true;
    } else if (wide_frame && !is_opaque && gameplay.fill_layer_sides) {
        r.sides_filled = gameplay.fill_layer_sides(layer, r.picture.pixels.data(), width, rows, side);
    } else {
        r.sides_filled = false;
    }
    if (side > 0)
        blank_side_band(r.picture, layer, flags);

    if (!job.extents_in_rows) {
        for (int32_t y = 0; y < rows; ++y)
            row_extent(r.picture.row(y), width, r.row_first[y], r.row_end[y]);
    }

    curtain_sides(r, layer, flags);

    r.frame = int64_t(frame_count);
    r.flags = flags;
    r.side = side;
    r.wide = wide_frame;
    ++r.version;
    r.blend_time = job.blend;
    stored_keys[layer] = job.key;
}

corvin::layer_record& corvin::render_layer(int layer, uint32_t flags)
{
    layer &= 7;
    layer_render job;
    if (!begin_layer_render(layer, flags, job))
        return layer_records[layer];

    if (!layers_parallel)
        tiles.x_offset = side_columns;
    tiles.workers().run(
        rows, [&](int first, int end) { draw_layer_render_rows(job, first, end); }, rows_grain);
    if (!layers_parallel)
        tiles.x_offset = 0;

    finish_layer_render(job);
    return layer_records[layer];
}

void corvin::prepare_layers()
{
    // At scale 1 without sides layers are drawn straight into the screen.
    if (scale == 1 && side_columns == 0)
        return;

    std::array<int, cached_layer_order.size()> changed{};
    int count = 0;
    std::array<float, rows> blended_rows;
    for (int layer : cached_layer_order) {
        const double blend = smoothed_line_scroll(layer, blended_rows.data()) ? blend_time : -1.0;
        if (layer_changed(layer, prepared_flags(layer), blend, layer_cache_key(layer)))
            changed[count++] = layer;
    }
    // A single layer gains nothing from the pool; it renders when drawn.
    if (count < 2)
        return;

    stat_parallel_layers += count;
    struct parallel_scope {
        corvin& board;
        explicit parallel_scope(corvin& b) : board(b)
        {
            board.layers_parallel = true;
            board.tiles.x_offset = board.side_columns;
        }
        ~parallel_scope()
        {
            board.layers_parallel = false;
            board.tiles.x_offset = 0;
        }
    } scope(*this);

    // The layers' rows in one pass, bands of all layers spread over the
    // threads; then the work on whole pictures, a layer per item.
    std::array<layer_render, cached_layer_order.size()> jobs;
    int started = 0;
    for (int i = 0; i < count; ++i) {
        if (begin_layer_render(changed[i], prepared_flags(changed[i]), jobs[started]))
            ++started;
    }
    row_pool& pool = tiles.workers();
    pool.run(
        started * bands_per_layer,
        [&](int first, int end) {
            for (int i = first; i < end; ++i) {
                const int band = i % bands_per_layer;
                draw_layer_render_rows(jobs[i / bands_per_layer], rows * band / bands_per_layer,
                                       rows * (band + 1) / bands_per_layer);
            }
        },
        rows_grain, true);
    pool.run(
        started,
        [&](int first, int end) {
            for (int i = first; i < end; ++i)
                finish_layer_render(jobs[i]);
        },
        1, true);
}

void corvin::clear_layer_caches()
{
    for (layer_record& r : layer_records)
        r.frame = -1;
    stored_keys.fill(cache_key{});
}
