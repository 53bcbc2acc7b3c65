#pragma once

// The frame loop counts a presented picture's moment in board frames: the
// newest logic-frame number it is given is the board's frame counter, which
// moves on at every board frame whatever the game's logic rate, and a
// picture lies between the last frame run and the one being due. The board
// places a picture between its two newest logic frames (numbered by the
// frame counter they were captured at) from a render position that trails
// consecutive logic frames by two board frames and frames d apart by d.
// These turn the loop's numbers into the board's render positions.

#include <algorithm>
#include <cstdint>

namespace loop {

// The render position of a picture at `moment`, given the frame numbers of
// the two newest logic frames (-1: none). Between consecutive logic frames
// the position is one board frame further on, so that the picture moves
// from the older frame to the newer one over the frame after the newer
// one was captured.
inline double render_position(double moment, int64_t older, int64_t newer)
{
    const bool consecutive = older >= 0 && newer == older + 1;
    return consecutive ? moment + 1.0 : moment;
}

// The render position that shows the newest logic frame itself, never
// behind the frame counter `counter`.
inline double newest_position(int64_t counter, int64_t older, int64_t newer)
{
    double x = render_position(double(counter), older, newer);
    if (older >= 0 && newer > older)
        x = std::max(x, double(newer + (newer - older)));
    return x;
}

}  // namespace loop
