#include "core/smoothing/pose_math.h"

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <numbers>

namespace {

using namespace smoothing;

constexpr float degree = float(std::numbers::pi / 180.0);

pose_t turned_pose(float degrees, glm::vec3 axis, glm::vec3 move = glm::vec3(0.0f), float scale = 1.0f)
{
    glm::mat4 m = glm::translate(glm::mat4(1.0f), move);
    m = glm::rotate(m, degrees * degree, axis);
    m = glm::scale(m, glm::vec3(scale));
    return to_pose(m);
}

void expect_mat_near(const glm::mat3& a, const glm::mat3& b, float tolerance)
{
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            EXPECT_NEAR(a[c][r], b[c][r], tolerance) << "column " << c << " row " << r;
}

TEST(pose_math, axes_turned_looks_at_directions_only)
{
    struct row {
        pose_t b;
        bool turned;
    };
    const pose_t a = identity_pose;
    const row rows[] = {
        {identity_pose, false},
        {turned_pose(0.0f, {0, 0, 1}, {5, 6, 7}, 3.0f), false},  // moved and scaled
        {turned_pose(30.0f, {1, 0, 0}), true},
        {turned_pose(30.0f, {0, 1, 0}), true},
        {turned_pose(30.0f, {0, 0, 1}), true},
        {turned_pose(20.0f, {0, 1, 0}), false},
    };
    for (const row& r : rows)
        EXPECT_EQ(axes_turned(a, r.b), r.turned);
    const pose_t zero{};
    EXPECT_FALSE(axes_turned(zero, turned_pose(90.0f, {0, 0, 1})));
}

TEST(pose_math, pose_scale_is_the_longer_translation_at_least_one)
{
    EXPECT_EQ(pose_scale(identity_pose, identity_pose), 1.0f);
    pose_t a = identity_pose, b = identity_pose;
    a[9] = 3, a[10] = 4;
    b[11] = 2;
    EXPECT_FLOAT_EQ(pose_scale(a, b), 5.0f);
    a[9] = 3e30f, a[10] = 4e30f;  // no overflow in the squares
    EXPECT_FLOAT_EQ(pose_scale(a, b), 5e30f);
}

TEST(pose_math, orthonormalize_finds_the_nearest_rotation)
{
    const glm::mat3 turn = axes_of(turned_pose(37.0f, glm::normalize(glm::vec3(1, 2, 3))));
    expect_mat_near(orthonormalize(turn), turn, 1e-6f);
    glm::mat3 singular = turn;
    singular[1] = glm::vec3(0.0f);
    expect_mat_near(orthonormalize(singular), singular, 0.0f);
    expect_mat_near(orthonormalize(glm::mat3(2.0f)), glm::mat3(1.0f), 1e-6f);
    glm::mat3 mirror(1.0f);
    mirror[0][0] = -1.0f;
    expect_mat_near(orthonormalize(mirror), mirror, 0.0f);
    // A skewed rotation comes back orthogonal with positive determinant.
    glm::mat3 skewed = turn;
    skewed[0] += 0.1f * skewed[1];
    const glm::mat3 r = orthonormalize(skewed);
    expect_mat_near(glm::transpose(r) * r, glm::mat3(1.0f), 1e-6f);
    EXPECT_NEAR(glm::determinant(r), 1.0f, 1e-6f);
}

TEST(pose_math, rotation_vectors_and_quaternions)
{
    EXPECT_EQ(quat_to_rotation_vector(glm::quat(1, 0, 0, 0)), glm::vec3(0.0f));
    // The negated quaternion of 1 radian about z is the same turn.
    const glm::vec3 v = quat_to_rotation_vector(glm::quat(-std::cos(0.5f), 0, 0, -std::sin(0.5f)));
    EXPECT_NEAR(v.x, 0.0f, 1e-7f);
    EXPECT_NEAR(v.y, 0.0f, 1e-7f);
    EXPECT_NEAR(v.z, 1.0f, 1e-6f);
    for (const glm::vec3 r : {glm::vec3(0.3f, -1.2f, 0.7f), glm::vec3(0, 0, 3.0f), glm::vec3(1e-8f, 0, 0)}) {
        const glm::vec3 back = quat_to_rotation_vector(rotation_vector_to_quat(r));
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(back[i], r[i], 1e-5f);
    }
    // Below the smallest turn the quaternion is not normalised.
    const glm::quat tiny = rotation_vector_to_quat(glm::vec3(2e-8f, 0, 0));
    EXPECT_EQ(tiny.w, 1.0f);
    EXPECT_EQ(tiny.x, 1e-8f);
}

TEST(pose_math, camera_jumped_by_turn_or_move)
{
    const glm::mat4 a = to_mat4(identity_pose);
    EXPECT_TRUE(camera_jumped(a, to_mat4(turned_pose(30.0f, {0, 1, 0})), 1e9f));
    EXPECT_FALSE(camera_jumped(a, to_mat4(turned_pose(20.0f, {0, 1, 0})), 1e9f));
    // Views 2 apart (the camera's position is the inverse's translation).
    const glm::mat4 b = to_mat4(turned_pose(0.0f, {0, 0, 1}, {0, 2, 0}));
    EXPECT_TRUE(camera_jumped(a, b, 1.5f));
    EXPECT_FALSE(camera_jumped(a, b, 2.0f));
}

TEST(pose_math, align_about_axis_turns_as_far_as_the_axis_allows)
{
    const glm::vec3 axis = glm::normalize(glm::vec3(1, -2, 2));
    const vec3d u(axis);
    const mat3d k = cross_matrix(u);
    const mat3d a = axes_of_double(turned_pose(25.0f, {0, 1, 0}));
    const mat3d b = axes_of_double(turned_pose(40.0f, axis)) * a;
    for (const mat3d& target : {a, b}) {
        const mat3d r = align_about_axis(a, u, k, target);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(r[i][j], target[i][j], 1e-6);
    }
}

TEST(pose_math, blend_rotation_slerps_with_stretch)
{
    const pose_t from = turned_pose(0.0f, {0, 0, 1}, {}, 2.0f);
    const pose_t to = turned_pose(90.0f, {0, 0, 1}, {}, 2.0f);
    struct row {
        double t;
        float degrees;
    };
    for (const row r : {row{0.0, 0.0f}, row{0.5, 45.0f}, row{1.0, 90.0f}}) {
        pose_t out{};
        blend_rotation(from, to, r.t, out);
        expect_mat_near(axes_of(out), axes_of(turned_pose(r.degrees, {0, 0, 1}, {}, 2.0f)), 1e-5f);
    }
    // Unusable poses leave the caller's linear blend alone.
    pose_t flat = to;
    flat[3] = flat[4] = flat[5] = 0.0f;
    pose_t out = turned_pose(10.0f, {1, 0, 0});
    const pose_t before = out;
    blend_rotation(from, flat, 0.5, out);
    EXPECT_EQ(out, before);
    // A mirror image has no turn toward a rotation: the nearer pose wins.
    pose_t mirror = identity_pose;
    mirror[0] = -1.0f;
    blend_rotation(mirror, to, 0.4, out);
    expect_mat_near(axes_of(out), axes_of(mirror), 0.0f);
    blend_rotation(mirror, to, 0.5, out);
    expect_mat_near(axes_of(out), axes_of(to), 0.0f);
}

TEST(pose_math, object_listed_by_view_or_id)
{
    frame_object o;
    EXPECT_FALSE(object_listed({7}, o));
    o.models = {7, 9};
    EXPECT_TRUE(object_listed({3, 7}, o));
    EXPECT_FALSE(object_listed({9}, o));
    o.listed_view = true;
    EXPECT_TRUE(object_listed({}, o));
}

}  // namespace
