/*
 * Softens stepped edges in a bitmap in place, using the worker pool. edge_smooth splits the rows
 * into bands, marks the pixels that differ from a direct neighbour, gets a strength from
 * pull_weight and a blended colour from pull, and stores the results in one list per band. With
 * parts set it works only around the rows drawn this frame, and the top byte of untouched pixels
 * survives; otherwise the top byte is stripped at the end.
 */
#include "core/board/corvin.h"
#include "core/workers/row_pool.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// Edge smoothing: each pixel that differs from a neighbour is pulled toward
// the neighbour across the edge, by up to 96/256, as far as the local
// contrast in luma calls for. The pass reads the picture as it was before
// it: bands collect their new colours in lists that are written at the end.

namespace {

constexpr uint32_t empty_pixel = 0xFF000000;
constexpr uint32_t keep_mark = 0x40000000;  // a final-picture pixel the pass leaves alone
constexpr uint32_t colour_bits = 0x00FFFFFF;
// In luma units, where one grey level counts 256: a step of 31 levels (7936) is left alone, one of
// 32 (8192) is smoothed.
constexpr int32_t flat_contrast = 8191;
constexpr int32_t strongest = 96;
constexpr int band_count = 64;

// The weights add up to 256, so the result runs from 0 to 65280 and keeps the fraction that a
// shift by 8 would drop.
int32_t luma(uint32_t c) { return 77 * int32_t((c >> 16) & 0xFF) + 150 * int32_t((c >> 8) & 0xFF) + 29 * int32_t(c & 0xFF); }

// 0 when the pixel is left as it is.
int32_t pull_weight(int32_t lc, int32_t lu, int32_t ld, int32_t ll, int32_t lr)
{
    const int32_t lo = std::min({lc, lu, ld, ll, lr});
    const int32_t hi = std::max({lc, lu, ld, ll, lr});
    if (hi - lo <= flat_contrast)
        return 0;
    // How far the centre stands off from the mean of its neighbours, as a share of the local
    // range: 0 on an even slope, 1 for a lone dot. The flat test above also keeps the divisor from
    // being zero.
    float a = std::fabs(float(lu + ld + ll + lr) / 4.0f - float(lc)) / float(hi - lo);
    if (a >= 1.0f)
        return strongest;
    // A smooth step, squared and scaled to 96, holds back weak cases: 0.5 stays 0.5 here, becomes
    // 0.25 squared and gives a weight of 24.
    a = a * a * (3.0f - 2.0f * a);
    return int32_t(std::lround(a * a * 0.75f * 0.5f * 256.0f));
}

uint32_t pull(uint32_t c, uint32_t partner, int32_t weight)
{
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int32_t from = int32_t((c >> shift) & 0xFF);
        const int32_t to = int32_t((partner >> shift) & 0xFF);
        // The 128 rounds to nearest. Going from 0 to 255 at weight 96 gives 96; the result cannot
        // leave the span between both channels.
        out |= uint32_t(from + ((weight * (to - from) + 128) >> 8)) << shift;
    }
    return out;
}

}  // namespace

