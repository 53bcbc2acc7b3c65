#include "game/nebrix/hooks/side_fill.h"

#include "core/board/corvin.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace game::nbx {

namespace {

constexpr uint32_t empty_pixel = 0xFF000000u;
constexpr int probe_columns = 12;  // how far into the 4:3 area the slant is measured
constexpr int max_shift = 18;
constexpr int window = 2;  // rows on each side of the measured row

// Tile RAM words of layer 3: its map, scroll words and per-line scroll.
constexpr uint32_t map_base = 0x1000;
constexpr uint32_t scroll_x_word = 0x5001;
constexpr uint32_t scroll_y_word = 0x5005;
constexpr uint32_t line_scroll_base = 0x41F8;
constexpr uint16_t wall_first = 0x2000, wall_last = 0x22FF;
constexpr int walls_needed = 4;

struct slant {
    int row;
    double slope;  // rows per column outward
};

bool fits(int width, int side_columns) { return side_columns > 0 && width == 2 * side_columns + layer_centre_width; }

// Fills one side (g = -1 left, +1 right) from edge column e; true when the
// edge had slant records.
bool fill_one_side(uint32_t* pixels, int width, int rows, int side_columns, int g, int e)
{
    auto pixel = [&](int row, int column) { return pixels[std::size_t(row) * std::size_t(width) + std::size_t(column)]; };
    std::vector<uint32_t> edge(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r)
        edge[std::size_t(r)] = pixel(r, e);

    std::vector<slant> records;
    const int probe = e - probe_columns * g;
    for (int r = 0; r < rows; ++r) {
        const int first = std::max(0, r - window), last = std::min(rows - 1, r + window);
        bool changes = false;
        for (int j = first; j <= last && !changes; ++j)
            changes = edge[std::size_t(j)] != edge[std::size_t(r)];
        if (!changes)
            continue;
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
        if (best <= 1 && count <= 2)
            records.push_back({r, double(sum) / double(count * probe_columns)});
    }
    if (records.empty())
        return false;

    std::vector<double> slope(static_cast<std::size_t>(rows));
    std::size_t next = 0;
    for (int r = 0; r < rows; ++r) {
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
            for (int l = 0; l < rows; ++l)
                p[std::size_t(l)] = double(l) - 0.5 - slope[std::size_t(l)] * (double(b) + f);
            for (int m = 0; m < rows; ++m) {
                const uint32_t source = edge[std::size_t(m)];
                if (source == empty_pixel)
                    continue;
                double low = p[std::size_t(m)];
                double high = m + 1 < rows ? p[std::size_t(m + 1)] : p[std::size_t(m)] + 1.0;
                if (low > high)
                    std::swap(low, high);
                const int from = std::max(0, int(std::floor(low + 0.5)));
                const int to = std::min(rows, int(std::ceil(high + 0.5)));
                for (int target = from; target < to; ++target) {
                    const double c = std::min(target + 0.5, high) - std::max(target - 0.5, low);
                    if (c <= 0.0)
                        continue;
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
                if (c == 0) {
                    pixels[std::size_t(target) * std::size_t(width) + std::size_t(column)] = empty_pixel;
                    continue;
                }
                out = uint32_t(255 - c) << 24;
            }
            const double* s = &sums[3 * std::size_t(target)];
            for (int k = 0; k < 3; ++k)
                out |= uint32_t(std::clamp<long>(std::lround(s[k] / w), 0, 255)) << (8 * k);
            pixels[std::size_t(target) * std::size_t(width) + std::size_t(column)] = out;
        }
    }
    return true;
}

void key_pixels(const uint32_t* pixels, int width, int rows, int side_columns, std::vector<uint32_t>& keys)
{
    keys.resize(std::size_t(rows) * 4);
    const int first = side_columns, last = side_columns + layer_centre_width - 1;
    for (int r = 0; r < rows; ++r) {
        const uint32_t* row = pixels + std::size_t(r) * std::size_t(width);
        keys[4 * std::size_t(r)] = row[first];
        keys[4 * std::size_t(r) + 1] = row[first + probe_columns];
        keys[4 * std::size_t(r) + 2] = row[last];
        keys[4 * std::size_t(r) + 3] = row[last - probe_columns];
    }
}

// Copies the side columns between the picture and a cache entry.
void copy_side(uint32_t* pixels, int width, int rows, int side_columns, int first_column, std::vector<uint32_t>& side,
               bool to_picture)
{
    side.resize(std::size_t(side_columns) * std::size_t(rows));
    for (int r = 0; r < rows; ++r) {
        uint32_t* row = pixels + std::size_t(r) * std::size_t(width) + std::size_t(first_column);
        uint32_t* kept = side.data() + std::size_t(r) * std::size_t(side_columns);
        if (to_picture)
            std::copy(kept, kept + side_columns, row);
        else
            std::copy(row, row + side_columns, kept);
    }
}

}  // namespace

