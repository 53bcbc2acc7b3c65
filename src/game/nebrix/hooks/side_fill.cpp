#include "game/nebrix/hooks/side_fill.h"

#include "core/board/corvin.h"
#include "core/workers/row_pool.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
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

// std::lround of a value that is not negative, without the library call.
long round_half_up(double x)
{
    const long i = long(x);
    return x - double(i) >= 0.5 ? i + 1 : i;
}

// The slant records of the edge column: rows where the edge changes within
// two rows, with the slope (rows per column outward) of the shift that
// best matches the column 12 into the 4:3 area.
std::vector<slant> slant_records(const uint32_t* pixels, int width, int rows, const std::vector<uint32_t>& edge,
                                 int probe)
{
    auto pixel = [&](int row) { return pixels[std::size_t(row) * std::size_t(width) + std::size_t(probe)]; };
    std::vector<slant> records;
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
                if (m + k < 0 || m + k >= rows || edge[std::size_t(m)] != pixel(m + k))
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
    return records;
}

// Each row's slope: the first record's above it, the last's below, and
// between two records the straight line between them.
std::vector<double> row_slopes(const std::vector<slant>& records, int rows)
{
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
    return slope;
}

// One target row's sums: the weight beside the first colour byte's sum, and
// the other two; each pair moves in one 128-bit register. Adding a source's
// (1, c0) and (c1, c2) times its weight does the scalar sums' arithmetic lane
// by lane (1 x w is w), so the results are bit for bit theirs.
struct row_sums {
    __m128d weight_c0;
    __m128d c1_c2;
};

// Adds a source's colour to a target row with weight w (0 adds nothing: the
// sums are never negative zeros).
inline void add_source(row_sums& s, const row_sums& c, __m128d w)
{
    s.weight_c0 = _mm_add_pd(s.weight_c0, _mm_mul_pd(c.weight_c0, w));
    s.c1_c2 = _mm_add_pd(s.c1_c2, _mm_mul_pd(c.c1_c2, w));
}

// What the fill of one side (g = -1 left, +1 right, from edge column e)
// needs of the picture: each row's slope, and the edge rows that give colour
// with their (1, c0) and (c1, c2).
struct side_plan {
    int g = 0, e = 0;
    std::vector<double> slope;
    std::vector<double> tops;  // l - 0.5: each row's top before the slant
    std::vector<int> sources;
    std::vector<row_sums> colour;
};

// The side's plan; none when the edge has no slant records.
std::optional<side_plan> plan_side(const uint32_t* pixels, int width, int rows, int g, int e)
{
    side_plan plan;
    plan.g = g;
    plan.e = e;
    std::vector<uint32_t> edge(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r)
        edge[std::size_t(r)] = pixels[std::size_t(r) * std::size_t(width) + std::size_t(e)];
    const std::vector<slant> records = slant_records(pixels, width, rows, edge, e - probe_columns * g);
    if (records.empty())
        return std::nullopt;
    plan.slope = row_slopes(records, rows);
    plan.tops.resize(std::size_t(rows));
    for (int l = 0; l < rows; ++l)
        plan.tops[std::size_t(l)] = double(l) - 0.5;
    plan.colour.resize(std::size_t(rows));
    for (int m = 0; m < rows; ++m) {
        const uint32_t source = edge[std::size_t(m)];
        if (source == empty_pixel)
            continue;
        plan.sources.push_back(m);
        plan.colour[std::size_t(m)] = {_mm_set_pd(double(source & 0xFF), 1.0),
                                       _mm_set_pd(double(source >> 16 & 0xFF), double(source >> 8 & 0xFF))};
    }
    return plan;
}

// A column's scratch: for one sub-sample pass, the source rows' top
// boundaries (one more for the bottom of the last row) and their floors
// and ceilings plus 0.5; each source row's span (lower end first) and the
// target rows it reaches; and the target rows' sums, with two spare rows
// that take the weights of 0 added past the picture's last row.
struct column_scratch {
    std::vector<double> p, floors, ceilings;
    std::vector<double> low, high;
    std::vector<int32_t> from, to;
    std::vector<row_sums> sums;
    explicit column_scratch(int rows)
        : p(std::size_t(rows) + 3), floors(std::size_t(rows) + 3), ceilings(std::size_t(rows) + 3),
          low(std::size_t(rows) + 1), high(std::size_t(rows) + 1), from(std::size_t(rows) + 2),
          to(std::size_t(rows) + 2), sums(std::size_t(rows) + 2)
    {
    }
};

