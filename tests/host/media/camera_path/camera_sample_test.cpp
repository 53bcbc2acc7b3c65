#include "host/media/camera_path/camera_script.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

camera_key key(double t, float x, float y, float z, float yaw = 0, float pitch = 0)
{
    return camera_key{t, x, y, z, yaw, pitch};
}

TEST(camera_sample, nothing_before_the_first_key_and_the_last_key_after_the_end)
{
    camera_pose p{};
    EXPECT_FALSE(camera_path::sample({}, 3.0, p));
    const std::vector<camera_key> keys = {key(2, 1, 2, 3), key(4, 5, 6, 7, 0.5f, 0.25f)};
    EXPECT_FALSE(camera_path::sample(keys, 1.999, p));
    ASSERT_TRUE(camera_path::sample(keys, 2.0, p));
    EXPECT_EQ((camera_pose{1, 2, 3, 0, 0}), p) << "a key exactly at t starts its segment";
    for (double t : {4.0, 100.0}) {
        ASSERT_TRUE(camera_path::sample(keys, t, p));
        EXPECT_EQ((camera_pose{5, 6, 7, 0.5f, 0.25f}), p) << t;
    }
}

// With two keys both tangents rest: the position eases as 3u^2 - 2u^3 and
// the angles as the smootherstep.
TEST(camera_sample, two_keys_ease_between_the_points)
{
    const std::vector<camera_key> keys = {key(0, 0, 10, 0, 0, 0), key(10, 100, 10, -50, 1, 2)};
    struct row {
        double t;
        float ease;    // 3u^2 - 2u^3
        float smooth;  // 6u^5 - 15u^4 + 10u^3
    };
    for (const row& r : {row{2.5, 0.15625f, 0.103515625f}, row{5, 0.5f, 0.5f}, row{7.5, 0.84375f, 0.896484375f}}) {
        camera_pose p{};
        ASSERT_TRUE(camera_path::sample(keys, r.t, p));
        EXPECT_FLOAT_EQ(100 * r.ease, p[0]) << r.t;
        EXPECT_FLOAT_EQ(10, p[1]) << r.t;
        EXPECT_FLOAT_EQ(-50 * r.ease, p[2]) << r.t;
        EXPECT_FLOAT_EQ(r.smooth, p[3]) << r.t;
        EXPECT_FLOAT_EQ(2 * r.smooth, p[4]) << r.t;
    }
}

// Keys at 0, 1, 2, 4 on x = 0, 1, 2, 4: a straight line. The middle
// segment's tangents are (1/2)(2 - 0) = 1 and (1/3)(4 - 1) = 1, the
// line's own slope, so the curve stays on it.
TEST(camera_sample, tangents_follow_neighbouring_keys_scaled_by_their_spacing)
{
    const std::vector<camera_key> keys = {key(0, 0, 0, 0), key(1, 1, 0, 0), key(2, 2, 0, 0), key(4, 4, 0, 0)};
    camera_pose p{};
    for (double t : {1.25, 1.5, 1.75}) {
        ASSERT_TRUE(camera_path::sample(keys, t, p));
        EXPECT_FLOAT_EQ(float(t), p[0]) << t;
    }
    // The first segment has a resting start tangent: at u = 1/2,
    // 0*h00 + 0*h10 + 1*h01 + (1/2)(2 - 0)*h11 = 0.5 - 0.125.
    ASSERT_TRUE(camera_path::sample(keys, 0.5, p));
    EXPECT_FLOAT_EQ(0.375f, p[0]);
}

TEST(camera_sample, yaw_turns_the_short_way_and_pitch_does_not_wrap)
{
    const std::vector<camera_key> keys = {key(0, 0, 0, 0, 3.0f, 1.5f), key(1, 0, 0, 0, -3.0f, -1.5f)};
    camera_pose p{};
    ASSERT_TRUE(camera_path::sample(keys, 0.5, p));
    const float turn = float(2 * M_PI - 6.0);  // about +0.283 through pi
    EXPECT_NEAR(3.0f + turn / 2, p[3], 1e-6f);
    EXPECT_NEAR(0.0f, p[4], 1e-6f);
    ASSERT_TRUE(camera_path::sample(keys, 0.999999, p));
    EXPECT_NEAR(3.0f + turn, p[3], 1e-5f);
}

}  // namespace
