#pragma once

// What one drawing thread carries while it draws quads: the picture, the
// view whose rows it owns, the clip rectangle that lines and columns obey
// (the whole batch's, so that a quad's edges come out the same in every row
// job), the rows a line may write, the quad being drawn and the rows its
// blended shadows touched. Each row job has its own; nothing in it is shared.

#include "core/common/bitmap.h"
#include "core/render3d/view.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace corvin_raytrace {
class bvh;
struct lamp;
class receiver;
class receiver_shading;
}  // namespace corvin_raytrace

namespace render3d {

struct raster_job {
    bitmap_rgb32& picture;
    const view_t& view;  // clip_y0..clip_y1: the rows this job draws
    int32_t clip_x0 = 0, clip_x1 = -1, clip_y0 = 0, clip_y1 = -1;
    int32_t window_first = -0x40000000, window_last = 0x40000000;
    int32_t quad_index = 0;
    bool owner_tested = false;  // the quad is a shadow drawn with the owner test
    int32_t shadow_row_min = 0x40000000, shadow_row_max = -1;
    // Ray tracing of the call: the batch's hierarchy (null: no receivers),
    // its lamps and light direction, and the shading of the receiver being
    // drawn (null for other quads).
    const corvin_raytrace::bvh* scene = nullptr;
    const corvin_raytrace::lamp* lamps = nullptr;
    std::size_t lamp_count = 0;
    std::array<float, 3> light{};
    corvin_raytrace::receiver_shading* shading = nullptr;

    raster_job(bitmap_rgb32& p, const view_t& v)
        : picture(p), view(v), clip_x0(v.clip_x0), clip_x1(v.clip_x1), clip_y0(v.clip_y0), clip_y1(v.clip_y1)
    {
    }
    void note_shadow_row(int32_t row)
    {
        if (row < shadow_row_min)
            shadow_row_min = row;
        if (row > shadow_row_max)
            shadow_row_max = row;
    }
};

// Picture markers of the 3D: an empty pixel, a pixel darkened by a blended
// shadow (bit 24), and a shadow over nothing (top byte 0xFD, half the
// shadow's colour below it).
inline constexpr uint32_t empty_pixel = 0xFF000000;
inline constexpr uint32_t shadowed_bit = 0x01000000;
inline constexpr uint32_t shadow_over_nothing = 0xFD000000;
inline constexpr uint32_t half_mask = 0x7F7F7F;

// ceil, truncated to an int as the conversion gives it, without a library
// call for the values a picture holds.
inline int32_t ceil_to_int(float v)
{
    if (!(v > -8388608.0f && v < 8388608.0f))
        return truncate_to_int(std::ceil(v));
    const int32_t t = int32_t(v);
    return t + (float(t) < v ? 1 : 0);
}

// A game may put a corner anywhere on the screen, or at NaN. Rows and
// columns are worked out from float positions held to +-2^30 (NaN to the
// low end), far beyond any picture, so that the row or column next to one
// is still an int; a corner beyond them only moves where its edges are
// clipped.
inline constexpr float coordinate_limit = 1073741824.0f;  // 2^30
inline int32_t ceil_to_held_int(float v)
{
    if (!(v > -coordinate_limit))
        return -0x40000000;
    if (v > coordinate_limit)
        return 0x40000000;
    return ceil_to_int(v);
}

// The far end of a quad whose corners fall on exactly two screen points
// (a line from corner 0 to it); null when they fall on one point or on
// three or more.
inline const point_t* line_end(const quad_t& q)
{
    const point_t& c0 = *q.corners[0];
    const point_t* other = nullptr;
    for (int k = 1; k < 4; ++k) {
        const point_t& p = *q.corners[k];
        if (p.screen_x == c0.screen_x && p.screen_y == c0.screen_y)
            continue;
        if (!other)
            other = &p;
        else if (p.screen_x != other->screen_x || p.screen_y != other->screen_y)
            return nullptr;
    }
    return other;
}

// Clips a line to the rectangle x0..x1, y0..y1 (Liang-Barsky in double
// precision, the clipped ends rounded half away from zero); false when
// nothing of it is left.
bool clip_line(int32_t x0, int32_t x1, int32_t y0, int32_t y1, int32_t& xa, int32_t& ya, int32_t& xb, int32_t& yb);

// Steps from (xa, ya) to (xb, yb) one pixel at a time, both ends included,
// the way the hardware draws a line, calling `visit(x, y)` at each pixel.
template <typename Visit>
void step_line(int32_t xa, int32_t ya, int32_t xb, int32_t yb, Visit&& visit)
{
    const int32_t sx = xa < xb ? 1 : -1, sy = ya < yb ? 1 : -1;
    const int32_t adx = xb > xa ? xb - xa : xa - xb, ady = yb > ya ? yb - ya : ya - yb;
    int32_t error = adx - ady, x = xa, y = ya;
    for (;;) {
        visit(x, y);
        if (x == xb && y == yb)
            return;
        const int32_t e2 = 2 * error;
        if (e2 > -ady) {
            error -= ady;
            x += sx;
        }
        if (e2 < adx) {
            error += adx;
            y += sy;
        }
    }
}

// A clipped line between two picture points, Bresenham inclusive, written
// only inside the picture and the job's row window; with `every_other` only
// where column + row is even.
void draw_line(int32_t x0, int32_t x1, int32_t y0, int32_t y1, raster_job& job, int32_t xa, int32_t ya, int32_t xb,
               int32_t yb, bool every_other, uint32_t colour);

// The native-scale edge walk of one quad within the view's rows and clip
// columns, each non-empty span handed to `out` (context, row, first, last)
// instead of drawn.
void edge_walk_spans(const view_t& v, const quad_t& q, void (*out)(void*, int32_t, int32_t, int32_t),
                     void* context);

// A receiving quad as the tracer sees it: its corners in view space and on
// the picture, lit from `light`.
corvin_raytrace::receiver receiver_of(const quad_t& q, const std::array<float, 3>& light);

}  // namespace render3d
