#include "core/board/corvin.h"

// The line-of-sight test of a silent walk: does the segment from a point to
// the eye (the origin of view space) pass through a quad? The quad's plane is
// its Newell normal, which suits quads that are not quite flat.

using namespace render3d;

bool corvin::sight_crosses_quad(const std::array<float, 3>& q, const std::array<const point_t*, 4>& c)
{
    float n[3] = {0.0f, 0.0f, 0.0f};
    for (int k = 0; k < 4; ++k) {
        const point_t& a = *c[k];
        const point_t& b = *c[(k + 1) & 3];
        n[0] += (a.y - b.y) * (a.z + b.z);
        n[1] += (a.z - b.z) * (a.x + b.x);
        n[2] += (a.x - b.x) * (a.y + b.y);
    }
    const point_t& c0 = *c[0];
    const float g = n[0] * (q[0] - c0.x) + n[1] * (q[1] - c0.y) + n[2] * (q[2] - c0.z);
    const float e = -(n[0] * c0.x + n[1] * c0.y + n[2] * c0.z);
    // Both ends on one side of the plane (or the segment in it): no crossing.
    if (g == e || (g > 0.0f && e > 0.0f) || (g < 0.0f && e < 0.0f))
        return false;
    const float s = 1.0f - g / (g - e);
    const float x[3] = {q[0] * s, q[1] * s, q[2] * s};
    // Inside every edge: the edge turns toward the point the way the corners
    // turn about the Newell normal.
    for (int k = 0; k < 4; ++k) {
        const point_t& a = *c[k];
        const point_t& b = *c[(k + 1) & 3];
        const float ex = b.x - a.x, ey = b.y - a.y, ez = b.z - a.z;
        const float px = x[0] - a.x, py = x[1] - a.y, pz = x[2] - a.z;
        const float turn = n[0] * (ey * pz - ez * py) + n[1] * (ez * px - ex * pz) + n[2] * (ex * py - ey * px);
        if (turn < 0.0f)
            return false;
    }
    return true;
}
