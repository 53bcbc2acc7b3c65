#include "core/board/corvin.h"
#include "core/video/layer_mix.h"

#include <algorithm>
#include <cstdlib>

// The 3D steps of composition that are not built yet: the GPU back end and
// its start-up comparison (the batches the walk leaves for it are not
// gathered yet), the picture composer's parts, edge smoothing, the side
// picture, the stage backgrounds and the picture drawn at the end of a
// frame. The 3D subsystem replaces this file (and the declarations of its
// section in corvin.h) step by step.
//
// A painter may be installed in `stand_in_3d` for the composition tests: it
// is called where the 3D draws (after the main walk without the GPU, by the
// GPU draw, after the overlay walk). The composer records its parts in
// order, and `part_at` answers with what lies under the 3D, so that
// everything around the 3D (layer order, translucency, sides, overlays,
// pending jobs) works and can be checked.

namespace {

constexpr uint32_t T = corvin::layer_transparent;
constexpr uint32_t not_3d_mark = 0x40000000;
constexpr uint32_t colour_bits = 0x00FFFFFF;

// Nearest-neighbour read of a picture stretched over a target.
uint32_t stretched_pixel(const bitmap_rgb32& picture, int32_t x, int32_t y, int32_t width, int32_t height)
{
    const int32_t px = int32_t(int64_t(x) * picture.width / width);
    const int32_t py = int32_t(int64_t(y) * picture.height / height);
    return picture.pix(py, px);
}

}  // namespace

void corvin::note_3d_call(const char* what)
{
    if (!stand_in_3d.record_calls)
        return;
    std::lock_guard lock(stand_in_3d.calls_mutex);
    stand_in_3d.calls.emplace_back(what);
}

void corvin::paint_3d(bitmap_rgb32& target, const rectangle& clip, int mode)
{
    if (!stand_in_3d.paint)
        return;
    // What lies under the 3D, for the translucency resolve.
    if (mode == walk_main)
        stand_in_3d.under = target;
    stand_in_3d.paint(target, clip, mode);
}

bool corvin::gpu3d_usable() { return stand_in_3d.gpu; }

void corvin::stamp_3d_frame() { note_3d_call("stamp_3d_frame"); }

void corvin::draw_3d_gpu(bitmap_rgb32& target)
{
    note_3d_call("draw_3d_gpu");
    paint_3d(target, {0, target.width - 1, 0, target.height - 1}, walk_main);
    picture_drawn[1] = true;
}

void corvin::reset_gpu3d_frame_stats() { note_3d_call("reset_gpu3d_frame_stats"); }

void corvin::gather_gpu_batch() {}

void corvin::parts_begin(bitmap_rgb32&)
{
    note_3d_call("parts_begin");
    overlay_deferred = false;
    composer->parts.clear();
    composer->collecting = true;
}

void corvin::parts_end(bitmap_rgb32&)
{
    note_3d_call("parts_end");
    composer->collecting = false;
}

void corvin::add_part(const picture_part& part)
{
    if (composer)
        composer->parts.push_back(part);
}

void corvin::add_layer_part(int layer, uint32_t flags, const bitmap_rgb32& picture, bool stretch, float ox, float oy)
{
    add_part({part_layer, layer, flags, &picture, stretch, ox, oy, true, {0, picture.width - 1, 0, picture.height - 1}});
}

