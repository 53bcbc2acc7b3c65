/*
 * Prepares the pictures for the composer's slots and appends the entries that place them in the
 * output. add_layer_part sends a layer directly, through a padded copy or through stretched, while
 * add_sky_parts cuts the sky into runs of rows; both do nothing without a composer. cached_layers
 * supplies a merged picture to callers elsewhere. Slots hold pointers to pixels, not copies, so
 * the source bitmaps must stay alive and in place while the parts are in use.
 */
#include "core/board/corvin.h"
#include "core/render3d/skies/word_hash.h"
#include "core/workers/row_pool.h"
#include "core/video/layer_mix.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The pictures that picture parts show: tile layers as they are, scrolled
// by a fraction of a board pixel through a padded copy, or stretched to the
// wide picture; the sky picture; and the cached picture of several layers
// composed over each other. Each carries a generation that changes only
// with its contents, so the host re-uploads a texture only when needed.

namespace {

using render3d::hash_prime;
using render3d::hash_start;
using render3d::hash_word;

constexpr uint32_t empty_pixel = 0xFF000000;
// The padded work picture: the 496 x 384 arcade area with a margin of 32
// repeated edge pixels on every side.
constexpr int32_t margin = 32;
constexpr int32_t padded_width = 496 + 2 * margin;
constexpr int32_t padded_height = 384 + 2 * margin;

// Compares the number of pixels and their values but not the shape, which is why cached_layers
// checks width and height itself.
bool same_pixels(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(uint32_t)) == 0;
}

}  // namespace

void corvin::add_layer_part(int layer, uint32_t flags, const bitmap_rgb32& picture, bool stretch, float ox, float oy)
{
    (void)flags;
    if (!composer)
        return;
    // Two sets of copies and counters exist: layer 4 uses the second, any other layer the first.
    const int k = layer == 4 ? 1 : 0;
    const float s = float(scale);
    const float out_w = s * float(screen_width + 2 * side_columns);
    const float out_h = s * float(screen_height);

    // The layer's generation advances only when its pixels changed.
    if (!same_pixels(layer_part_copy[std::size_t(k)], picture.pixels)) {
        layer_part_copy[std::size_t(k)] = picture.pixels;
        ++layer_part_generation[std::size_t(k)];
    }
    const uint64_t layer_gen = layer_part_generation[std::size_t(k)];

    if (ox == 0.0f && oy == 0.0f) {
        const int slot = slot_layer + k;
        if (!stretch) {
            add_picture_part(slot, picture, layer_gen, out_w, out_h);
            return;
        }
        // The layer's generation serves as the content key, so the wide copy is rebuilt when the
        // pixels change. The part then carries the copy's own generation, which also moves when
        // the width does.
        const bitmap_rgb32& wide = stretched(slot, picture, screen_height, 0, 0.0f, false, layer_gen);
        add_picture_part(slot, wide, stretched_copies[std::size_t(slot)].generation, out_w, out_h);
        return;
    }

    // Sub-pixel scrolling: the layer moves by a fraction of a board pixel,
    // and the margin's repeated edge pixels fill what comes into view.
    const int slot = slot_padded + k;
    bitmap_rgb32& pad = padded_work[std::size_t(k)];
    // The pad depends on the layer's pixels and on where its centre columns begin, so a change of
    // either rebuilds it. The offset plays no part here: scrolling alone moves the part, or
    // resamples it when stretched, and leaves the pad untouched.
    if (pad.width != padded_width || padded_source[std::size_t(k)] != layer_gen ||
        padded_side[std::size_t(k)] != side_columns) {
        pad.resize(padded_width, padded_height);
        for (int32_t y = 0; y < padded_height; ++y) {
            const int32_t sy = std::clamp(y - margin, 0, screen_height - 1);
            // Only the centre columns are copied; the side columns of a wide picture are skipped.
            const uint32_t* from = picture.row(sy) + side_columns;
            uint32_t* to = pad.row(y);
            std::fill(to, to + margin, from[0]);
            std::copy(from, from + screen_width, to + margin);
            std::fill(to + margin + screen_width, to + padded_width, from[screen_width - 1]);
        }
        padded_source[std::size_t(k)] = layer_gen;
        padded_side[std::size_t(k)] = side_columns;
        ++padded_generation[std::size_t(k)];
    }
    // Snaps to whole output pixels, with 0.001 to absorb float error just below a whole number. At
    // scale 4 an offset of 0.25 gives -1 - 128 = -129, so the first real row, 32 rows into the
    // pad, lands at -1.
    const float dst_y = -std::floor(oy * s + 0.001f) - float(margin) * s;
    gpu_part p;
    p.picture = slot;
    if (stretch) {
        // The horizontal offset goes into the choice of source columns, so just the vertical one
        // is left for the part's position.
        const bitmap_rgb32& wide = stretched(slot, pad, padded_height, 0, ox, true, padded_generation[std::size_t(k)]);
        composer->slots[std::size_t(slot)] = {wide.pixels.data(), wide.width, wide.height, wide.width,
                                              stretched_copies[std::size_t(slot)].generation};
        p.src_w = float(wide.width);
        p.src_h = float(wide.height);
        p.dst_y = dst_y;
        p.dst_w = out_w;
        p.dst_h = float(padded_height) * s;
    } else {
        composer->slots[std::size_t(slot)] = {pad.pixels.data(), pad.width, pad.height, pad.width,
                                              padded_generation[std::size_t(k)]};
        p.src_w = float(padded_width);
        p.src_h = float(padded_height);
        // Rounds up where the vertical offset rounds down: at scale 4 an offset of 0.3 moves the
        // picture 2 output pixels to the left, but only 1 up.
        p.dst_x = s * float(side_columns) - std::ceil(ox * s - 0.001f) - float(margin) * s;
        p.dst_y = dst_y;
        p.dst_w = float(padded_width) * s;
        p.dst_h = float(padded_height) * s;
        // Keeps the margin's repeated pixels out of the side columns.
        p.clip_x0 = scale * side_columns;
        p.clip_x1 = scale * (side_columns + screen_width);
    }
    composer->entries.push_back(p);
}

