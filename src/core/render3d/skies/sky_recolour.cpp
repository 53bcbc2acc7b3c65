/*
 * Fits an affine colour map from the reference palette to the current one and runs the host
 * picture through it. recolour_sky_picture asks check_sky_palette whether work is due, sums normal
 * equations over the banks in art.banks, has solve find four weights per output channel and writes
 * art.picture. It starts from art.original_picture each time, so rounding losses don't add up over
 * repeated palette changes. The hash stored in built_for also serves sky_ready as the picture's
 * version.
 */
#include "core/board/corvin.h"

#include <algorithm>
#include <array>
#include <cmath>

// A host sky picture painted for one palette, recoloured for the palette
// the game shows now: a per-channel affine colour transform fitted to the
// two palettes by least squares, pulled toward leaving colours unchanged.

namespace {


constexpr double smallest_pivot = 1e-12;

using matrix4 = std::array<std::array<double, 4>, 4>;

// The trailing 1 gives the fit a constant term: 0x102030 becomes {16, 32, 48, 1}, and the fourth
// weight is then a plain offset.
std::array<double, 4> rgb1(uint32_t c)
{
    return {double((c >> 16) & 0xFF), double((c >> 8) & 0xFF), double(c & 0xFF), 1.0};
}

// Gauss-Jordan elimination of a 4 x 5 augmented matrix; the solution is
// the last column. A pivot below 1e-12 leaves its column as it is.
std::array<double, 4> solve(std::array<std::array<double, 5>, 4> m)
{
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(m[std::size_t(r)][std::size_t(col)]) > std::fabs(m[std::size_t(pivot)][std::size_t(col)]))
                pivot = r;
        // Taking the largest entry as pivot keeps small divisors from magnifying rounding errors.
        std::swap(m[std::size_t(col)], m[std::size_t(pivot)]);
        const double p = m[std::size_t(col)][std::size_t(col)];
        if (std::fabs(p) < smallest_pivot)
            continue;
        for (double& v : m[std::size_t(col)])
            v /= p;
        for (int r = 0; r < 4; ++r) {
            if (r == col)
                continue;
            const double f = m[std::size_t(r)][std::size_t(col)];
            for (int c = 0; c < 5; ++c)
                m[std::size_t(r)][std::size_t(c)] -= f * m[std::size_t(col)][std::size_t(c)];
        }
    }
    return {m[0][4], m[1][4], m[2][4], m[3][4]};
}

}  // namespace

bool corvin::recolour_sky_picture(sky_art& art)
{
    const uint64_t h = bank_palette_hash(art);
    const sky_check check = check_sky_palette(art, h);
    if (check != sky_check::remake)
        return check == sky_check::current;

    matrix4 m{};
    std::array<std::array<double, 4>, 3> v{};
    double n = 0.0;
    bool all_equal = true;
    for (uint32_t bank : art.banks) {
        const int64_t d = int64_t(bank) - art.first_bank;
        // A bank outside the reference palette adds no samples; if that holds for the whole list,
        // n stays 0 and the original picture is used.
        if (d < 0 || art.reference_palette.size() < std::size_t(16 * (d + 1)))
            continue;
        for (uint32_t i = 1; i < 16; ++i) {
            const uint32_t ref = art.reference_palette[std::size_t(16 * d + i)];
            const uint32_t now = palette_rgb[(bank * 16 + i) & 0x1FFF];
            all_equal = all_equal && (ref & 0xFFFFFF) == (now & 0xFFFFFF);
            const std::array<double, 4> x = rgb1(ref);
            const std::array<double, 4> y = rgb1(now);
            for (std::size_t a = 0; a < 4; ++a) {
                for (std::size_t b = 0; b < 4; ++b)
                    m[a][b] += x[a] * x[b];
                for (std::size_t c = 0; c < 3; ++c)
                    v[c][a] += x[a] * y[c];
            }
        }
        n += 15.0;
    }

    if (n == 0.0 || all_equal) {
        art.picture = art.original_picture;
    } else {
        // The pull grows with the sample count: one bank gives n = 15 and lambda = 975.375. Added
        // to the diagonal and to the channel's own right-hand side, it draws that channel's weight
        // toward 1 and the other two toward 0.
        const double lambda = 0.001 * n * 255.0 * 255.0;
        std::array<std::array<double, 4>, 3> w{};
        for (std::size_t c = 0; c < 3; ++c) {
            std::array<std::array<double, 5>, 4> aug{};
            for (std::size_t a = 0; a < 4; ++a) {
                for (std::size_t b = 0; b < 4; ++b)
                    aug[a][b] = m[a][b];
                aug[a][4] = v[c][a];
            }
            for (std::size_t a = 0; a < 3; ++a)
                aug[a][a] += lambda;
            aug[3][3] += n * 0.000001;
            aug[c][4] += lambda;
            w[c] = solve(aug);
        }
        art.picture.resize(art.original_picture.size());
        for (std::size_t i = 0; i < art.original_picture.size(); ++i) {
            const std::array<double, 4> x = rgb1(art.original_picture[i]);
            uint32_t out = 0;
            for (std::size_t c = 0; c < 3; ++c) {
                const double value = w[c][0] * x[0] + w[c][1] * x[1] + w[c][2] * x[2] + w[c][3] + 0.5;
                // The bounds of 1e9 come before the conversion, since converting a double outside
                // int32_t's range is undefined.
                const int32_t k = std::clamp(int32_t(std::max(std::min(value, 1e9), -1e9)), 0, 255);
                out |= uint32_t(k) << (16 - 8 * c);
            }
            art.picture[i] = out;
        }
    }
    art.built_for = h;
    // The scaled copy was made from the old colours; clearing this keeps sky_ready from returning
    // early with it.
    if (sky_current == &art)
        sky_current = nullptr;
    return true;
}
