#pragma once

// Helpers of the wide layer extension that do not need the board.

#include "core/common/bitmap.h"

#include <cstdint>
#include <optional>

// The colour covering at least 99 % of columns x0 to x1 - 1 of rows 0-383 of
// the picture. With `colour` = 0xFF000000 (the transparency marker) the
// colour is not given: the first pixel's colour is tried, then the majority
// candidate of all pixels; otherwise only `colour` is counted. None when
// x1 <= x0 or no colour reaches the share.
std::optional<uint32_t> find_dominant_colour(const bitmap_rgb32& picture, int32_t x0, int32_t x1, uint32_t colour);
