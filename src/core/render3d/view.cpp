/*
 * Turns viewport, projection and matrix settings into screen positions and clip slopes. A point
 * goes through transform_point, is tested against clip_terms by the outside functions, is cut by
 * clip_edge where an edge crosses a plane, and ends in project. clip_terms are derived from
 * bounds, centre, offsets and projection, so the setters of those values finish with update_clip.
 * They are usable once both the viewport and a nonzero projection have been set.
 */
#include "core/render3d/view.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

namespace render3d {

namespace {

// A viewport reaching both edges of the 4:3 picture is a full-screen view.
constexpr float full_width_left = 1.0f;
constexpr float full_width_right = 494.0f;

// CV_LOG_VIEWPORT: each viewport the process has not set before, once.
void log_viewport(float cx, float cy, float x_lo, float x_hi, float y_lo, float y_hi)
{
    // Looked up once per process; setting the variable later has no effect.
    static const bool on = std::getenv("CV_LOG_VIEWPORT") != nullptr;
    if (!on)
        return;
    static std::mutex mutex;
    static std::set<std::array<int32_t, 6>> seen;
    // Integer keys make viewports that differ only in dropped fractions count as one. The set is
    // shared by the whole process, hence the lock.
    const std::array<int32_t, 6> key{truncate_to_int(cx),   truncate_to_int(cy),   truncate_to_int(x_lo),
                                     truncate_to_int(x_hi), truncate_to_int(y_lo), truncate_to_int(y_hi)};
    std::lock_guard lock(mutex);
    if (seen.insert(key).second)
        std::fprintf(stderr, "viewport c=(%g,%g) x=%g..%g y=%g..%g\n", cx, cy, x_lo, x_hi, y_lo, y_hi);
}

}  // namespace

void view_t::set_viewport(float cx, float cy, float lo_x, float hi_x, float lo_y, float hi_y)
{
    log_viewport(cx, cy, lo_x, hi_x, lo_y, hi_y);
    centre_x = truncate_to_int(cx);
    centre_y = truncate_to_int(cy);
    x_lo = lo_x;
    x_hi = hi_x;
    y_lo = lo_y;
    y_hi = hi_y;
    const float m = wide_columns;
    // With m = 50, bounds 0 to 495 become -50 to 545. At scale 2 the clip columns are then 0 to
    // 1191, which is 596 board columns of two pixels each.
    if (m > 0.0f && x_lo <= full_width_left && x_hi >= full_width_right) {
        x_lo -= m;
        x_hi += m;
    }
    // The picture's column 0 is board column -m.
    const float s = scale;
    clip_x0 = truncate_to_int((x_lo + m) * s);
    clip_y0 = truncate_to_int(y_lo * s);
    // The far bound is inclusive: adding 1 before scaling and taking 1 off afterwards keeps the
    // last board pixel's whole width.
    clip_x1 = truncate_to_int((x_hi + m + 1.0f) * s) - 1;
    clip_y1 = truncate_to_int((y_hi + 1.0f) * s) - 1;
    update_clip();
}

// Solves the projection for y/z and x/z at each edge, so the outside tests need a multiplication
// and no division. With centre_y = 192, y_lo = 0, no offset and proj_y = 384, the top slope is
// 0.5. Code that writes one of these fields directly has to call this afterwards.
void view_t::update_clip()
{
    const float e = scaled_edges ? 1.0f : 0.0f;
    const float cx = float(centre_x);
    const float cy = float(centre_y);
    clip_terms[plane_top] = (cy - y_lo - offset_y) / proj_y;
    clip_terms[plane_bottom] = (cy - (y_hi + e) - offset_y) / proj_y;
    clip_terms[plane_left] = (x_lo - cx - offset_x) / proj_x;
    clip_terms[plane_right] = (x_hi + e - cx - offset_x) / proj_x;
}

void view_t::set_projection(float a, float b)
{
    proj_x = a;
    proj_y = b;
    update_clip();
}

void view_t::set_centre(float x, float y)
{
    offset_x = x;
    offset_y = y;
    update_clip();
}

void view_t::set_identity() { matrix = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f}; }

void view_t::set_matrix(const float* m)
{
    for (int i = 0; i < 12; ++i)
        matrix[i] = m[i];
}

void view_t::set_light_vector(float x, float y, float z) { make_light_vector(light_vector.data(), x, y, z); }

