/*
 * Keeps the list of parts that make up a picture, and can compose that list on the CPU.
 * parts_begin clears the screen bitmap and lays down the backdrop, the add functions append
 * entries from bottom to top, and parts_end works out which areas of the bitmap changed.
 * row_extents links one frame to the next: parts_end records what each row holds, and the next
 * parts_begin clears just that. parts_begin and parts_end need a composer to be set.
 */
#include "core/board/corvin.h"
#include "core/workers/row_pool.h"

#include <algorithm>
#include <cmath>

// The parts of a picture for the host's composer: the collector, the
// screen bitmap's clearing and dirty rectangles, and the CPU's reference
// composition of the parts.

namespace {

constexpr uint32_t empty_pixel = 0xFF000000;
constexpr uint32_t colour_bits = 0x00FFFFFF;
// The screen bitmap's row extents are measured in bands of this many rows.
constexpr int32_t band_rows = 32;
// A merge of two dirty rectangles may waste this many pixels.
constexpr int64_t merge_slack = 80000;
constexpr int rows_grain = 4;

int64_t area(const corvin::dirty_rect& r) { return int64_t(r.x1 - r.x0) * int64_t(r.y1 - r.y0); }

// One channel of `source` over `result`, seen through by t / 255.
uint32_t mix_channel(uint32_t source, uint32_t result, uint32_t t)
{
    // Weights are scaled by 255 twice, and 32512 rounds the division. Source 200 over result 100
    // with t = 51 gives 180; t = 0 gives the source and t = 255 the result.
    return ((255 - t) * 255 * source + t * 255 * result + 32512) / 65025;
}

// First and one past the last column of a row that are not empty; scans
// eight pixels at a time from both ends.
std::array<int16_t, 2> drawn_extent(const uint32_t* row, int32_t width)
{
    // Gathers the differences without an early exit; a single differing pixel makes the result
    // nonzero.
    auto empty8 = [row](int32_t x) {
        uint32_t diff = 0;
        for (int32_t i = 0; i < 8; ++i)
            diff |= row[x + i] ^ empty_pixel;
        return diff == 0;
    };
    int32_t first = 0;
    while (first + 8 <= width && empty8(first))
        first += 8;
    while (first < width && row[first] == empty_pixel)
        ++first;
    // A row without drawn pixels gives an empty range. Past this point row[first] is drawn, so the
    // scan from the right needs no bound of its own.
    if (first == width)
        return {0, 0};
    int32_t end = width;
    while (end - 8 >= first && empty8(end - 8))
        end -= 8;
    while (row[end - 1] == empty_pixel)
        --end;
    return {int16_t(first), int16_t(end)};
}

}  // namespace

void corvin::gpu_parts::reset()
{
    slots = {};
    entries.clear();
    full = false;
    target = -1;
    dirty.clear();
    collecting = false;
    smoothing_slot = -1;
    smoothing_taken = false;
    smooth_requested = false;
    fallback = false;
}

void corvin::parts_begin(bitmap_rgb32& target)
{
    overlay_deferred = false;
    gpu_parts& parts = *composer;
    parts.entries.clear();
    parts.dirty.clear();
    parts.collecting = true;

    const int32_t w = target.width;
    const int32_t h = target.height;
    // The extents can be relied on only if they describe a bitmap of this height; one that reaches
    // past the present width would make the partial clear write beyond its row.
    const bool whole = parts_full_clear || parts_height != h || row_extents.size() != std::size_t(h) ||
                       std::any_of(row_extents.begin(), row_extents.end(), [w](const auto& e) { return e[1] > w; });
    if (whole) {
        std::fill(target.pixels.begin(), target.pixels.end(), empty_pixel);
        row_extents.assign(std::size_t(h), {0, int16_t(w)});
        parts.full = true;
    } else {
        // Only what the last frame drew needs clearing.
        tiles.workers().run(
            h,
            [&](int first, int end) {
                for (int32_t y = first; y < end; ++y) {
                    const auto& e = row_extents[std::size_t(y)];
                    std::fill(target.row(y) + e[0], target.row(y) + e[1], empty_pixel);
                }
            },
            rows_grain);
        parts.full = false;
    }
    parts_height = h;
    // An empty range until something is drawn; edge_smooth returns early on it, and parts_end
    // scans no row.
    drawn_row_min = 0x40000000;
    drawn_row_max = -1;

    // The generation stays 0 here, since changes to the screen bitmap are reported through full
    // and dirty.
    parts.slots[slot_screen] = {target.pixels.data(), w, h, w, 0};
    // Has to be the first entry, as later ones are painted over it.
    add_solid_part(palette_rgb[0], 0.0f, 0.0f, float(w), float(h));
}

