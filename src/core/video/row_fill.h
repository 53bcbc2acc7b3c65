#pragma once

// Filling runs of picture rows with one value. The first row is filled and
// copied down: the copies run at memory speed where a plain fill of a
// four-byte pattern does not.

#include "core/common/bitmap.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// Columns [x0, x1) of rows [y0, y1) become `value`.
inline void fill_rows(bitmap_rgb32& picture, int32_t y0, int32_t y1, int32_t x0, int32_t x1, uint32_t value)
{
    if (y0 >= y1 || x0 >= x1)
        return;
    uint32_t* first = picture.row(y0) + x0;
    std::fill(first, first + (x1 - x0), value);
    for (int32_t y = y0 + 1; y < y1; ++y)
        std::memcpy(picture.row(y) + x0, first, std::size_t(x1 - x0) * sizeof(uint32_t));
}

// Whole rows [y0, y1).
inline void fill_rows(bitmap_rgb32& picture, int32_t y0, int32_t y1, uint32_t value)
{
    fill_rows(picture, y0, y1, 0, picture.width, value);
}
