/*
 * Turns the game's stored line into a loop the pilot can index and finds the car's place on it.
 * Points are read through the board's bus, measured around the closed loop and, if wanted, laid
 * out again at equal steps. The caller checks the length between reading and resampling, because
 * resampling divides by it. Afterwards nearest_point is called each frame with its own previous
 * result, which keeps the search short.
 */
#include "game/kartova/pilot/pilot_line.h"

#include "core/board/corvin.h"
#include "game/kartova/memory/game_memory.h"

#include <algorithm>
#include <cmath>

namespace game::kv {

namespace {

constexpr std::size_t min_points = 8;
constexpr uint32_t point_size = 16;  // x float at +0, z float at +4
constexpr int32_t search_behind = 3, search_points = 12;

double segment(const pilot_point& a, const pilot_point& b)
{
    return std::hypot(double(b.x) - a.x, double(b.z) - a.z);
}

}  // namespace

std::vector<pilot_point> read_pilot_line(corvin& board, uint32_t record)
{
    const uint32_t address = read_u32(board, record + car::lane);
    // A longer line is cut at the limit, and the loop then closes from the last point kept.
    const std::size_t count = std::min<std::size_t>(read_u16(board, record + car::lane_length), pilot_line_max_points);
    std::vector<pilot_point> points;
    if (count < min_points)
        return points;
    points.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const uint32_t p = address + point_size * uint32_t(i);
        const pilot_point q{read_float(board, p), read_float(board, p + 4)};
        // One bad coordinate rejects the whole line, since it would spoil every length computed
        // from it.
        if (!std::isfinite(q.x) || !std::isfinite(q.z))
            return {};
        points.push_back(q);
    }
    return points;
}

double loop_length(const std::vector<pilot_point>& points)
{
    double length = 0.0;
    // The modulo adds the segment from the last point back to the first.
    for (std::size_t i = 0; i < points.size(); ++i)
        length += segment(points[i], points[(i + 1) % points.size()]);
    return length;
}

// Needs at least one point, a positive spacing and a loop of positive length; drive checks these
// first.
std::vector<pilot_point> resample_loop(const std::vector<pilot_point>& points, float spacing,
                                       std::vector<int32_t>& source_index)
{
    const std::size_t n = points.size();
    std::vector<double> at(n + 1, 0.0);  // distance along the loop of each point; at[n] the whole loop
    for (std::size_t i = 0; i < n; ++i)
        at[i + 1] = at[i] + segment(points[i], points[(i + 1) % n]);
    const double length = at[n];
    // The count is rounded and the step fitted to it, so the loop closes evenly: 100 units at a
    // spacing of 8 give 13 points 7.69 apart.
    const std::size_t count = std::max<std::size_t>(min_points, std::size_t(std::llround(length / spacing)));
    const double step = length / double(count);

    std::vector<pilot_point> out;
    out.reserve(count);
    std::size_t i = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const double s = step * double(k);
        // The distance s only grows, so i never goes back and one pass over the source is enough.
        // Coinciding points are stepped over.
        while (i + 1 < n && at[i + 1] <= s)
            ++i;
        const pilot_point& a = points[i];
        const pilot_point& b = points[(i + 1) % n];
        const double part = at[i + 1] > at[i] ? (s - at[i]) / (at[i + 1] - at[i]) : 0.0;
        out.push_back({float(a.x + (double(b.x) - a.x) * part), float(a.z + (double(b.z) - a.z) * part)});
    }
    source_index.resize(n);
    // A source point near the end can round up to count, and the modulo maps it to point 0: at 99
    // of those 100 units, 12.87 rounds to 13 and becomes 0.
    for (std::size_t j = 0; j < n; ++j)
        source_index[j] = int32_t(std::llround(at[j] / step) % int64_t(count));
    return out;
}

int32_t nearest_point(const std::vector<pilot_point>& line, float x, float z, int32_t last)
{
    const std::size_t n = line.size();
    // Squared distances are enough for comparing and save the root.
    const auto distance = [&](int32_t i) {
        const pilot_point& p = line[std::size_t(i)];
        return (double(p.x) - x) * (double(p.x) - x) + (double(p.z) - z) * (double(p.z) - z);
    };
    int32_t best = -1;
    double best_distance = 0.0;
    const auto consider = [&](int32_t i) {
        const double d = distance(i);
        // On a tie the point considered first stays.
        if (best < 0 || d < best_distance) {
            best = i;
            best_distance = d;
        }
    };
    // A line of twelve points or fewer is searched whole, as the window would cover it anyway.
    if (last < 0 || n <= std::size_t(search_points)) {
        for (std::size_t i = 0; i < n; ++i)
            consider(int32_t(i));
    } else {
        // The window reaches 3 points back and 8 forward, wrapping at the start: from 2 on a line
        // of 500 it covers 499 and 0 to 10. This keeps the result from jumping to another stretch
        // of the course that runs close by.
        for (int32_t k = 0; k < search_points; ++k)
            consider(loop_index(int64_t(last) - search_behind + k, n));
    }
    return best;
}

}  // namespace game::kv
