#pragma once

// Poses of the objects a game's hooks add to the display list: the images of
// the x, y and z axes and the translation, as an extra object's matrix takes
// them. The games keep angles as signed 16-bit units of a turn; the
// arithmetic is single precision, in the order written, so that every run
// gives the same bits.

#include <glm/vec3.hpp>

#include <array>
#include <cstdint>

namespace game {

struct pose {
    glm::vec3 ex{1.0f, 0.0f, 0.0f};
    glm::vec3 ey{0.0f, 1.0f, 0.0f};
    glm::vec3 ez{0.0f, 0.0f, 1.0f};
    glm::vec3 t{0.0f, 0.0f, 0.0f};

    std::array<float, 12> matrix() const;
    bool finite() const;
};

// One game angle unit in radians (a turn is 65,536 units).
inline constexpr float angle_unit = 9.58738e-5f;
inline float radians(int16_t angle) { return float(angle) * angle_unit; }

// Turns about the pose's own axes: a turn by a replaces a pair of axis
// vectors (p, q) by (p cos a - q sin a, p sin a + q cos a); the pair is
// (ez, ex) about y, (ey, ez) about x and (ex, ey) about z.
void turn_y(pose& p, int16_t angle);
void turn_x(pose& p, int16_t angle);
void turn_z(pose& p, int16_t angle);

// An offset carried by the pose's rotation: x ex + y ey + z ez.
glm::vec3 rotate(const pose& p, glm::vec3 offset);
// Moves the translation by the rotated offset: the offset is in the
// object's own frame.
void move(pose& p, glm::vec3 offset);
void scale_axes(pose& p, float factor);

// Matrices in the same twelve-float layout: the images of the x, y and z
// axes, then the translation.
using matrix12 = std::array<float, 12>;

// The matrix that applies `inner`, then `outer`.
matrix12 compose(const matrix12& outer, const matrix12& inner);

// The inverse of the matrix's rotation part R (R[i][j] = m[3j + i]) in
// double precision into `inverse`; false (and `inverse` untouched) when R's
// determinant is not finite or smaller in magnitude than `min_determinant`.
using rows3d = std::array<std::array<double, 3>, 3>;
bool invert_rotation(const matrix12& m, rows3d& inverse, double min_determinant);

// The inverse into `out`; false (and `out` untouched) as invert_rotation.
bool invert(const matrix12& m, matrix12& out, double min_determinant);

}  // namespace game
