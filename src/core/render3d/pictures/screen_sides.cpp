/*
 * Stores named side pictures and paints one into the columns left and right of the 496-column
 * arcade picture. Storing a picture clears the current selection, and drawing does nothing until
 * side_picture is set again. Drawing compares the background layer's edge columns with the picture
 * beside them, derives one gain per side and channel, then writes the tinted picture row by row on
 * the worker pool. It reads wide_work, so the frame's background layer has to be there first;
 * without a layer of matching size the picture is drawn untinted.
 */
#include "core/board/corvin.h"
#include "core/workers/row_pool.h"

#include <algorithm>
#include <array>
#include <cmath>

// Screen sides: a 4:3 frame on a widened screen may fill the columns beside
// the arcade picture with a stored picture, scaled to the screen height,
// centred on the arcade picture and tinted to match its edges so the join
// does not show.

namespace {

constexpr uint32_t empty_pixel = 0xFF000000;
// A gain this close to 1 is taken as exactly 1.
constexpr double tint_tolerance = 0.08;
// Channels darker than this on average do not count toward the spread.
constexpr double dim_mean = 16.0;
constexpr double widest_spread = 0.5;

}  // namespace

bool corvin::put_named_picture(std::string_view name, std::vector<uint32_t>&& pixels, int32_t width, int32_t height)
{
    if (!gameplay.side_picture_hashes)
        return false;
    // Sizes below 1 are refused before the casts to size_t below, where a negative value would
    // turn into a huge one.
    if (gameplay.side_picture_hashes(name).empty() || width < 1 || height < 1)
        return false;
    // The drawing reads width x height pixels.
    if (pixels.size() < std::size_t(width) * std::size_t(height))
        return false;
    std::erase_if(side_pictures, [name](const named_picture& p) { return p.name == name; });
    named_picture p;
    p.name = std::string(name);
    p.picture.width = width;
    p.picture.height = height;
    p.picture.pixels = std::move(pixels);
    side_pictures.push_back(std::move(p));
    // The erase may have destroyed the selected picture, and erasing or appending may move the
    // others, so the old pointer cannot be kept.
    side_picture = nullptr;
    return true;
}

void corvin::draw_screen_sides(bitmap_rgb32& target)
{
    if (!side_picture)
        return;
    const bitmap_rgb32& P = side_picture->picture;
    const int32_t w = P.width;
    const int32_t h = P.height;
    const int32_t side = side_columns;
    if (side <= 0 || w < 1 || h < 1 || P.pixels.size() < std::size_t(w) * std::size_t(h))
        return;
    const double k = double(h) / 384.0;
    const bitmap_rgb32& layer = wide_work;  // the background layer's picture of the frame
    const bool have_layer = layer.width == screen_width + 2 * side && layer.height == screen_height;

    // Gains per side and channel: the game's edge columns against the
    // picture where it meets them.
    std::array<float, 6> gains{1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    for (int right = 0; right < 2 && have_layer; ++right) {
        std::array<double, 3> G{}, B{};
        int64_t samples = 0;
        for (int32_t y = 0; y < screen_height; y += 2) {
            // Walks eight columns outward from the join and mirrors them inward. For j = 496 on
            // the right, the game's last column (side + 495) is paired with the picture at x =
            // 496.5; on the left, column side + 0 with x = -0.5.
            for (int32_t j = 496; j <= 503; ++j) {
                const int32_t column = right ? side + (991 - j) : side + (j - 496);
                const double x = right ? j + 0.5 : (495 - j) + 0.5;
                const uint32_t g = layer.pix(y, column);
                if (g == empty_pixel)
                    continue;
                const int32_t px = std::clamp(int32_t((x - 248.0) * k + w * 0.5), 0, w - 1);
                const int32_t py = std::clamp(int32_t((y + 0.5) * k), 0, h - 1);
                const uint32_t p = P.pix(py, px);
                for (int c = 0; c < 3; ++c) {
                    G[std::size_t(c)] += double((g >> (16 - 8 * c)) & 0xFF);
                    B[std::size_t(c)] += double((p >> (16 - 8 * c)) & 0xFF);
                }
                ++samples;
            }
        }
        std::array<double, 3> gain{1.0, 1.0, 1.0};
        for (std::size_t c = 0; c < 3; ++c) {
            // A channel that sums to zero, or a side with no samples, keeps gain 1 and avoids a
            // division by zero.
            if (B[c] <= 0.0)
                continue;
            const double g = G[c] / B[c];
            // Both sums cover the same samples, so their ratio is the ratio of means: 1.05 becomes
            // 1, 2.6 becomes 2.
            gain[c] = std::fabs(g - 1.0) < tint_tolerance ? 1.0 : std::clamp(g, 0.0, 2.0);
        }
        if (samples > 0) {
            double lo = 1e30, hi = -1e30;
            for (std::size_t c = 0; c < 3; ++c) {
                if (B[c] / double(samples) < dim_mean)
                    continue;
                lo = std::min(lo, gain[c]);
                hi = std::max(hi, gain[c]);
            }
            // Gains of 1.3, 1.0 and 0.7 spread by 0.6, so this side is painted black. If every
            // channel was too dim, hi stays below lo and the gains stand.
            if (hi - lo > widest_spread)
                gain = {0.0, 0.0, 0.0};
        }
        for (std::size_t c = 0; c < 3; ++c)
            gains[std::size_t(3 * right) + c] = float(gain[c]);
    }

    // For this target, an unchanged picture and gains skip the drawing; otherwise the generation
    // number advances.
    if (&target == &side_part_picture) {
        const side_key_t key{side_picture, gains};
        if (key == side_bitmap_key)
            return;
        side_bitmap_key = key;
        ++side_bitmap_generation;
    }

    const int32_t s = scale;
    const int32_t left_end = std::min(side * s, target.width);
    const int32_t right_start = std::min((side + 496) * s, target.width);
    const int32_t rows = std::min(s * screen_height, target.height);
    tiles.workers().run(rows, [&](int first, int end) {
        for (int32_t i = first; i < end; ++i) {
            const int32_t py = std::clamp(int32_t((i + 0.5) / s * k), 0, h - 1);
            const uint32_t* from = P.row(py);
            uint32_t* out = target.row(i);
            auto put = [&](int32_t j, int right) {
                // Maps the output pixel's centre to screen columns, then to the picture, with
                // screen column 248 on the picture's middle. With s = 2 and side = 80, j = 159
                // lies 248.25 columns left of centre, just outside the arcade picture.
                const int32_t px = std::clamp(int32_t(((j + 0.5) / s - side - 248) * k + w * 0.5), 0, w - 1);
                const uint32_t p = from[px];
                uint32_t v = 0;
                for (int c = 0; c < 3; ++c) {
                    const double ch = double((p >> (16 - 8 * c)) & 0xFF) * gains[std::size_t(3 * right + c)] + 0.5;
                    v |= uint32_t(ch >= 255.0 ? 255 : int32_t(ch)) << (16 - 8 * c);
                }
                out[j] = v;
            };
            for (int32_t j = 0; j < left_end; ++j)
                put(j, 0);
            for (int32_t j = right_start; j < target.width; ++j)
                put(j, 1);
        }
    });
}
