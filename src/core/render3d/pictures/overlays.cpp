#include "core/board/corvin.h"
#include "core/workers/row_pool.h"

#include <algorithm>

// Overlay objects (list record 65) are drawn after the whole 3D scene and
// the back tile layers but beneath the visible pixels of the front layers
// 7, 5, 3 and 1. Drawn straight into the picture, the pixels where a front
// layer shows are saved before the overlay walk and put back after it; as a
// picture part, they are cleared in the overlay's own picture instead.

using namespace render3d;

namespace {

constexpr uint32_t empty_pixel = 0xFF000000;
// Nearly black layer pixels (every channel at most this) let overlays show.
constexpr uint32_t dark_channel = 8;
constexpr std::initializer_list<int> front_layers{7, 5, 3, 1};

// The rectangle's rows on the worker pool, one job function over a range.
template <typename F>
void rows_of(row_pool& pool, const rectangle& r, F&& per_row)
{
    if (r.max_y < r.min_y || r.max_x < r.min_x)
        return;
    auto job = [&](int first, int end) {
        for (int y = r.min_y + first; y < r.min_y + end; ++y)
            per_row(y);
    };
    pool.run(r.max_y - r.min_y + 1, job, 1);
}

rectangle within_picture(const rectangle& r, const bitmap_rgb32& p)
{
    return {std::max(r.min_x, 0), std::min(r.max_x, p.width - 1), std::max(r.min_y, 0), std::min(r.max_y, p.height - 1)};
}

}  // namespace

bool corvin::front_layer_shows(const bitmap_rgb32& front, int32_t x, int32_t y) const
{
    const int32_t fx = x / scale, fy = y / scale;
    if (fx >= front.width || fy >= front.height)
        return false;
    const uint32_t p = front.pix(fy, fx);
    return p != empty_pixel &&
           (((p >> 16) & 0xFF) > dark_channel || ((p >> 8) & 0xFF) > dark_channel || (p & 0xFF) > dark_channel);
}

void corvin::build_overlay_mask(bitmap_rgb32& target, const rectangle& clip)
{
    const bitmap_rgb32& front =
        cached_layers(front_layers_part, screen_width + 2 * side_columns, front_layers);
    const std::size_t pixels = std::size_t(target.width) * std::size_t(target.height);
    if (overlay_mask.size() != pixels) {
        overlay_mask.assign(pixels, 0);
        overlay_saved.assign(pixels, 0);
    }
    const int32_t w = target.width;
    const rectangle r = within_picture(clip, target);
    rows_of(tiles.workers(), r, [&](int32_t y) {
        const uint32_t* row = target.row(y);
        for (int32_t x = r.min_x; x <= r.max_x; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(w) + std::size_t(x);
            overlay_mask[i] = front_layer_shows(front, x, y) ? 1 : 0;
            overlay_saved[i] = row[x];
        }
    });
}

void corvin::apply_overlay_stencil(bitmap_rgb32& target, const rectangle& clip)
{
    const std::size_t pixels = std::size_t(target.width) * std::size_t(target.height);
    if (overlay_mask.size() != pixels)
        return;
    const int32_t w = target.width;
    const rectangle r = within_picture(clip, target);
    rows_of(tiles.workers(), r, [&](int32_t y) {
        uint32_t* row = target.row(y);
        for (int32_t x = r.min_x; x <= r.max_x; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(w) + std::size_t(x);
            if (overlay_mask[i])
                row[x] = overlay_saved[i];
        }
    });
}

void corvin::add_overlay_parts(const rectangle& clip)
{
    const rectangle region{std::max(clip.min_x, overlay_rect.min_x), std::min(clip.max_x, overlay_rect.max_x),
                           std::max(clip.min_y, overlay_rect.min_y), std::min(clip.max_y, overlay_rect.max_y)};
    const rectangle r = within_picture(region, overlay_picture);
    if (r.min_x <= r.max_x && r.min_y <= r.max_y) {
        const bitmap_rgb32& front =
            cached_layers(front_layers_part, screen_width + 2 * side_columns, front_layers);
        rows_of(tiles.workers(), r, [&](int32_t y) {
            uint32_t* row = overlay_picture.row(y);
            for (int32_t x = r.min_x; x <= r.max_x; ++x) {
                if (front_layer_shows(front, x, y))
                    row[x] = empty_pixel;
            }
        });
    }
    ++overlay_version;
    add_picture_part(slot_overlay, overlay_picture, overlay_version, float(overlay_picture.width),
                     float(overlay_picture.height));
}

void corvin::walk_overlay_parts(const rectangle& clip)
{
    overlay_parts_walk = true;
    overlay_rect = {0, -1, 0, -1};
    walk_display_list(overlay_picture, clip, walk_overlay);
    overlay_parts_walk = false;
    if (overlay_deferred && composer)
        composer->fallback = true;
    if (composer && !composer->fallback)
        add_overlay_parts(clip);
}
