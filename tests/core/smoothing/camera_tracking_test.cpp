/*
 * Feeds the camera tracker synthetic frames and checks the state, filtered orientation, turn
 * rates, carried objects and directions it leaves in them. Each test builds a frame whose camera
 * is turned about y, then makes a tracking call that fills it in by comparison with the frame
 * before. camera_run holds that previous frame, so steps depend on their order, and a reference
 * returned by step() shows the latest frame once another step is taken.
 */
#include "core/smoothing/camera_tracking.h"

#include "bank_writer.h"
#include "core/smoothing/pose_math.h"

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <numbers>

namespace {

using namespace smoothing;

constexpr float degree = float(std::numbers::pi / 180.0);

logic_frame camera_frame(int32_t frame, float degrees)
{
    logic_frame f;
    f.frame = frame;
    f.camera = to_pose(glm::rotate(glm::mat4(1.0f), degrees * degree, glm::vec3(0, 1, 0)));
    f.camera_valid = true;
    return f;
}

// The dot product of two unit quaternions is the cosine of half the angle between them, hence the
// factor 2. fabs is needed because q and -q are the same rotation, and min keeps a product rounded
// above 1 from turning acos into NaN.
float degrees_between(const std::array<float, 4>& stored, const pose_t& camera)
{
    const glm::quat a(stored[0], stored[1], stored[2], stored[3]);
    const glm::quat b = glm::quat_cast(axes_of(camera));
    return 2.0f * std::acos(std::min(1.0f, std::fabs(glm::dot(glm::normalize(a), glm::normalize(b))))) / degree;
}

struct camera_run {
    camera_settings settings{8.0f, false, false};
    logic_frame newest;
    int32_t frame = 0;
    float angle = 0.0f;
    logic_frame& step(float turn)
    {
        angle += turn;
        // Frame numbers advance by two and angles add up: steps of 0, 20, 35 and 40 put the camera
        // at 0, 20, 55 and 95 degrees.
        logic_frame next = camera_frame(frame += 2, angle);
        track_camera(next, newest, settings);
        newest = std::move(next);
        return newest;
    }
};

TEST(camera_tracking, steady_turn_is_continuous_and_filtered)
{
    camera_run run;
    EXPECT_EQ(run.step(0.0f).camera_state, camera_alone);
    EXPECT_EQ(run.step(2.0f).camera_state, camera_continuous);
    for (int i = 0; i < 40; ++i) {
        const logic_frame& f = run.step(2.0f);
        EXPECT_EQ(f.camera_state, camera_continuous);
        EXPECT_LE(degrees_between(f.camera_quat, f.camera), 1.0f + 1e-3f);
    }
    // Rates are radians per step, not per frame number: 2 degrees, although the number advances by
    // 2.
    EXPECT_NEAR(run.newest.turn_rate[1], 2.0f * degree, 1e-4f);
    EXPECT_NEAR(run.newest.camera_turn[1], 2.0f * degree, 1e-5f);
    // A camera the game does not vouch for starts nothing.
    logic_frame invalid = camera_frame(99, 0.0f);
    invalid.camera_valid = false;
    track_camera(invalid, run.newest, run.settings);
    EXPECT_EQ(invalid.camera_state, camera_none);
}

TEST(camera_tracking, reversal_follows_the_raw_camera_for_seven_frames)
{
    camera_run run;
    for (int i = 0; i < 10; ++i)
        run.step(2.0f);
    // Ten steps have brought the camera to 20 degrees. The first step back sets the countdown to
    // 8, seven more take it down to 1, and the ninth, at 2 degrees, finds it at 0.
    const logic_frame& reversed = run.step(-2.0f);
    EXPECT_EQ(reversed.reversal_countdown, 8);
    for (int32_t left = 7; left >= 1; --left) {
        const logic_frame& f = run.step(-2.0f);
        EXPECT_EQ(f.reversal_countdown, left);
        EXPECT_LT(degrees_between(f.camera_quat, f.camera), 1e-3f);
        EXPECT_NEAR(f.turn_rate[1], -2.0f * degree, 1e-5f);
    }
    const logic_frame& restarted = run.step(-2.0f);
    EXPECT_EQ(restarted.reversal_countdown, 0);
    EXPECT_EQ(restarted.camera_state, camera_continuous);
    EXPECT_NEAR(restarted.turn_rate[1], -2.0f * degree, 1e-4f);
}

TEST(camera_tracking, filter_keeps_a_fast_steady_turn_that_a_cut_test_would_break)
{
    for (const bool filter : {true, false}) {
        camera_run run;
        run.settings.filter = filter;
        run.step(0.0f);
        EXPECT_EQ(run.step(20.0f).camera_state, camera_continuous);
        // With the filter off, the 35 degree step is a cut and so is the 40 after it; with it on,
        // both continue the turn.
        EXPECT_EQ(run.step(35.0f).camera_state, filter ? camera_continuous : camera_alone);
        const pose_t before = run.newest.camera;
        EXPECT_EQ(run.step(40.0f).camera_state, filter ? camera_continuous : camera_alone);
        EXPECT_TRUE(camera_jumped(to_mat4(before), to_mat4(run.newest.camera), 8.0f));
    }
}

// tracked_position keeps its default here, so in the rows below the new position {move, 0, 0} is
// all that sets the move.
frame_object tracked_object_at(uint32_t tag, float x)
{
    frame_object o;
    o.pose = smoothing_test::moved_pose(x, 0, 10);
    o.models = {0x99};
    o.tag = tag;
    o.tracked = true;
    o.tracked_record = tag;
    o.draws.resize(1);
    return o;
}

TEST(camera_tracking, hidden_tracked_objects_are_carried_with_their_move)
{
    struct row {
        const char* name;
        float move;
        int32_t spacing;
        bool already_carried;
        bool carried;
    };
    const row rows[] = {
        {"moved 5", 5.0f, 2, false, true},
        {"moved 9", 9.0f, 2, false, false},
        {"three frames later", 5.0f, 3, false, false},
        {"carried before", 5.0f, 2, true, false},
    };
    camera_settings s{8.0f, false, true};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        logic_frame newest = camera_frame(10, 90.0f);
        newest.objects.push_back(tracked_object_at(0x400100, 1.0f));
        newest.objects.back().carried = r.already_carried;
        logic_frame next = camera_frame(10 + r.spacing, 90.0f);
        next.tracked = {{0x400100, {r.move, 0, 0}, true}};
        carry_tracked_objects(next, newest, s);
        ASSERT_EQ(next.objects.size(), r.carried ? 1u : 0u);
        if (!r.carried)
            continue;
        const frame_object& c = next.objects[0];
        EXPECT_TRUE(c.carried);
        EXPECT_EQ(c.tracked_position, (std::array<float, 3>{r.move, 0, 0}));
        // The world's x axis is the view's -z under a camera turned 90
        // degrees about y.
        EXPECT_NEAR(c.pose[9], 1.0f, 1e-5f);
        // Moving 5 along the world's x brings the object from z = 10 to z = 5 in the view.
        EXPECT_NEAR(c.pose[11], 10.0f - r.move, 1e-5f);
    }
    // An object the game still draws, or one it does not hide, stays put.
    logic_frame newest = camera_frame(10, 0.0f);
    newest.objects.push_back(tracked_object_at(0x400100, 1.0f));
    logic_frame next = camera_frame(12, 0.0f);
    next.tracked = {{0x400100, {1, 0, 0}, false}};
    carry_tracked_objects(next, newest, s);
    EXPECT_TRUE(next.objects.empty());
}