void corvin::parts_end(bitmap_rgb32& target)
{
    gpu_parts& parts = *composer;
    const int32_t w = target.width;
    const int32_t h = target.height;
    if (row_extents.size() != std::size_t(h))
        row_extents.assign(std::size_t(h), {0, int16_t(w)});

    const int32_t bands = (h + band_rows - 1) / band_rows;
    std::vector<dirty_rect> band_rects(std::size_t(std::max(bands, 0)));
    const int32_t lo = drawn_row_min;
    const int32_t hi = drawn_row_max;
    tiles.workers().run(bands, [&](int first, int end) {
        for (int32_t b = first; b < end; ++b) {
            const int32_t y0 = b * band_rows;
            const int32_t y1 = std::min(y0 + band_rows, h);
            int32_t x0 = w;
            int32_t x1 = 0;
            for (int32_t y = y0; y < y1; ++y) {
                auto& extent = row_extents[std::size_t(y)];
                // Rows outside the drawn range are taken as empty without reading them.
                const std::array<int16_t, 2> now =
                    y >= lo && y <= hi ? drawn_extent(target.row(y), w) : std::array<int16_t, 2>{0, 0};
                // The old extent counts as well as the new one: pixels drawn last frame and
                // cleared since have changed too.
                for (const auto& e : {extent, now}) {
                    if (e[0] < e[1]) {
                        x0 = std::min<int32_t>(x0, e[0]);
                        x1 = std::max<int32_t>(x1, e[1]);
                    }
                }
                extent = now;
            }
            // Each band writes its own element and its own rows' extents, so the workers need no
            // lock.
            band_rects[std::size_t(b)] = x0 < x1 ? dirty_rect{x0, y0, x1, y1} : dirty_rect{};
        }
    });

    if (!parts.full) {
        for (const dirty_rect& band : band_rects) {
            if (band.x0 >= band.x1)
                continue;
            if (!parts.dirty.empty()) {
                dirty_rect& last = parts.dirty.back();
                const dirty_rect both{std::min(last.x0, band.x0), last.y0, std::max(last.x1, band.x1), band.y1};
                // Merges when the joint rectangle covers at most 80000 pixels more than the two
                // apart. Two 100-wide bands of 32 rows at opposite ends of 1000 columns need 64000
                // against 86400 and merge; across 2000 columns it would be 128000, and they stay
                // separate.
                if ((area(last) + merge_slack) + (area(band) + merge_slack) >= area(both) + merge_slack) {
                    last = both;
                    continue;
                }
            }
            parts.dirty.push_back(band);
        }
    }
    parts_full_clear = false;
    parts.collecting = false;
}

void corvin::add_picture_part(int slot, const bitmap_rgb32& picture, uint64_t generation, float w, float h)
{
    if (!composer)
        return;
    // Stores a pointer into the picture, so resizing or freeing the bitmap afterwards leaves the
    // slot dangling.
    composer->slots[std::size_t(slot)] = {picture.pixels.data(), picture.width, picture.height, picture.width,
                                          generation};
    gpu_part p;
    p.picture = slot;
    p.src_w = float(picture.width);
    p.src_h = float(picture.height);
    p.dst_w = w;
    p.dst_h = h;
    composer->entries.push_back(p);
}

void corvin::add_solid_part(uint32_t colour, float x, float y, float w, float h)
{
    if (!composer)
        return;
    gpu_part p;
    p.colour = colour;
    p.dst_x = x;
    p.dst_y = y;
    p.dst_w = w;
    p.dst_h = h;
    composer->entries.push_back(p);
}

// Paints the entries covering one output pixel in list order and returns the colour without its
// top byte. Painting stops before the first entry that shows stop_slot, which gives the colour
// beneath that picture; a negative stop_slot paints them all.
uint32_t corvin::compose_pixel(const gpu_parts& parts, int32_t x, int32_t y, int stop_slot)
{
    uint32_t result = 0;
    const float fx = float(x);
    const float fy = float(y);
    for (const gpu_part& p : parts.entries) {
        if (stop_slot >= 0 && p.picture == stop_slot)
            break;
        if (x < p.clip_x0 || x >= p.clip_x1 || fx < p.dst_x || fx >= p.dst_x + p.dst_w || fy < p.dst_y ||
            fy >= p.dst_y + p.dst_h)
            continue;
        if (p.picture < 0) {
            result = p.colour & colour_bits;
            continue;
        }
        const part_picture& s = parts.slots[std::size_t(p.picture)];
        // Nearest source pixel, taken at the output pixel's centre: in a 496-wide picture drawn
        // 992 wide, column 3 gives 3.5 / 2 = 1.75 and reads column 1.
        const float c = std::floor((fx + 0.5f - p.dst_x) * p.src_w / p.dst_w + p.src_x);
        const float r = std::floor((fy + 0.5f - p.dst_y) * p.src_h / p.dst_h + p.src_y);
        // Written as negated comparisons so that a not-a-number coordinate is skipped too.
        if (!s.pixels || !(c >= 0.0f) || !(r >= 0.0f) || c >= float(s.width) || r >= float(s.height))
            continue;
        const uint32_t v = s.pixels[std::size_t(r) * std::size_t(s.stride) + std::size_t(c)];
        // The top byte is transparency, not opacity: 0 replaces the colour below, 255 leaves it,
        // and values between mix the two.
        const uint32_t t = v >> 24;
        if (v == empty_pixel || t == 255)
            continue;
        if (t == 0) {
            result = v;
            continue;
        }
        uint32_t mixed = 0;
        for (int shift = 0; shift <= 16; shift += 8)
            mixed |= mix_channel((v >> shift) & 0xFF, (result >> shift) & 0xFF, t) << shift;
        result = mixed;
    }
    return result & colour_bits;
}

void corvin::compose_cpu(const gpu_parts& parts, int32_t width, int32_t height, std::vector<uint32_t>& out)
{
    // Negative sizes count as zero and give an empty result.
    out.resize(std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0)));
    row_pool::shared().run(
        height,
        [&](int first, int end) {
            for (int32_t y = first; y < end; ++y) {
                uint32_t* row = out.data() + std::size_t(y) * std::size_t(width);
                for (int32_t x = 0; x < width; ++x)
                    row[x] = compose_pixel(parts, x, y, -1);
            }
        },
        rows_grain);
}

uint32_t corvin::part_at(int32_t x, int32_t y)
{
    // Drawing directly, the picture beneath the 3D starts as the backdrop.
    if (!composer)
        return palette_rgb[0] & colour_bits;
    // If the screen bitmap has no entry yet, this composes everything added so far.
    return compose_pixel(*composer, x, y, slot_screen);
}
