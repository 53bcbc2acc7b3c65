#pragma once

// Seams of blended pictures. Between two logic frames, neighbouring ground
// objects are drawn with poses blended apart and can open thin gaps along
// the borders they share. The open edges of an object's nearly level
// polygons (model space, found once per object) become seam records in view
// space as the object is drawn; at the end of the batch, nearly parallel
// edges of different objects are paired and the gap between them is filled
// with quads drawn behind everything else. Plain records here; the board's
// side is in seams.cpp.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace render3d {

// An open edge of an object's polygon, in model space.
struct seam_edge {
    std::array<float, 3> a{}, b{};  // end points
    std::array<float, 3> centre{};  // the polygon's centroid
    std::array<float, 3> normal{};  // the polygon's unit normal
    int32_t polygon = 0;            // polygon number within the object
};

// An open edge of a drawn object, in view space.
struct seam_record {
    std::array<float, 3> a{}, b{};
    std::array<float, 3> centre{};
    std::array<float, 3> direction{};  // unit image of the negated normal
    float width = 0.0f;                // twice the object's scale
    int64_t colour = -1;               // the polygon's colour in this picture; -1 not drawn
    uint32_t serial = 0;               // one value per drawn object
    int32_t polygon = 0;
    uint8_t late = 0;  // the object is drawn after all others
};

// Edges of a nearly level polygon closer than this (model units) to a
// neighbour count as shared; shorter open stretches are left alone.
inline constexpr float seam_tolerance = 2.0f;

void add_seam_edge(std::vector<seam_edge>& edges, const std::array<float, 3>& a, const std::array<float, 3>& b,
                   const std::array<float, 3>& centre, const std::array<float, 3>& normal, int32_t polygon);

// The open edges of the object at word `first` of `data` (`length` words,
// at most `polygon_limit` polygons, 0 for no limit), walked as the object
// decoder walks it.
std::vector<seam_edge> find_open_edges(const uint32_t* data, std::size_t first, std::size_t length,
                                       uint32_t polygon_limit);

}  // namespace render3d