// Widens the centre columns of a picture to the full output width and keeps one result per slot.
// The pixels themselves are not compared, so the caller must pass a key that changes whenever they
// do. The returned reference shows the slot's latest result, and a later call for the same slot
// overwrites it.
const bitmap_rgb32& corvin::stretched(int slot, const bitmap_rgb32& picture, int32_t rows, int32_t first_row,
                                      float offset, bool padded, uint64_t key)
{
    stretched_copy& copy = stretched_copies[std::size_t(slot)];
    const int32_t width = scale * (screen_width + 2 * side_columns);
    uint32_t offset_bits;
    std::memcpy(&offset_bits, &offset, sizeof offset_bits);
    uint64_t h = hash_word(hash_start, uint64_t(uint32_t(width)));
    h = hash_word(h, key);
    h = hash_word(h, padded ? 1 : 0);
    h = hash_word(h, offset_bits);
    h = hash_word(h, uint64_t(uint32_t(first_row)) << 32 | uint32_t(rows));
    if (copy.key == h && copy.picture.width == width && copy.picture.height == rows)
        return copy.picture;
    copy.key = h;
    ++copy.generation;
    copy.picture.resize(width, rows);
    std::vector<int32_t> source_column(static_cast<std::size_t>(width));
    for (int32_t j = 0; j < width; ++j) {
        // Samples at the centre of each output pixel. For a width of 992, columns 0 and 1 fall at
        // 0.25 and 0.75 and both read source column 0, while column 2 falls at 1.25 and reads 1.
        const double at = (double(j) + 0.5) * 496.0 / double(width);
        source_column[std::size_t(j)] = padded ? std::clamp(int32_t(std::floor(double(offset) + at)) + margin, margin,
                                                      margin + screen_width - 1)
                                         : int32_t(at) + side_columns;
    }
    tiles.workers().run(
        rows,
        [&](int r0, int r1) {
            for (int32_t r = r0; r < r1; ++r) {
                // Rows beyond the picture's end repeat its last row.
                const uint32_t* from = picture.row(std::min(first_row + r, picture.height - 1));
                uint32_t* to = copy.picture.row(r);
                for (int32_t j = 0; j < width; ++j)
                    to[j] = from[source_column[std::size_t(j)]];
            }
        },
        4);
    return copy.picture;
}

