#include "core/render3d/raster/raster_job.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// Lines: what a quad collapsed to two screen points draws, and the edges of
// the wireframe view. Clipped against the rectangle first (Liang-Barsky in
// double precision, the clipped ends rounded half away from zero), then
// stepped pixel by pixel so that every row job steps the same line.

namespace render3d {

bool clip_line(int32_t x0, int32_t x1, int32_t y0, int32_t y1, int32_t& xa, int32_t& ya, int32_t& xb, int32_t& yb)
{
    const double dx = double(xb) - double(xa);
    const double dy = double(yb) - double(ya);
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {double(xa) - x0, double(x1) - xa, double(ya) - y0, double(y1) - ya};
    double t0 = 0.0, t1 = 1.0;
    for (int k = 0; k < 4; ++k) {
        if (p[k] == 0.0) {
            if (q[k] < 0.0)
                return false;
        } else if (p[k] < 0.0) {
            t0 = std::max(t0, q[k] / p[k]);
        } else {
            t1 = std::min(t1, q[k] / p[k]);
        }
    }
    if (t0 > t1)
        return false;
    const double ax = xa, ay = ya;
    if (t1 < 1.0) {
        xb = int32_t(std::round(ax + dx * t1));
        yb = int32_t(std::round(ay + dy * t1));
    }
    if (t0 > 0.0) {
        xa = int32_t(std::round(ax + dx * t0));
        ya = int32_t(std::round(ay + dy * t0));
    }
    return true;
}

void draw_line(int32_t x0, int32_t x1, int32_t y0, int32_t y1, raster_job& job, int32_t xa, int32_t ya, int32_t xb,
               int32_t yb, bool every_other, uint32_t colour)
{
    if (!clip_line(x0, x1, y0, y1, xa, ya, xb, yb))
        return;
    bitmap_rgb32& picture = job.picture;
    step_line(xa, ya, xb, yb, [&](int32_t x, int32_t y) {
        if (x >= 0 && x < picture.width && y >= 0 && y < picture.height && y >= job.window_first &&
            y <= job.window_last && (!every_other || ((x ^ y) & 1) == 0))
            picture.pix(y, x) = colour;
    });
}

}  // namespace render3d
