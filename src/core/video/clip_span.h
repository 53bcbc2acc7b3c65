#pragma once

// A clip rectangle (inclusive bounds) cut to a target picture, as half-open
// ranges: what composition and the layer copies may touch.

#include "core/common/bitmap.h"

#include <algorithm>
#include <cstdint>

struct clip_span {
    int32_t x0, x1, y0, y1;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

inline clip_span within(const bitmap_rgb32& target, const rectangle& clip)
{
    return {std::max(clip.min_x, 0), std::min(clip.max_x + 1, target.width), std::max(clip.min_y, 0),
            std::min(clip.max_y + 1, target.height)};
}