TEST(camera_tracking, directions_only_for_tagged_objects_ahead)
{
    camera_run run;
    run.step(0.0f);
    logic_frame newest = run.step(1.0f);
    auto with_objects = [](logic_frame f) {
        // Tags 0 and 1 give no direction, nor does tag 6 behind the camera. Tag 5 comes twice, and
        // the object at z = 5 wins over the later one at z = 9.
        for (auto [tag, z] : {std::pair{0u, 5.0f}, {1u, 5.0f}, {6u, -5.0f}, {5u, 5.0f}, {5u, 9.0f}}) {
            frame_object o;
            o.pose = smoothing_test::moved_pose(1.0f, 0.0f, z);
            o.models = {tag};
            o.tag = tag;
            o.tag_flag = true;
            f.objects.push_back(o);
        }
        return f;
    };
    newest = with_objects(newest);
    track_directions(newest, logic_frame{});
    ASSERT_EQ(newest.directions.size(), 1u);
    EXPECT_EQ(newest.directions[0].tag, 5u);
    EXPECT_EQ(newest.directions[0].count, 1);
    EXPECT_NEAR(newest.directions[0].dir[2], 5.0f / std::sqrt(26.0f), 1e-6f);

    for (int32_t expected_count : {2, 2}) {
        // step() compares with run.newest, so the frame that got its objects and directions
        // outside the run is put back first.
        run.newest = newest;
        logic_frame next = with_objects(run.step(1.0f));
        track_directions(next, newest);
        ASSERT_EQ(next.directions.size(), 1u);
        EXPECT_EQ(next.directions[0].count, expected_count);
        EXPECT_EQ(next.directions[0].dir_before, newest.directions[0].dir);
        newest = next;
    }
    logic_frame alone = with_objects(camera_frame(0, 0.0f));
    // Set by hand: a frame that continues nothing gets no directions, although newest has one for
    // the same tag.
    alone.camera_state = camera_alone;
    track_directions(alone, newest);
    EXPECT_TRUE(alone.directions.empty());
}

}  // namespace
