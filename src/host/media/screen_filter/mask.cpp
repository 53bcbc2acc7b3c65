/*
 * Computes the screen filter's mask as opaque 32-bit pixels. A brightness per row comes first,
 * then one byte scale for the whole mask, and bands of rows are filled on the pool from these two
 * shared, read-only results. The scale samples the same per-pixel function that the fill uses, so
 * it follows the stripes and corners too.
 */
#include "host/media/screen_filter/mask.h"

#include "core/workers/row_pool.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace screen_filter {

namespace {

constexpr float arcade_lines = 384.0f;
constexpr float scanline_strength = 0.6f;
constexpr float crt_strength = 0.45f;
constexpr float stripe_dim = 0.78f;   // the two phosphors a column does not carry
constexpr float corner_dim = 0.22f;   // the corners' darkening at most
constexpr float max_lift = 1.4f;      // the doubling blend's largest gain

}  // namespace

// At height 1080, s is 2.8125, so the scanline strength is 0.6 x 0.875 = 0.525 and lines repeat
// every 3 rows: 0.7375, 1, 0.7375. The period is a whole number of rows, so the spacing only
// approximates s.
std::vector<float> row_profile(int height, int mode)
{
    const float s = float(height) / arcade_lines;
    float strength = mode == filter_crt ? crt_strength : scanline_strength;
    // No lines below 1.5 window rows per arcade line, full lines from 3 up.
    const float d = (s - 1.5f) / 1.5f;
    if (d < 0.0f)
        strength = 0.0f;
    else if (d <= 1.0f)
        strength *= d;
    const int n = int(std::lround(s));
    // Below 192 rows n is 0, and k keeps the remainder from dividing by zero.
    const int k = std::max(n, 1);
    std::vector<float> rows(std::size_t(std::max(height, 0)));
    for (int i = 0; i < height; ++i) {
        // Two rows per line sampled at their centres, 0.25 and 0.75, would give equal sines and no
        // visible line. Phases 0 and 0.5 make one row dark and one full instead.
        const float phase = n == 2 ? float(i & 1) * 0.5f : (float(i % k) + 0.5f) / float(k);
        rows[std::size_t(i)] = 1.0f - (1.0f - std::sin(phase * std::numbers::pi_v<float>)) * strength;
    }
    return rows;
}

rgb_f mask_value(const std::vector<float>& rows, int mode, int x, int y, int width, int height)
{
    const float r = rows[std::size_t(y)];
    rgb_f v{r, r, r};
    if (mode != filter_crt)
        return v;
    float* channels[3] = {&v.r, &v.g, &v.b};
    // Column 0 keeps red, column 1 green and column 2 blue; the pattern then repeats.
    for (int c = 0; c < 3; ++c)
        if (c != x % 3)
            *channels[c] *= stripe_dim;
    const float u = (float(x) + 0.5f) / float(width) * 2.0f - 1.0f;
    const float w = (float(y) + 0.5f) / float(height) * 2.0f - 1.0f;
    // q is 0 in the centre, about 0.5 halfway along an edge and nearly 1 in a corner. Squaring it
    // below keeps the edges light: 0.055 of darkening there against 0.22 in the corner.
    const float q = (u * u + w * w) * 0.5f;
    const float f = q < 1.0f ? 1.0f - corner_dim * q * q : 1.0f - corner_dim;
    v.r *= f;
    v.g *= f;
    v.b *= f;
    return v;
}

float mask_scale(const std::vector<float>& rows, int mode, int width, int height, bool doubling_blend)
{
    if (!doubling_blend)
        return 255.0f;
    double sum = 0;
    long samples = 0;
    for (int y = 0; y < height; y += 3)
        for (int x = 0; x < width; x += 7) {
            const rgb_f v = mask_value(rows, mode, x, y, width, height);
            sum += double(v.r) + double(v.g) + double(v.b);
            ++samples;
        }
    // A mean of 0.8 gives u = 1.25 and a scale of 159.375, which the doubling blend turns back
    // into a gain of 1.25. A mean below about 0.714 hits the cap, and the picture ends up darker.
    const float u = sum > 0 ? float(double(3 * samples) / sum) : max_lift;
    return u < max_lift ? u * 255.0f * 0.5f : 178.5f;
}

void screen_filter_rows(const std::vector<float>& rows, int mode, int width, int height, float scale, int first,
                        int last, uint32_t* out)
{
    auto byte = [scale](float value) { return std::min(255u, unsigned(value * scale + 0.5f)); };
    for (int y = first; y < last; ++y) {
        // `out` is the start of the whole mask, not of the band, so bands write disjoint rows of
        // one buffer.
        uint32_t* row = out + std::size_t(y) * std::size_t(width);
        for (int x = 0; x < width; ++x) {
            const rgb_f v = mask_value(rows, mode, x, y, width, height);
            row[x] = 0xFF000000u | byte(v.r) << 16 | byte(v.g) << 8 | byte(v.b);
        }
    }
}

std::vector<uint32_t> build_mask(row_pool& pool, int width, int height, int mode, bool doubling_blend)
{
    // Negative sizes are raised to 0 before the conversion, where they would wrap to huge counts.
    std::vector<uint32_t> pixels(std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0)));
    if (width < 1 || height < 1)
        return pixels;
    const std::vector<float> rows = row_profile(height, mode);
    const float scale = mask_scale(rows, mode, width, height, doubling_blend);
    uint32_t* out = pixels.data();
    pool.run(
        height, [&](int first, int last) { screen_filter_rows(rows, mode, width, height, scale, first, last, out); },
        4);
    return pixels;
}

}  // namespace screen_filter
