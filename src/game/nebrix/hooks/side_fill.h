#pragma once

// The side columns of tile layer 3 on a widened screen. The layer shows the
// trench walls: their diagonal and vertical edges are measured row by row at
// the 4:3 area's edges and the edge column is smeared outward along those
// slants. Pictures whose edge pixels repeat are served from a small cache.

#include "game/nebrix/hooks/gameplay_state.h"

#include <cstdint>

class corvin;

namespace game::nbx {

// The layer width for a picture with side columns on both sides.
inline constexpr int layer_centre_width = 496;

// The hook: fills layer 3's side columns when the switch is on, the layer
// is not scrolled above its top and its map shows wall tiles at both edges
// of the 4:3 area. True when a side was filled.
bool fill_layer3_sides(corvin& board, gameplay_state& s, int layer, uint32_t* pixels, int width, int height,
                       int side_columns);

// The fill behind a four-entry cache keyed by the edge pixels.
bool cached_side_fill(fill_cache_t& cache, uint32_t* pixels, int width, int height, int side_columns);

// The fill without the cache: bit 0 the left side, bit 1 the right side was
// filled; 0 for a picture whose width is not 496 plus both sides. The side
// columns are spread over worker threads of the fill's own (as many as the
// board's shared pool has); each writes only its own columns.
uint32_t fill_side_bits(uint32_t* pixels, int width, int height, int side_columns);
bool fill_sides(uint32_t* pixels, int width, int height, int side_columns);

}  // namespace game::nbx