uint32_t fill_side_bits(uint32_t* pixels, int width, int height, int side_columns)
{
    if (!fits(width, side_columns) || height <= 0)
        return 0;
    uint32_t bits = 0;
    if (fill_one_side(pixels, width, height, side_columns, -1, side_columns))
        bits |= 1;
    if (fill_one_side(pixels, width, height, side_columns, +1, side_columns + layer_centre_width - 1))
        bits |= 2;
    return bits;
}

bool fill_sides(uint32_t* pixels, int width, int height, int side_columns)
{
    return fill_side_bits(pixels, width, height, side_columns) != 0;
}

bool cached_side_fill(fill_cache_t& cache, uint32_t* pixels, int width, int height, int side_columns)
{
    if (!fits(width, side_columns) || height <= 0)
        return fill_sides(pixels, width, height, side_columns);
    std::vector<uint32_t> keys;
    key_pixels(pixels, width, height, side_columns, keys);
    const int right_first = side_columns + layer_centre_width;

    auto& entries = cache.entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        fill_entry& e = entries[i];
        if (e.side_columns != side_columns || e.rows != height || e.keys != keys)
            continue;
        std::rotate(entries.begin(), entries.begin() + std::ptrdiff_t(i), entries.begin() + std::ptrdiff_t(i) + 1);
        fill_entry& hit = entries.front();
        if (hit.filled & 1)
            copy_side(pixels, width, height, side_columns, 0, hit.left, true);
        if (hit.filled & 2)
            copy_side(pixels, width, height, side_columns, right_first, hit.right, true);
        return hit.filled != 0;
    }

    std::rotate(entries.begin(), entries.end() - 1, entries.end());
    fill_entry& e = entries.front();
    e.side_columns = side_columns;
    e.rows = height;
    e.keys = std::move(keys);
    e.filled = fill_side_bits(pixels, width, height, side_columns);
    e.left.clear();
    e.right.clear();
    if (e.filled & 1)
        copy_side(pixels, width, height, side_columns, 0, e.left, false);
    if (e.filled & 2)
        copy_side(pixels, width, height, side_columns, right_first, e.right, false);
    ++cache.computed;
    return e.filled != 0;
}

bool fill_layer3_sides(corvin& board, gameplay_state& s, int layer, uint32_t* pixels, int width, int height,
                       int side_columns)
{
    if (layer != 3 || !s.fill_layer3)
        return false;
    const std::vector<uint16_t>& tiles = board.tiles.tile_ram;
    const int16_t scroll_y = int16_t(tiles[scroll_y_word]);
    if (scroll_y < 0)
        return false;
    const int16_t layer_scroll_x = int16_t(tiles[scroll_x_word]);
    int walls[2] = {0, 0};
    for (int y = 12; y <= 388; y += 8) {
        const int scroll_x = layer_scroll_x < 0 ? int(tiles[line_scroll_base + uint32_t(y)]) : int(layer_scroll_x);
        const int map_row = ((y + scroll_y - 8) >> 3) & 63;
        for (int side = 0; side < 2; ++side) {
            const int x = side == 0 ? 0 : layer_centre_width - 1;
            const int map_column = ((x - scroll_x) >> 3) & 63;
            const uint16_t code = tiles[map_base + uint32_t(64 * map_row + map_column)] & 0x3FFF;
            if (code >= wall_first && code <= wall_last)
                ++walls[side];
        }
    }
    if (walls[0] < walls_needed || walls[1] < walls_needed)
        return false;
    return cached_side_fill(s.fill_cache, pixels, width, height, side_columns);
}

}  // namespace game::nbx