const bitmap_rgb32& corvin::cached_layers(composed_layers& cache, uint32_t key, int32_t width,
                                          std::initializer_list<int> layers)
{
    uint64_t hash = (uint64_t(key) << 32 | uint32_t(width)) * 0x100000001b3ull;
    std::vector<const layer_record*> records;
    for (int layer : layers) {
        const layer_record& r = render_layer(layer, 0);
        records.push_back(&r);
        hash = (hash ^ r.version ^ (uint64_t(uint32_t(layer)) << 56)) * 0x100000001b3ull;
    }
    if (cache.valid && cache.hash == hash && cache.picture.width == width)
        return cache.picture;

    cache.picture.resize(width, screen_height, T);
    for (const layer_record* r : records) {
        const bitmap_rgb32& pic = r->picture;
        const int32_t w = std::min(width, pic.width);
        for (int32_t y = 0; y < std::min(screen_height, pic.height); ++y) {
            const bool edges = !r->sides_filled && r->edge_rows[y];
            uint32_t* to = cache.picture.row(y);
            for (int32_t x = 0; x < w; ++x) {
                const bool in_side = x < side_columns || x >= side_columns + screen_width;
                const uint32_t p = edges && in_side ? layer_edge_pixel(pic, y, x) : pic.pix(y, x);
                if (p != T)
                    to[x] = mix_layer_pixel(p, to[x]);
            }
        }
    }
    cache.hash = hash;
    cache.valid = true;
    return cache.picture;
}

uint32_t corvin::part_at(int32_t x, int32_t y)
{
    if (composer) {
        // The parts below the 3D level, top-most first.
        const std::vector<picture_part>& parts = composer->parts;
        const auto level = std::find_if(parts.begin(), parts.end(), [](const picture_part& p) { return p.kind == part_3d; });
        for (auto it = std::make_reverse_iterator(level); it != parts.rend(); ++it) {
            if (!it->picture)
                continue;
            const int32_t px = it->native ? x / scale : x;
            const int32_t py = it->native ? y / scale : y;
            if (px < 0 || py < 0 || px >= it->picture->width || py >= it->picture->height)
                continue;
            const uint32_t p = it->picture->pix(py, px);
            if (p != T)
                return p & colour_bits;
        }
        return palette_rgb[0] & colour_bits;
    }
    const bitmap_rgb32& under = stand_in_3d.under;
    if (x >= 0 && y >= 0 && x < under.width && y < under.height)
        return under.pix(y, x) & colour_bits;
    return palette_rgb[0] & colour_bits;
}

void corvin::edge_smooth(bitmap_rgb32& target, bool)
{
    note_3d_call("edge_smooth");
    // No smoothing yet; the not-3D marks must not outlive the pass.
    for (uint32_t& p : target.pixels) {
        if (p != T)
            p &= ~not_3d_mark;
    }
}

void corvin::draw_screen_sides(bitmap_rgb32& target)
{
    note_3d_call("draw_screen_sides");
    if (!side_picture || side_columns <= 0 || side_picture->picture.width <= 0 || side_picture->picture.height <= 0)
        return;
    // The stored picture covers the whole screen; only its sides show.
    const int32_t left_end = std::min(scale * side_columns, target.width);
    const int32_t right_start = std::min(scale * (screen_width + side_columns), target.width);
    for (int32_t y = 0; y < target.height; ++y) {
        uint32_t* row = target.row(y);
        for (int32_t x = 0; x < left_end; ++x)
            row[x] = stretched_pixel(side_picture->picture, x, y, target.width, target.height);
        for (int32_t x = right_start; x < target.width; ++x)
            row[x] = stretched_pixel(side_picture->picture, x, y, target.width, target.height);
    }
}

void corvin::load_sky_arts() { note_3d_call("load_sky_arts"); }

void corvin::pick_sky_art() { note_3d_call("pick_sky_art"); }

void corvin::draw_sky(bitmap_rgb32& target, float, float)
{
    note_3d_call("draw_sky");
    if (!picked_sky || picked_sky->width <= 0 || picked_sky->height <= 0)
        return;
    for (int32_t y = 0; y < target.height; ++y) {
        uint32_t* row = target.row(y);
        for (int32_t x = 0; x < target.width; ++x)
            row[x] = stretched_pixel(*picked_sky, x, y, target.width, target.height);
    }
}

void corvin::draw_at_frame_end() {}

// A new screen size draws the next frames on the GPU and the CPU both, to
// compare them, unless the comparison is switched off.
void corvin::reset_gpu3d_checks()
{
    static const bool no_verify = std::getenv("CV_G3_NO_VERIFY") != nullptr;
    gpu3d_checks = no_verify ? 0 : 3;
}

int32_t corvin::match_sky_art() { return -1; }
