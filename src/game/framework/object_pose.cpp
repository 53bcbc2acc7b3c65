/*
 * Builds and combines the twelve-float matrices of added objects. A pose starts as the identity,
 * is turned, moved and scaled in the order of the calls, and is then flattened by matrix(). Since
 * turns and moves act in the pose's own frame, a move before a turn ends elsewhere than one after
 * it.
 */
#include "game/framework/object_pose.h"

#include <cmath>

namespace game {

namespace {

// Both results are worked out before either vector is replaced, as each needs the other's old
// value. A quarter turn (16384) of the identity through turn_y gives ex = (0, 0, 1) and ez = (-1,
// 0, 0), up to rounding.
void turn_pair(glm::vec3& p, glm::vec3& q, int16_t angle)
{
    const float a = radians(angle);
    const float c = std::cos(a), s = std::sin(a);
    const glm::vec3 np = p * c - q * s;
    const glm::vec3 nq = p * s + q * c;
    p = np;
    q = nq;
}

bool finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

std::array<float, 12> pose::matrix() const
{
    return {ex.x, ex.y, ex.z, ey.x, ey.y, ey.z, ez.x, ez.y, ez.z, t.x, t.y, t.z};
}

bool pose::finite() const { return game::finite(ex) && game::finite(ey) && game::finite(ez) && game::finite(t); }

void turn_y(pose& p, int16_t angle) { turn_pair(p.ez, p.ex, angle); }
void turn_x(pose& p, int16_t angle) { turn_pair(p.ey, p.ez, angle); }
void turn_z(pose& p, int16_t angle) { turn_pair(p.ex, p.ey, angle); }

glm::vec3 rotate(const pose& p, glm::vec3 offset) { return p.ex * offset.x + p.ey * offset.y + p.ez * offset.z; }

void move(pose& p, glm::vec3 offset) { p.t = p.t + rotate(p, offset); }

void scale_axes(pose& p, float factor)
{
    p.ex = p.ex * factor;
    p.ey = p.ey * factor;
    p.ez = p.ez * factor;
}

matrix12 compose(const matrix12& outer, const matrix12& inner)
{
    matrix12 out{};
    for (std::size_t col = 0; col < 4; ++col) {
        const float* v = &inner[col * 3];
        for (std::size_t r = 0; r < 3; ++r) {
            float s = outer[r] * v[0] + outer[3 + r] * v[1] + outer[6 + r] * v[2];
            // Only the fourth column is a point; the axis images are directions and take no
            // translation.
            if (col == 3)
                s += outer[9 + r];
            out[col * 3 + r] = s;
        }
    }
    return out;
}

bool invert_rotation(const matrix12& m, rows3d& inverse, double min_determinant)
{
    auto r = [&](int i, int j) { return double(m[std::size_t(3 * j + i)]); };
    const double det = r(0, 0) * (r(1, 1) * r(2, 2) - r(1, 2) * r(2, 1)) -
                       r(0, 1) * (r(1, 0) * r(2, 2) - r(1, 2) * r(2, 0)) +
                       r(0, 2) * (r(1, 0) * r(2, 1) - r(1, 1) * r(2, 0));
    // A NaN determinant would pass the magnitude comparison, so finiteness is tested first.
    if (!std::isfinite(det) || std::fabs(det) < min_determinant)
        return false;
    // The adjugate over the determinant.
    inverse[0][0] = (r(1, 1) * r(2, 2) - r(1, 2) * r(2, 1)) / det;
    inverse[0][1] = (r(0, 2) * r(2, 1) - r(0, 1) * r(2, 2)) / det;
    inverse[0][2] = (r(0, 1) * r(1, 2) - r(0, 2) * r(1, 1)) / det;
    inverse[1][0] = (r(1, 2) * r(2, 0) - r(1, 0) * r(2, 2)) / det;
    inverse[1][1] = (r(0, 0) * r(2, 2) - r(0, 2) * r(2, 0)) / det;
    inverse[1][2] = (r(0, 2) * r(1, 0) - r(0, 0) * r(1, 2)) / det;
    inverse[2][0] = (r(1, 0) * r(2, 1) - r(1, 1) * r(2, 0)) / det;
    inverse[2][1] = (r(0, 1) * r(2, 0) - r(0, 0) * r(2, 1)) / det;
    inverse[2][2] = (r(0, 0) * r(1, 1) - r(0, 1) * r(1, 0)) / det;
    return true;
}

// The two matrices must be different objects: out[9] is written in the first pass while m[9] is
// still read in the later ones.
bool invert(const matrix12& m, matrix12& out, double min_determinant)
{
    rows3d inv;
    if (!invert_rotation(m, inv, min_determinant))
        return false;
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j)
            out[3 * j + i] = float(inv[i][j]);
        // Undoing x' = R x + t gives x = R⁻¹ x' - R⁻¹ t, so the translation is the negated,
        // inversely rotated one.
        out[9 + i] = float(-(inv[i][0] * m[9] + inv[i][1] * m[10] + inv[i][2] * m[11]));
    }
    return true;
}

}  // namespace game
