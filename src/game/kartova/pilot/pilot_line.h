#pragma once

// The autopilot's racing line: the game's line read from RAM, closed into
// a loop, optionally resampled to even spacing, and the search for the
// point nearest the car.

#include "game/kartova/pilot/pilot.h"

#include <cstdint>
#include <vector>

class corvin;

namespace game::kv {

inline constexpr std::size_t pilot_line_max_points = 2000;

// The line of the car record at `record`: up to 2,000 points of x and z.
// Empty when the record names no line of at least 8 finite points.
std::vector<pilot_point> read_pilot_line(corvin& board, uint32_t record);

// The length of the closed loop through the points.
double loop_length(const std::vector<pilot_point>& points);

// The loop resampled into max(8, round(length / spacing)) points the same
// distance apart, starting at the first point; `source_index` receives each
// source point's index in the result.
std::vector<pilot_point> resample_loop(const std::vector<pilot_point>& points, float spacing,
                                       std::vector<int32_t>& source_index);

// The point nearest (x, z): the whole line when `last` is negative, else
// the twelve points from three behind `last`.
int32_t nearest_point(const std::vector<pilot_point>& line, float x, float z, int32_t last);

// Index arithmetic on the loop.
inline int32_t loop_index(int64_t i, std::size_t n)
{
    const int64_t m = int64_t(n);
    return int32_t(((i % m) + m) % m);
}

}  // namespace game::kv