// One sub-sample pass's spans, two rows at a time (each lane is the
// scalar arithmetic): row l's top p[l] = l - 0.5 - slope[l] t (the last
// row's bottom its top plus one); its span runs between p[l] and p[l + 1],
// ordered; it reaches the target rows from floor(low + 0.5) to before
// ceil(high + 0.5), within the picture. Rounding is monotonic, so those are
// the smaller floor and the larger ceiling of the two boundaries plus 0.5.
void pass_spans(const side_plan& plan, double t, int rows, column_scratch& scratch)
{
    double* p = scratch.p.data();
    double* floors = scratch.floors.data();
    double* ceilings = scratch.ceilings.data();
    const double* slope = plan.slope.data();
    const double* tops = plan.tops.data();
    const __m128d tt = _mm_set1_pd(t);
    int l = 0;
    for (; l + 1 < rows; l += 2)
        _mm_storeu_pd(p + l, _mm_sub_pd(_mm_loadu_pd(tops + l), _mm_mul_pd(_mm_loadu_pd(slope + l), tt)));
    for (; l < rows; ++l)
        p[l] = tops[l] - slope[l] * t;
    p[rows] = p[rows - 1] + 1.0;
    p[rows + 1] = p[rows + 2] = p[rows];
    const __m128d half = _mm_set1_pd(0.5), one = _mm_set1_pd(1.0), zero = _mm_setzero_pd();
    for (l = 0; l <= rows; l += 2) {
        const __m128d z = _mm_add_pd(_mm_loadu_pd(p + l), half);
        // Values stay far inside the int range, where truncation is exact.
        const __m128d cut = _mm_cvtepi32_pd(_mm_cvttpd_epi32(z));
        _mm_storeu_pd(floors + l, _mm_sub_pd(cut, _mm_and_pd(_mm_cmpgt_pd(cut, z), one)));
        _mm_storeu_pd(ceilings + l, _mm_add_pd(cut, _mm_and_pd(_mm_cmplt_pd(cut, z), one)));
    }
    const __m128d last = _mm_set1_pd(double(rows));
    for (l = 0; l < rows; l += 2) {
        const __m128d top = _mm_loadu_pd(p + l), bottom = _mm_loadu_pd(p + l + 1);
        _mm_storeu_pd(scratch.low.data() + l, _mm_min_pd(top, bottom));
        _mm_storeu_pd(scratch.high.data() + l, _mm_max_pd(top, bottom));
        // A span below the picture starts at its end: it reaches nothing.
        const __m128d from =
            _mm_min_pd(last, _mm_max_pd(zero, _mm_min_pd(_mm_loadu_pd(floors + l), _mm_loadu_pd(floors + l + 1))));
        const __m128d to = _mm_min_pd(last, _mm_max_pd(_mm_loadu_pd(ceilings + l), _mm_loadu_pd(ceilings + l + 1)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(scratch.from.data() + l), _mm_cvttpd_epi32(from));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(scratch.to.data() + l), _mm_cvttpd_epi32(to));
    }
}