void corvin::edge_smooth(bitmap_rgb32& target, bool parts)
{
    for (auto& list : edge_lists)
        list.clear();
    const int32_t w = target.width;
    const int32_t h = target.height;
    int32_t first = 0;
    int32_t last = h - 1;
    if (parts) {
        if (drawn_row_max < drawn_row_min)
            return;
        // One row more on each side, because a pixel next to a drawn row has a drawn neighbour
        // too.
        first = std::max(drawn_row_min - 1, 0);
        last = std::min(drawn_row_max + 1, h - 1);
    }
    const bool fill_empty = parts && composer;
    if (last >= first && w >= 3) {
        // Rounded up so that 64 bands cover all rows: 385 rows give 7 per band, and the bands
        // after the 55th stay empty.
        const int32_t per_band = (last - first + band_count) / band_count;
        tiles.workers().run(
            band_count,
            [&](int band_first, int band_end) {
                thread_local std::vector<uint8_t> mask;
                mask.assign(std::size_t(w) + 8, 0);
                for (int band = band_first; band < band_end; ++band) {
                    std::vector<std::pair<int32_t, uint32_t>>& out = edge_lists[std::size_t(band)];
                    // The picture's outermost rows are left out, since they lack a neighbour above
                    // or below.
                    const int32_t y0 = std::max(first + band * per_band, 1);
                    const int32_t y1 = std::min({first + (band + 1) * per_band, last + 1, h - 1});
                    for (int32_t y = y0; y < y1; ++y) {
                        const uint32_t* row = target.row(y);
                        const uint32_t* up = target.row(y - 1);
                        const uint32_t* down = target.row(y + 1);
                        for (int32_t x = 1; x < w - 1; ++x) {
                            const uint32_t c = row[x];
                            mask[std::size_t(x)] =
                                uint8_t(c != row[x - 1] || c != row[x + 1] || c != up[x] || c != down[x]);
                        }
                        for (int32_t x = 1; x < w - 1; ++x) {
                            uint64_t eight;
                            // Skips eight unmarked pixels at once; the loop's own step adds the
                            // eighth.
                            if (x + 8 <= w - 1) {
                                std::copy_n(mask.data() + x, 8, reinterpret_cast<uint8_t*>(&eight));
                                if (eight == 0) {
                                    x += 7;
                                    continue;
                                }
                            }
                            if (!mask[std::size_t(x)])
                                continue;
                            std::array<uint32_t, 5> p{row[x], up[x], down[x], row[x - 1], row[x + 1]};
                            if (parts) {
                                if (std::all_of(p.begin(), p.end(), [](uint32_t v) { return v == empty_pixel; }))
                                    continue;
                                if (fill_empty) {
                                    static constexpr int dx[5]{0, 0, 0, -1, 1};
                                    static constexpr int dy[5]{0, -1, 1, 0, 0};
                                    // Empty pixels take the colour of the parts beneath the screen
                                    // bitmap, so an outline is blended with what will be seen
                                    // behind it.
                                    for (int i = 0; i < 5; ++i)
                                        if (p[std::size_t(i)] == empty_pixel)
                                            p[std::size_t(i)] = compose_pixel(*composer, x + dx[i], y + dy[i], slot_screen);
                                }
                            } else if (std::all_of(p.begin(), p.end(), [](uint32_t v) { return (v & keep_mark) != 0; })) {
                                continue;
                            }
                            for (uint32_t& v : p)
                                v &= colour_bits;
                            const int32_t lc = luma(p[0]), lu = luma(p[1]), ld = luma(p[2]), ll = luma(p[3]),
                                          lr = luma(p[4]);
                            const int32_t weight = pull_weight(lc, lu, ld, ll, lr);
                            if (weight == 0)
                                continue;
                            uint32_t partner;
                            // The direction with the stronger bend in luma crosses the edge, and
                            // the neighbour there that differs more is the partner. With only the
                            // right pixel bright, the vertical bend is 0, so the right one is
                            // chosen. A tie between directions goes to the vertical pair.
                            if (std::abs(lu + ld - 2 * lc) < std::abs(ll + lr - 2 * lc))
                                partner = std::abs(ll - lc) < std::abs(lr - lc) ? p[4] : p[3];
                            else
                                partner = std::abs(lu - lc) < std::abs(ld - lc) ? p[2] : p[1];
                            out.emplace_back(y * w + x, pull(p[0], partner, weight));
                        }
                    }
                }
            },
            1, true);
    }
    // Bands share no rows, so no index occurs twice and the order of the lists does not matter.
    for (const auto& list : edge_lists)
        for (const auto& [index, colour] : list)
            target.pixels[std::size_t(index)] = colour;
    // Clears the keep marks. Parts keep their top byte, because compose_pixel reads it as
    // transparency.
    if (!parts) {
        tiles.workers().run(
            h,
            [&](int r0, int r1) {
                for (int32_t y = r0; y < r1; ++y) {
                    uint32_t* row = target.row(y);
                    for (int32_t x = 0; x < w; ++x)
                        row[x] &= colour_bits;
                }
            },
            4);
    }
}
