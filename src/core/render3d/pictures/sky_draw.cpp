#include "core/board/corvin.h"
#include "core/render3d/skies/word_hash.h"
#include "core/workers/row_pool.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

// Drawing of the picked stage sky in place of the background layer: the
// band of board rows that shows the sky page takes its rows from the scaled
// picture, scrolled to where recognition placed the screen, and the rows
// above or below the picture take its top and bottom colours.

namespace {

using render3d::steady_ns;

constexpr uint32_t no_tag = 0xFFFFFFFF;

// The colour met most often among every fourth pixel of a row.
uint32_t commonest(const uint32_t* row, int32_t width)
{
    std::unordered_map<uint32_t, int32_t> counts;
    uint32_t best = 0;
    int32_t most = 0;
    for (int32_t x = 0; x < width; x += 4) {
        const int32_t n = ++counts[row[x]];
        if (n > most) {
            most = n;
            best = row[x];
        }
    }
    return best;
}

}  // namespace

void corvin::draw_sky(bitmap_rgb32& target, float ox, float oy)
{
    const sky_art* art = sky_picked;
    if (!art || !video_profile)
        return;
    const int32_t s = scale;
    if (art != sky_current || s != sky_current_scale) {
        const uint64_t start = steady_ns();
        scale_sky(art);
        ++sky_scales;
        sky_scale_ns += steady_ns() - start;
    }
    const int32_t W = 2048 * s;
    const int32_t H = art->rows * s * 8;
    const int32_t width = screen_width + 2 * side_columns;
    if (layer4_ids.size() != std::size_t(width) * std::size_t(screen_height) || sky_pixels.size() < std::size_t(W) * std::size_t(H))
        return;
    const int32_t centre = side_columns + 248;
    const uint32_t page = video_profile->sky_art_tag;
    int32_t found = -1;
    int32_t l = 0;
    for (int32_t i = 0; i < screen_height && found < 0; ++i) {
        const uint32_t tag = layer4_ids[std::size_t(i) * std::size_t(width) + std::size_t(centre)];
        if (tag == no_tag || (tag >> 18) != page)
            continue;
        l = int32_t((tag >> 9) & 0x1FF) - 8 * int32_t(video_profile->sky_art_first_row);
        if (l >= 0 && l < art->rows * 8)
            found = i;
    }
    if (found < 0)
        return;

    float shifted = ox * float(s) - 0.001f;
    if (std::fabs(shifted) < 8388608.0f)
        shifted = std::ceil(shifted);
    const float xf = shifted + float((sky_position - side_columns) * s);
    int32_t x0 = int32_t(std::fmod(xf, float(W)));
    if (x0 < 0)
        x0 += W;
    const int32_t yoff = int32_t(std::floor(float(s) * oy + 0.001f));
    const int32_t row_offset = (l - found) * s + yoff;

    const sky_edge_key_t key{&sky_pixels, art, s};
    if (!(sky_edge_key == key)) {
        sky_colour_above = commonest(sky_pixels.data(), W);
        sky_colour_below = commonest(sky_pixels.data() + std::size_t(H - 1) * std::size_t(W), W);
        sky_edge_key = key;
    }

    static const bool log_sky = std::getenv("CV_LOG_SKY") != nullptr;
    if (log_sky && !repeat_draw) {
        // The capture's two scroll reads (whether the game's words matched
        // the registers), and its scroll record of the frame before: the
        // position and, when the record holds that frame, whether the
        // game's next buffer was read.
        const int64_t previous = int64_t(frame_count) - 1;
        const smoothing::scroll_state& r = sky_ring[std::size_t(previous) & (smoothing::scroll_ring_size - 1)];
        const bool held = previous >= 0 && r.frame == int32_t(previous);
        std::fprintf(stderr,
                     "K %.3f base %d dx %.3f x %.3f dy %.3f h %d v %d read %d%d hx %.3f vy %.3f next %d f %llu\n",
                     smooth_state.render_time, sky_position, double(ox), double(float(sky_position) + ox), double(oy),
                     tiles.tile_ram[0x5002] & 0x1FF, tiles.tile_ram[0x5006] & 0x3FF, int(scroll_writes.matched_x),
                     int(scroll_writes.matched_y), double(r.precise_x), double(r.precise_y),
                     held ? int(r.other_x_usable) : 0, static_cast<unsigned long long>(frame_count));
    }

    if (composer) {
        add_sky_parts(x0, row_offset, yoff);
        return;
    }
    const int32_t rows_out = std::min(s * screen_height, target.height);
    tiles.workers().run(rows_out, [&](int first, int end) {
        for (int32_t r = first; r < end; ++r) {
            const int32_t board_row = std::clamp((r + yoff) / s, 0, screen_height - 1);
            if (layer4_ids[std::size_t(board_row) * std::size_t(width) + std::size_t(centre)] == no_tag)
                continue;
            uint32_t* out = target.row(r);
            const int32_t d = r + row_offset;
            if (d < 0 || d >= H) {
                std::fill(out, out + target.width, d < 0 ? sky_colour_above : sky_colour_below);
                continue;
            }
            const uint32_t* from = sky_pixels.data() + std::size_t(d) * std::size_t(W);
            int32_t x = 0;
            int32_t sx = x0;
            while (x < target.width) {
                const int32_t n = std::min(W - sx, target.width - x);
                std::copy(from + sx, from + sx + n, out + x);
                x += n;
                sx = 0;
            }
        }
    });
}
