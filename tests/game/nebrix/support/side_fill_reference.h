#pragma once

// The side fill of Nebrix's tile layer 3 as it was first written: a plain
// walk of the rule (slant records at the edge column, per-row slopes, four
// sub-samples a side column, coverage of each target row), kept to check
// that the faster fill gives the same pixels, and to time against it. And
// the trench layers both are checked and timed on.

#include <cstdint>
#include <vector>

namespace nbx_test {

// Bit 0 the left side, bit 1 the right side filled; 0 for a picture whose
// width is not 496 plus both sides.
uint32_t reference_side_fill(uint32_t* pixels, int width, int height, int side_columns);

// A layer of 384 rows with `side_columns` empty columns each side: a trench
// whose walls are bands of five colours slanting more steeply further down,
// with empty gaps, scrolled down by `scroll` rows.
std::vector<uint32_t> trench_layer(int side_columns, int scroll);

}  // namespace nbx_test
