#include "core/board/corvin.h"

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include <cmath>

// Whole-object culling against the view, and the two transforms applied to
// view-space points after the object matrix: the half turn about the list's
// reference axis and the free camera.

using namespace render3d;

bool corvin::box_outside_view(const float box[6]) const
{
    const std::array<float, 12>& m = view.matrix;
    const glm::vec3 axis[3] = {{m[0], m[1], m[2]}, {m[3], m[4], m[5]}, {m[6], m[7], m[8]}};
    const glm::vec3 centre = axis[0] * box[0] + axis[1] * box[1] + axis[2] * box[2] + glm::vec3(m[9], m[10], m[11]);
    const std::array<float, 4>& c = view.clip_terms;
    // Each plane's normal points into the view: behind z = -1, and the four
    // planes x = c2 z, x = c3 z, y = c0 z, y = c1 z.
    const glm::vec3 normals[5] = {{0.0f, 0.0f, 1.0f},
                                  {1.0f, 0.0f, -c[plane_left]},
                                  {-1.0f, 0.0f, c[plane_right]},
                                  {0.0f, -1.0f, c[plane_top]},
                                  {0.0f, 1.0f, -c[plane_bottom]}};
    constexpr float margin = 1.0f;
    for (const glm::vec3& n : normals) {
        // The box's farthest reach along the normal.
        float reach = glm::dot(n, centre);
        for (int k = 0; k < 3; ++k)
            reach += std::fabs(glm::dot(n, axis[k])) * box[3 + k];
        if (reach < -margin)
            return true;
    }
    return false;
}

void corvin::turn_and_free_camera(point_t& p, bool turn) const
{
    float x = p.x, y = p.y, z = p.z;
    if (turn) {
        // A half turn about the axis through P along N.
        const std::array<float, 3>& P = reference_point;
        const std::array<float, 3>& N = reference_axis;
        const float dx = x - P[0], dy = y - P[1], dz = z - P[2];
        const float h2 = 2.0f * (N[0] * dx + N[1] * dy + N[2] * dz);
        x = P[0] + h2 * N[0] - dx;
        y = P[1] + h2 * N[1] - dy;
        z = P[2] + h2 * N[2] - dz;
    }
    if (free_camera.on) {
        const std::array<float, 9>& F = free_camera.rotation;
        const std::array<float, 3>& f = free_camera.translation;
        const float fx = F[0] * x + F[1] * y + F[2] * z + f[0];
        const float fy = F[3] * x + F[4] * y + F[5] * z + f[1];
        const float fz = F[6] * x + F[7] * y + F[8] * z + f[2];
        x = fx;
        y = fy;
        z = fz;
    }
    p.x = x;
    p.y = y;
    p.z = z;
}