// Fills side column b (1 = next to the edge) of the planned side.
//
// Each edge pixel is spread over the target rows its slanted span covers,
// at four sub-sample offsets. Each target row's weight and colour sums are
// built in the order of additions the rule gives (offset by offset, source
// row by source row), so that the rounded pixels never depend on how the
// work is laid out: what is saved is the overhead around those additions,
// and the columns, which do not depend on each other, are spread over
// threads.
void fill_column(const side_plan& plan, int b, uint32_t* pixels, int width, int rows, column_scratch& scratch)
{
    static constexpr double offsets[4] = {-0.09375, -0.03125, 0.03125, 0.09375};
    // Plain pointers: a vector register's store may alias anything, which
    // would make the compiler reload every vector's data at each source.
    row_sums* const sums = scratch.sums.data();
    const double* const lows = scratch.low.data();
    const double* const highs = scratch.high.data();
    const int32_t* const froms = scratch.from.data();
    const int32_t* const tos = scratch.to.data();
    const row_sums* const colours = plan.colour.data();
    const int* const first_source = plan.sources.data();
    const int* const end_source = first_source + plan.sources.size();
    std::fill(scratch.sums.begin(), scratch.sums.end(), row_sums{_mm_setzero_pd(), _mm_setzero_pd()});
    const __m128d half = _mm_set1_pd(0.5), quarter = _mm_set1_pd(0.25), next = _mm_set_pd(1.0, 0.0);
    for (double f : offsets) {
        pass_spans(plan, double(b) + f, rows, scratch);
        // The second row a source reaches is usually the first row of the
        // next source: its sums stay in registers (`carry`) until a source
        // starts elsewhere, instead of going through memory between them.
        int carry_row = rows;  // a spare row
        row_sums carry = sums[carry_row];
        for (const int* source = first_source; source != end_source; ++source) {
            const int m = *source;
            const int from = froms[m], to = tos[m];
            const __m128d low = _mm_set1_pd(lows[m]);
            const __m128d high = _mm_set1_pd(highs[m]);
            const row_sums c = colours[m];
            // Within those rows the cover is never negative, and a cover of
            // 0 adds nothing (the sums are never negative zeros): no test.
            // Most spans reach one or two rows: the first two are added
            // without a branch, a weight of 0 standing for a row not
            // reached (the sums have two spare rows for them).
            const __m128d rows_at = _mm_add_pd(_mm_set1_pd(double(from)), next);
            const __m128d reached = _mm_cmplt_pd(rows_at, _mm_set1_pd(double(to)));
            const __m128d cover = _mm_sub_pd(_mm_min_pd(_mm_add_pd(rows_at, half), high),
                                             _mm_max_pd(_mm_sub_pd(rows_at, half), low));
            const __m128d w = _mm_and_pd(_mm_mul_pd(cover, quarter), reached);
            row_sums first;
            if (from == carry_row) {
                first = carry;
            } else {
                sums[carry_row] = carry;
                first = sums[from];
            }
            add_source(first, c, _mm_unpacklo_pd(w, w));
            sums[from] = first;
            carry = sums[from + 1];
            carry_row = from + 1;
            add_source(carry, c, _mm_unpackhi_pd(w, w));
            for (int target = from + 2; target < to; ++target) {
                const double more = std::min(target + 0.5, highs[m]) - std::max(target - 0.5, lows[m]);
                add_source(sums[target], c, _mm_set1_pd(0.25 * more));
            }
        }
        sums[carry_row] = carry;
    }
    const int column = plan.e + plan.g * b;
    for (int target = 0; target < rows; ++target) {
        const row_sums& s = sums[std::size_t(target)];
        const double w = _mm_cvtsd_f64(s.weight_c0);
        uint32_t* out = &pixels[std::size_t(target) * std::size_t(width) + std::size_t(column)];
        uint32_t value;
        if (w > 1.0) {
            value = 0;
        } else {
            const long c = round_half_up(w * 255.0);
            if (c == 0) {
                *out = empty_pixel;
                continue;
            }
            value = uint32_t(255 - c) << 24;
        }
        const double c0 = _mm_cvtsd_f64(_mm_unpackhi_pd(s.weight_c0, s.weight_c0));
        const double c1 = _mm_cvtsd_f64(s.c1_c2);
        const double c2 = _mm_cvtsd_f64(_mm_unpackhi_pd(s.c1_c2, s.c1_c2));
        value |= uint32_t(std::clamp<long>(round_half_up(c0 / w), 0, 255));
        value |= uint32_t(std::clamp<long>(round_half_up(c1 / w), 0, 255)) << 8;
        value |= uint32_t(std::clamp<long>(round_half_up(c2 / w), 0, 255)) << 16;
        *out = value;
    }
}

// The threads the fill spreads its columns over. The fill runs inside a job
// of the board's shared pool (the work on one layer's whole picture, beside
// the other layers', which take far less), where that pool would run a
// nested job on the calling thread alone; so the fill has workers of its
// own, as many as the shared pool has (which follows "CV_THREADS").
row_pool& fill_pool()
{
    static row_pool pool(std::min(row_pool::shared().workers(), row_pool::max_default_workers));
    return pool;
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
    // The sides read only the 4:3 area and each writes its own columns.
    const std::array<std::optional<side_plan>, 2> plans{
        plan_side(pixels, width, height, -1, side_columns),
        plan_side(pixels, width, height, +1, side_columns + layer_centre_width - 1)};
    std::array<const side_plan*, 2> sides{};
    uint32_t bits = 0;
    int planned = 0;
    for (std::size_t k = 0; k < plans.size(); ++k) {
        if (plans[k]) {
            bits |= 1u << k;
            sides[std::size_t(planned++)] = &*plans[k];
        }
    }
    fill_pool().run(
        planned * side_columns,
        [&](int first, int end) {
            column_scratch scratch(height);
            for (int i = first; i < end; ++i)
                fill_column(*sides[std::size_t(i / side_columns)], i % side_columns + 1, pixels, width, height, scratch);
        },
        4);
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
