/*
 * Extends a 496-column picture into the empty columns on both sides by carrying its edge pixels
 * outwards along the slant found there. For each side, the edge column is compared with a column
 * further in to get slopes at some rows, the slopes are spread over all rows, and each side column
 * is then painted from the edge by how much of each row is covered. The two sides are worked out
 * separately, and a side without a usable slope is left as it was. A second function draws a test
 * layer with known slanting bands.
 */
#include "side_fill_reference.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace nbx_test {

namespace {

// The top byte runs backwards from usual alpha: 0xFF is empty and 0 is fully covered. Colours sit
// in the lower three bytes.
constexpr uint32_t empty_pixel = 0xFF000000u;
constexpr int probe_columns = 12;
// Shifts of up to 18 rows over 12 columns allow slopes of at most 1.5 rows per column, up or down.
constexpr int max_shift = 18;
constexpr int window = 2;
constexpr int centre_width = 496;

struct slant {
    int row;
    double slope;
};

// Fills one side (g = -1 left, +1 right) from edge column e; true when the
// edge had slant records.
bool fill_one_side(uint32_t* pixels, int width, int rows, int side_columns, int g, int e)
{
    auto pixel = [&](int row, int column) { return pixels[std::size_t(row) * std::size_t(width) + std::size_t(column)]; };
    std::vector<uint32_t> edge(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r)
        edge[std::size_t(r)] = pixel(r, e);

    std::vector<slant> records;
    // The probe column lies inside the picture: with 40 side columns the left edge 40 is compared
    // with column 52 and the right edge 535 with column 523.
    const int probe = e - probe_columns * g;
    for (int r = 0; r < rows; ++r) {
        const int first = std::max(0, r - window), last = std::min(rows - 1, r + window);
        bool changes = false;
        for (int j = first; j <= last && !changes; ++j)
            changes = edge[std::size_t(j)] != edge[std::size_t(r)];
        // Where the rows around r all have one colour, many shifts would match equally well and
        // tell nothing about the slant.
        if (!changes)
            continue;
        // For each shift d counts the rows of the window that differ, and a row shifted off the
        // picture counts as different. Shifts that tie for the lowest d are summed for averaging.
        int best = 1 << 30, sum = 0, count = 0;
        for (int k = -max_shift; k <= max_shift; ++k) {
            int d = 0;
            for (int m = first; m <= last; ++m)
                if (m + k < 0 || m + k >= rows || edge[std::size_t(m)] != pixel(m + k, probe))
                    ++d;
            if (d < best) {
                best = d;
                sum = k;
                count = 1;
            } else if (d == best) {
                sum += k;
                ++count;
            }
        }
        // At most one differing row and two tied shifts are accepted. If shifts 5 and 6 tie, the
        // slope is 11 / (2 * 12), about 0.458 rows per column; a positive slope means the pattern
        // rises going outwards.
        if (best <= 1 && count <= 2)
            records.push_back({r, double(sum) / double(count * probe_columns)});
    }
    if (records.empty())
        return false;

    std::vector<double> slope(static_cast<std::size_t>(rows));
    std::size_t next = 0;
    for (int r = 0; r < rows; ++r) {
        // next is the first record at or below row r. Rows before the first record or after the
        // last take that record's slope, and those between are interpolated: with 0.5 at row 10
        // and 1.0 at row 20, row 15 gets 0.75.
        while (next < records.size() && records[next].row < r)
            ++next;
        if (next == 0)
            slope[std::size_t(r)] = records.front().slope;
        else if (next == records.size())
            slope[std::size_t(r)] = records.back().slope;
        else {
            const slant& a = records[next - 1];
            const slant& b = records[next];
            const double t = double(r - a.row) / double(b.row - a.row);
            slope[std::size_t(r)] = a.slope + (b.slope - a.slope) * t;
        }
    }

    static constexpr double offsets[4] = {-0.09375, -0.03125, 0.03125, 0.09375};
    std::vector<double> p(static_cast<std::size_t>(rows));
    std::vector<double> weight(static_cast<std::size_t>(rows));
    std::vector<double> sums(std::size_t(rows) * 3);
    for (int b = 1; b <= side_columns; ++b) {
        std::fill(weight.begin(), weight.end(), 0.0);
        std::fill(sums.begin(), sums.end(), 0.0);
        for (double f : offsets) {
            // p holds the top boundary of each edge row after it has moved b + f columns outwards.
            // With slope 0.5, row 10 at distance 4 goes from 9.5 to 7.5.
            for (int l = 0; l < rows; ++l)
                p[std::size_t(l)] = double(l) - 0.5 - slope[std::size_t(l)] * (double(b) + f);
            for (int m = 0; m < rows; ++m) {
                const uint32_t source = edge[std::size_t(m)];
                if (source == empty_pixel)
                    continue;
                double low = p[std::size_t(m)];
                // A row ends where the next one begins, so neighbours with different slopes leave
                // no gap. Where slopes change quickly the boundaries can cross, and the swap keeps
                // the span positive.
                double high = m + 1 < rows ? p[std::size_t(m + 1)] : p[std::size_t(m)] + 1.0;
                if (low > high)
                    std::swap(low, high);
                // Target row t spans t - 0.5 to t + 0.5. A source from 7.25 to 8.25 gives rows 7
                // to 8, with 0.25 going to row 7 and 0.75 to row 8.
                const int from = std::max(0, int(std::floor(low + 0.5)));
                const int to = std::min(rows, int(std::ceil(high + 0.5)));
                for (int target = from; target < to; ++target) {
                    const double c = std::min(target + 0.5, high) - std::max(target - 0.5, low);
                    if (c <= 0.0)
                        continue;
                    // Each of the four sub-samples counts a quarter, so a row covered once in all
                    // of them reaches weight 1.
                    const double w = 0.25 * c;
                    weight[std::size_t(target)] += w;
                    double* s = &sums[3 * std::size_t(target)];
                    s[0] += double(source & 0xFF) * w;
                    s[1] += double(source >> 8 & 0xFF) * w;
                    s[2] += double(source >> 16 & 0xFF) * w;
                }
            }
        }
        const int column = e + g * b;
        for (int target = 0; target < rows; ++target) {
            const double w = weight[std::size_t(target)];
            uint32_t out;
            if (w > 1.0) {
                out = 0;
            } else {
                const long c = std::lround(w * 255.0);
                // Coverage that rounds to nothing becomes an empty pixel, and leaving here also
                // avoids dividing by a zero weight below. Half coverage gives c = 128 and a top
                // byte of 127.
                if (c == 0) {
                    pixels[std::size_t(target) * std::size_t(width) + std::size_t(column)] = empty_pixel;
                    continue;
                }
                out = uint32_t(255 - c) << 24;
            }
            const double* s = &sums[3 * std::size_t(target)];
            // Dividing by the weight gives the mean colour of the covered part alone, so partial
            // coverage shows in the top byte and does not darken the colour.
            for (int k = 0; k < 3; ++k)
                out |= uint32_t(std::clamp<long>(std::lround(s[k] / w), 0, 255)) << (8 * k);
            pixels[std::size_t(target) * std::size_t(width) + std::size_t(column)] = out;
        }
    }
    return true;
}

}  // namespace

