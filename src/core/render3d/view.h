#pragma once

// The 3D view: everything the display list has said about how to look at the
// scene (viewport, projection, object matrix, light vector, light table) and
// the clip terms derived from them. Plain data, copied whole to save and
// restore it. The arithmetic is single precision without fused
// multiply-adds, in the order written here, so that every renderer that
// repeats it gets the same bits; only the clipper's edge intersections are
// double precision.

#include "core/render3d/geometry.h"

#include <array>
#include <cstdint>

namespace render3d {

// The planes of the view, in the order the clipper takes them.
enum view_plane : int { plane_top = 0, plane_bottom = 1, plane_left = 2, plane_right = 3, plane_count = 4 };

struct light_entry {
    float ambient = 0.0f;
    float diffuse = 0.0f;
    float specular = 0.0f;
    int32_t exponent_code = 0;
};

struct view_t {
    static constexpr int light_count = 256;

    int32_t centre_x = 0, centre_y = 0;  // viewport centre, board pixels
    // Picture pixels, inclusive; empty until the first viewport.
    int32_t clip_x0 = 0, clip_y0 = 0, clip_x1 = -1, clip_y1 = -1;
    float x_lo = 0.0f, x_hi = 0.0f, y_lo = 0.0f, y_hi = 0.0f;      // board pixels (x widened)
    float scale = 1.0f;        // picture pixels per board pixel
    uint8_t scaled_edges = 0;  // high-resolution raster above scale 1: far bounds one pixel out
    float wide_columns = 0.0f;
    float proj_x = 0.0f, proj_y = 0.0f;
    float offset_x = 0.0f, offset_y = 0.0f;
    std::array<float, 4> clip_terms{};  // slopes of the top, bottom, left and right planes
    std::array<float, 3> view_offset{};
    float yaw = 0.0f;
    float yaw_cos = 1.0f, yaw_sin = 0.0f;  // refreshed from `yaw` by each composed picture
    std::array<float, 12> matrix{};        // columns: images of the x, y, z axes, then the translation
    std::array<float, 3> light_vector{};
    std::array<light_entry, light_count> lights{};
    uint8_t specular_on = 0;

    // Viewport in board pixels; a full-width one is widened by the wide
    // columns on each side. Sets the clip rectangle and the clip terms.
    void set_viewport(float cx, float cy, float x_lo, float x_hi, float y_lo, float y_hi);
    void update_clip();
    void set_projection(float a, float b);
    void set_centre(float x, float y);
    void set_identity();
    void set_matrix(const float* m);  // twelve floats in list order
    void set_light_vector(float x, float y, float z);
    void set_light(int index, const light_entry& entry);  // index taken modulo 256

    // Object space to view space (matrix, view offset, then the yaw turn).
    void transform_point(point_t& p) const;
    // The matrix's 3 x 3 part only.
    void rotate_vector(float v[3]) const;
    // Perspective projection; the caller guarantees z > 0.
    void project(point_t& p) const;
    // The list's own polygons: board coordinates placed at the viewport
    // centre, no division, no projection scale.
    void project_flat(point_t& p) const;

    bool outside_top(const point_t& p) const { return p.y > clip_terms[plane_top] * p.z; }
    bool outside_bottom(const point_t& p) const { return p.y < clip_terms[plane_bottom] * p.z; }
    bool outside_left(const point_t& p) const { return p.x < clip_terms[plane_left] * p.z; }
    bool outside_right(const point_t& p) const { return p.x > clip_terms[plane_right] * p.z; }
    bool outside(int plane, const point_t& p) const
    {
        switch (plane) {
        case plane_top: return outside_top(p);
        case plane_bottom: return outside_bottom(p);
        case plane_left: return outside_left(p);
        default: return outside_right(p);
        }
    }

    // The point of edge A-B on a plane, written to `out` and projected.
    void clip_top(point_t& out, const point_t& a, const point_t& b) const;
    void clip_bottom(point_t& out, const point_t& a, const point_t& b) const;
    void clip_left(point_t& out, const point_t& a, const point_t& b) const;
    void clip_right(point_t& out, const point_t& a, const point_t& b) const;
    void clip_edge(int plane, point_t& out, const point_t& a, const point_t& b) const;
};

// A light direction: kept as given while it points up (y > 0), else made of
// unit length.
void make_light_vector(float out[3], float x, float y, float z);

}  // namespace render3d
