#pragma once

// The start-up check's synthetic scene: 1,124 quads from integer hashes,
// the same on every machine, sized to the picture.

#include "core/render3d/geometry.h"

#include <cstdint>
#include <vector>

namespace render3d {

struct gpu3d_test_scene {
    std::vector<point_t> points;
    std::vector<quad_t> quads;

    static gpu3d_test_scene make(int32_t width, int32_t height);
    // Corners (x, y), (x + width, y), (x + width + shear, y + height),
    // (x + shear, y + height); receiver -1, all else zero.
    void add_quad(float x, float y, float width, float height, float shear, uint32_t colour, uint32_t object);
    // Points each quad at its four points (after the last add_quad).
    void link();
};

}  // namespace render3d
