#pragma once

// Where a presented picture lies between the two newest logic frames. The
// picture's render position counts in board frame numbers; the logic frames
// carry the frame counter they were captured at. A picture between two
// consecutive logic frames trails its render position by two board frames,
// one between frames d board frames apart by d, so that at a game's slower
// logic rate the picture still moves on at every board frame.

#include <algorithm>
#include <cstdint>

namespace smoothing {

// The weight of the newer frame, 0..1: 1 when there is no older frame or
// the newer one is not after it.
inline double picture_weight(double x, bool has_older, int32_t older, int32_t newer)
{
    if (!has_older || newer <= older)
        return 1.0;
    const double d = double(int64_t(newer) - older);
    const double p = d == 1.0 ? x - 2.0 : x - d;
    return std::clamp((p - older) / d, 0.0, 1.0);
}

}  // namespace smoothing
