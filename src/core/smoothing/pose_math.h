#pragma once

// The small geometry operations that the capture's camera analysis, the
// motion fit and the blend share: how far two poses turned or moved, the
// nearest rotation to a skewed matrix, quaternion and rotation-vector
// conversions, the turn about one axis that best matches a target, and the
// blend of two rotations. Pure functions; nothing here keeps state or
// allocates.

#include "core/smoothing/frame_records.h"

#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <array>
#include <cstdint>
#include <vector>

namespace smoothing {

// A 3 x 3 matrix of doubles stored as three rows, and a vector of doubles.
using vec3d = glm::dvec3;
struct mat3d {
    std::array<std::array<double, 3>, 3> m{};
    std::array<double, 3>& operator[](int row) { return m[std::size_t(row)]; }
    const std::array<double, 3>& operator[](int row) const { return m[std::size_t(row)]; }
};

mat3d identity3d();
mat3d operator*(const mat3d& a, const mat3d& b);
vec3d operator*(const mat3d& a, const vec3d& v);
mat3d transpose(const mat3d& a);
double determinant(const mat3d& a);
double trace(const mat3d& a);
// The cross-product matrix of u: K v = u x v.
mat3d cross_matrix(const vec3d& u);
// The angle between two rotations in degrees; `valid` false when the
// cosine lies below -1 (a cosine above 1 counts as 0 degrees).
double rotation_angle_degrees(const mat3d& a, const mat3d& b, bool& valid);

// The pose's 3 x 3 part (columns are its axes) and its translation.
glm::mat3 axes_of(const pose_t& p);
glm::vec3 translation_of(const pose_t& p);
mat3d axes_of_double(const pose_t& p);

glm::mat4 to_mat4(const pose_t& p);
// The 3 x 4 part of a 4 x 4 matrix as a pose.
pose_t to_pose(const glm::mat4& m);

// Some axis turned by more than about 25 degrees (lengths do not matter).
bool axes_turned(const pose_t& a, const pose_t& b);
// The larger translation length of the two, at least 1.
float pose_scale(const pose_t& a, const pose_t& b);
// The nearest orthogonal matrix with the same handedness (twenty Newton
// steps of the polar decomposition); a singular matrix comes back as it was
// from the step that found it singular.
glm::mat3 orthonormalize(glm::mat3 m);
glm::vec3 quat_to_rotation_vector(glm::quat q);
glm::quat rotation_vector_to_quat(const glm::vec3& v);
// The camera turned by more than 25 degrees or moved more than max_move.
bool camera_jumped(const glm::mat4& a, const glm::mat4& b, float max_move);
// R a, where R is the turn about the unit axis u (K its cross-product
// matrix) that best aligns a with b.
mat3d align_about_axis(const mat3d& a, const vec3d& u, const mat3d& k, const mat3d& b);
// Replaces the 3 x 3 part of `out` (which holds the caller's linear blend)
// by the blend of the two rotations with their stretch, when both poses are
// usable.
void blend_rotation(const pose_t& from, const pose_t& to, double t, pose_t& out);
bool object_listed(const std::vector<uint32_t>& ids, const frame_object& object);

}  // namespace smoothing