// Composes the layers in list order, each over those before it. The hash covers their versions but
// not their numbers, so a cache must stay with one list of layers.
const bitmap_rgb32& corvin::cached_layers(composed_layers& cache, int32_t width, std::initializer_list<int> layers)
{
    std::array<const layer_record*, layer_count> records{};
    std::size_t count = 0;
    uint64_t h = (uint64_t(int64_t(side_columns)) ^ hash_start) * hash_prime;
    h = hash_word(h, wide_mode);
    for (int layer : layers) {
        const layer_record& r = render_layer(layer, 0);
        records[count++] = &r;
        h = hash_word(h, r.version);
    }
    if (cache.key == h && cache.picture.width == width && cache.picture.height == screen_height)
        return cache.picture;
    // Stored before the pixels are compared: if new versions lead to the same picture, the next
    // call returns early and the generation stays put.
    cache.key = h;

    // Drawn into a picture of this thread's own: the layer job may build
    // one picture while this thread builds another.
    thread_local bitmap_rgb32 work;
    work.resize(width, screen_height, empty_pixel);
    for (std::size_t i = 0; i < count; ++i) {
        const layer_record& r = *records[i];
        const bitmap_rgb32& pic = r.picture;
        const int32_t w = std::min(width, pic.width);
        for (int32_t y = 0; y < std::min(screen_height, pic.height); ++y) {
            // On flagged rows of a layer that does not fill its sides, the side columns come from
            // layer_edge_pixel instead of the picture.
            const bool edges = !r.sides_filled && r.edge_rows[std::size_t(y)];
            uint32_t* to = work.row(y);
            for (int32_t x = 0; x < w; ++x) {
                const bool in_side = x < side_columns || x >= side_columns + screen_width;
                const uint32_t p = edges && in_side ? layer_edge_pixel(pic, y, x) : pic.pix(y, x);
                if (p != empty_pixel)
                    to[x] = mix_layer_pixel(p, to[x]);
            }
        }
    }
    if (work.width == cache.picture.width && work.height == cache.picture.height &&
        same_pixels(work.pixels, cache.picture.pixels))
        return cache.picture;
    std::swap(work, cache.picture);
    ++cache.generation;
    return cache.picture;
}

void corvin::add_sky_parts(int32_t source_x, int32_t first_row, int32_t first_output_row)
{
    if (!composer || !sky_current)
        return;
    const int32_t s = scale;
    const int32_t pw = 2048 * s;
    const int32_t ph = int32_t(sky_pixels.size() / std::size_t(pw));
    composer->slots[slot_sky] = {sky_pixels.data(), pw, ph, pw, sky_shown_version};
    const int32_t out_w = s * (screen_width + 2 * side_columns);
    const int32_t out_rows = screen_height * s;
    // Sorts an output row into 0 for no sky, 1 for a row inside the sky picture, 2 above it and 3
    // below it. The mask is read at one column only, 248 into the centre area.
    auto row_class = [&](int32_t i) {
        const int32_t board_row = std::clamp((first_output_row + i) / s, 0, screen_height - 1);
        if (sky_mask(board_row, side_columns + 248) == -1)
            return 0;
        const int32_t r = first_row + i;
        return r < 0 ? 2 : r >= ph ? 3 : 1;
    };
    int32_t start = 0;
    while (start < out_rows) {
        const int cls = row_class(start);
        // Joins neighbouring rows of the same class, so that a run needs one solid part or a few
        // picture parts instead of one per row.
        int32_t end = start + 1;
        while (end < out_rows && row_class(end) == cls)
            ++end;
        const float y = float(start);
        const float n = float(end - start);
        if (cls == 1) {
            int32_t x = 0;
            // Brings any source column, negative ones included, into the picture: with a width of
            // 2048, -100 becomes 1948. The first piece is then at most 100 wide, and the next
            // starts again at column 0.
            int32_t sx = ((source_x % pw) + pw) % pw;
            while (x < out_w) {
                const int32_t piece = std::min(pw - sx, out_w - x);
                gpu_part p;
                p.picture = slot_sky;
                p.src_x = float(sx);
                p.src_y = float(first_row + start);
                p.src_w = float(piece);
                p.src_h = n;
                p.dst_x = float(x);
                p.dst_y = y;
                p.dst_w = float(piece);
                p.dst_h = n;
                composer->entries.push_back(p);
                x += piece;
                sx = 0;
            }
        } else if (cls != 0) {
            add_solid_part(cls == 2 ? sky_colour_above : sky_colour_below, 0.0f, y, float(out_w), n);
        }
        start = end;
    }
}