uint32_t reference_side_fill(uint32_t* pixels, int width, int height, int side_columns)
{
    if (side_columns <= 0 || width != 2 * side_columns + centre_width || height <= 0)
        return 0;
    uint32_t bits = 0;
    if (fill_one_side(pixels, width, height, side_columns, -1, side_columns))
        bits |= 1;
    if (fill_one_side(pixels, width, height, side_columns, +1, side_columns + centre_width - 1))
        bits |= 2;
    return bits;
}

std::vector<uint32_t> trench_layer(int side_columns, int scroll)
{
    constexpr int rows = 384;
    static constexpr uint32_t colours[5] = {0x00305070u, 0x00A08060u, 0x00204020u, 0x00E0E0C0u, 0x00602010u};
    const int width = 2 * side_columns + centre_width;
    std::vector<uint32_t> p(std::size_t(width) * rows, empty_pixel);
    for (int r = 0; r < rows; ++r) {
        // Rows per column of the walls' bands: from a third of a row at the
        // top to over one row at the bottom, mirrored about the middle.
        const int steep = 20 + (r * 50) / rows;
        for (int x = 0; x < centre_width; ++x) {
            const int from_middle = x < centre_width / 2 ? centre_width / 2 - x : x - centre_width / 2;
            // Bands are 11 rows high, counted in 64ths of a row to stay in whole numbers. In row 0
            // without scroll, the middle is band 0, and the left edge, 248 columns out, is 20 *
            // 248 / 704 = band 7, colour 2.
            const int band = ((r + scroll) * 64 + steep * from_middle) / (64 * 11);
            if (band % 9 == 4)
                continue;  // a gap
            p[std::size_t(r) * std::size_t(width) + std::size_t(side_columns + x)] = colours[band % 5];
        }
    }
    return p;
}

}  // namespace nbx_test