// The mask equals a modulo because light_count is a power of two; index -1 lands on 255.
void view_t::set_light(int index, const light_entry& entry) { lights[index & (light_count - 1)] = entry; }

void view_t::transform_point(point_t& p) const
{
    const std::array<float, 12>& m = matrix;
    // Held in locals because each result needs the old x, y and z.
    const float x1 = m[0] * p.x + m[3] * p.y + m[6] * p.z + m[9] + view_offset[0];
    const float y1 = m[1] * p.x + m[4] * p.y + m[7] * p.z + m[10] + view_offset[1];
    const float z1 = m[2] * p.x + m[5] * p.y + m[8] * p.z + m[11] + view_offset[2];
    p.x = yaw_cos * x1 - yaw_sin * z1;
    p.y = y1;
    p.z = yaw_sin * x1 + yaw_cos * z1;
}

void view_t::rotate_vector(float v[3]) const
{
    const std::array<float, 12>& m = matrix;
    // Neither the view offset nor the yaw turn is applied, so the result is not in the space
    // transform_point yields.
    const float x = v[0], y = v[1], z = v[2];
    v[0] = m[0] * x + m[3] * y + m[6] * z;
    v[1] = m[1] * x + m[4] * y + m[7] * z;
    v[2] = m[2] * x + m[5] * y + m[8] * z;
}

void view_t::project(point_t& p) const
{
    p.rx = p.x / p.z;
    p.ry = p.y / p.z;
    p.screen_xf = (proj_x * p.rx + offset_x + float(centre_x) + wide_columns) * scale;
    // Screen rows grow downward while y grows upward, hence the subtraction. For columns, x = 1, z
    // = 4, proj_x = 400 and centre_x = 248 give 348 at scale 1 without offset or wide columns.
    p.screen_yf = (float(centre_y) - (proj_y * p.ry + offset_y)) * scale;
    p.screen_x = truncate_to_int(p.screen_xf);
    p.screen_y = truncate_to_int(p.screen_yf);
}

void view_t::project_flat(point_t& p) const
{
    // rx and ry take the undivided coordinates, and offset_x and offset_y play no part.
    p.rx = p.x;
    p.ry = p.y;
    p.screen_xf = (p.x + float(centre_x) + wide_columns) * scale;
    p.screen_yf = (float(centre_y) - p.y) * scale;
    p.screen_x = truncate_to_int(p.screen_xf);
    p.screen_y = truncate_to_int(p.screen_yf);
}

namespace {

// The point of edge A-B where coordinate u (y or x) equals c times z:
// t A + (1 - t) B, in double precision.
void intersect(point_t& out, const point_t& a, const point_t& b, double c, bool on_y)
{
    const double au = on_y ? a.y : a.x;
    const double bu = on_y ? b.y : b.x;
    const double az = a.z, bz = b.z;
    // Solves u = c * z along the edge. For y from 2 at A to 0 at B, z = 2 and c = 0.5, t is 0.5
    // and the new y is 1. The ends must lie on different sides of the plane, or the divisor can be
    // zero.
    const double t = (c * bz - bu) / ((bz - az) * c - (bu - au));
    const double u = 1.0 - t;
    out.x = float(double(a.x) * t + double(b.x) * u);
    out.y = float(double(a.y) * t + double(b.y) * u);
    out.z = float(az * t + bz * u);
    out.moved_far = 0;
    out.moved = 0.0f;
}

}  // namespace

void view_t::clip_top(point_t& out, const point_t& a, const point_t& b) const { clip_edge(plane_top, out, a, b); }

void view_t::clip_bottom(point_t& out, const point_t& a, const point_t& b) const
{
    clip_edge(plane_bottom, out, a, b);
}

void view_t::clip_left(point_t& out, const point_t& a, const point_t& b) const { clip_edge(plane_left, out, a, b); }

void view_t::clip_right(point_t& out, const point_t& a, const point_t& b) const { clip_edge(plane_right, out, a, b); }

void view_t::clip_edge(int plane, point_t& out, const point_t& a, const point_t& b) const
{
    // The top and bottom planes bound y, the left and right ones x.
    intersect(out, a, b, clip_terms[plane & 3], plane < plane_left);
    project(out);
}

void make_light_vector(float out[3], float x, float y, float z)
{
    if (!(y > 0.0f)) {
        const float length = std::sqrt(x * x + y * y + z * z);
        x /= length;
        y /= length;
        z /= length;
    }
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

}  // namespace render3d
