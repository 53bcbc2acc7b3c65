// The camera-relative pairing and blend of games that tag their objects:
// pairing by tag, scenery seen from the old camera, far partners refused,
// attached records, the camera cut with the filtered camera's exception,
// scenery fixed in the world while the camera passes, the continued start
// velocity, and tagged objects turned toward the filtered camera's view.

#include "core/smoothing/blend.h"

#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using namespace smoothing;

frame_object tagged(uint32_t id, uint32_t tag, glm::vec3 at)
{
    frame_object o;
    o.models = {id};
    o.tag = tag;
    o.tag_flag = true;
    o.pose = identity_pose;
    o.pose[9] = at.x, o.pose[10] = at.y, o.pose[11] = at.z;
    return o;
}

// A camera at `eye` turned by `degrees` about y, as a view matrix.
pose_t camera(glm::vec3 eye, float degrees = 0.0f)
{
    const glm::mat4 world = glm::rotate(glm::translate(glm::mat4(1.0f), eye), glm::radians(degrees), {0, 1, 0});
    return to_pose(glm::affineInverse(world));
}

logic_frame frame(int32_t number, pose_t view, std::vector<frame_object> objects)
{
    logic_frame f;
    f.frame = number;
    f.words.assign(0x8000, 0);
    f.camera = view;
    f.camera_valid = true;
    f.objects = std::move(objects);
    return f;
}

blend_settings racing()
{
    blend_settings g;
    g.tagging = true;
    g.max_move = 8.0f;
    return g;
}

TEST(camera_pairing, tags_pair_in_order_and_scenery_follows_the_camera)
{
    const pose_t still = camera({0, 0, 0});
    // Tag 5: three objects each, paired in order whatever their ids.
    const logic_frame a = frame(1, still, {tagged(1, 5, {0, 0, 5}), tagged(2, 5, {1, 0, 5}), tagged(3, 5, {2, 0, 5})});
    const logic_frame b = frame(2, still, {tagged(9, 5, {0, 0, 5}), tagged(8, 5, {1, 0, 5}), tagged(7, 5, {2, 0, 5})});
    std::vector<int32_t> pairing;
    std::vector<glm::mat4> from;
    std::vector<uint8_t> valid;
    camera_pairing(racing(), a, b, pairing, from, valid);
    EXPECT_EQ(pairing, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(valid, (std::vector<uint8_t>{1, 1, 1}));

    // Scenery whose camera-compensated pose is its own loses its partner
    // but keeps that pose; scenery riding with a moving camera keeps its
    // partner's pose.
    const logic_frame sa = frame(1, camera({0, 0, 0}), {tagged(4, 1, {0, 0, 10}), tagged(6, 1, {0, 1, 10})});
    logic_frame sb = frame(2, camera({0, 0, 0}), {tagged(4, 1, {0, 0, 10})});
    camera_pairing(racing(), sa, sb, pairing, from, valid);
    EXPECT_EQ(pairing[0], -1);
    EXPECT_TRUE(valid[0]);
    EXPECT_FLOAT_EQ(from[0][3].z, 10.0f);
    sb.camera = camera({3, 0, 0});
    camera_pairing(racing(), sa, sb, pairing, from, valid);
    EXPECT_EQ(pairing[0], 0);
    EXPECT_FLOAT_EQ(from[0][3].x, 0.0f);
}

TEST(camera_pairing, far_partners_are_refused_and_attached_records_give_a_start)
{
    const pose_t still = camera({0, 0, 0});
    frame_object parent = tagged(50, 1, {0, 0, 10});
    game::extra_object attach;
    attach.polygon = 77;
    attach.tag = 7;
    attach.has_matrix = 1;
    attach.matrix = identity_pose;
    attach.matrix[9] = 2.0f;
    parent.extras = {attach};
    const logic_frame a = frame(1, still, {tagged(5, 5, {0, 0, 5}), parent});
    frame_object child = tagged(77, 7, {2.5f, 0, 10});
    child.tag_flag = false;
    const logic_frame b = frame(2, still, {tagged(5, 5, {25, 0, 5}), child});
    std::vector<int32_t> pairing;
    std::vector<glm::mat4> from;
    std::vector<uint8_t> valid;
    camera_pairing(racing(), a, b, pairing, from, valid);
    EXPECT_EQ(pairing[0], -1);
    EXPECT_FALSE(valid[0]);
    EXPECT_EQ(pairing[1], -1);
    ASSERT_TRUE(valid[1]);
    EXPECT_FLOAT_EQ(from[1][3].x, 2.0f);
    EXPECT_FLOAT_EQ(from[1][3].z, 10.0f);
}

TEST(camera_blend, cuts_by_turn_and_move_with_the_filtered_cameras_exception)
{
    struct cut_case {
        glm::vec3 eye;
        float degrees;
        bool filter;
        int32_t state;
        bool cut;
    };
    const cut_case cases[] = {
        {{0, 0, 0}, 30.0f, false, camera_continuous, true},
        {{0, 0, 0}, 30.0f, true, camera_continuous, false},
        {{0, 0, 0}, 30.0f, true, camera_alone, true},
        {{9, 0, 0}, 0.0f, false, camera_none, true},
        {{7, 0, 0}, 0.0f, false, camera_none, false},
    };
    for (const cut_case& k : cases) {
        blend_settings g = racing();
        g.camera_filter = k.filter;
        if (k.filter)
            g.max_move = 64.0f;
        frame_slots slots;
        slots[0] = frame(1, camera({0, 0, 0}), {tagged(3, 0, {0, 0, 5})});
        slots[1] = frame(2, camera(k.eye, k.degrees), {tagged(3, 0, {0, 0, 5})});
        slots[1].camera_state = k.state;
        blend_state s;
        blend_slots(s, g, {slots[0], slots[1], &slots}, 0.5);
        EXPECT_EQ(s.blend_cut, k.cut) << k.degrees << " " << k.eye.x << " " << k.state;
        EXPECT_EQ(s.blended[0], k.cut ? 0 : 1);
    }
}

TEST(camera_blend, scenery_stays_fixed_in_the_world_while_the_camera_passes)
{
    // A tree at world (0, 0, -20); the camera moves 4 along x and turns 10
    // degrees between the frames.
    const glm::vec4 tree(0, 0, -20, 1);
    const glm::mat4 va = to_mat4(camera({0, 0, 0})), vb = to_mat4(camera({4, 0, 0}, 10.0f));
    auto seen = [&](const glm::mat4& v) {
        const glm::vec4 p = v * tree;
        return tagged(40, 1, {p.x, p.y, p.z});
    };
    const logic_frame a = frame(1, to_pose(va), {seen(va)});
    const logic_frame b = frame(2, to_pose(vb), {seen(vb)});
    blend_state s;
    blend_slots(s, racing(), {a, b}, 0.5);
    ASSERT_TRUE(s.blended[0]);
    const glm::mat4 halfway = to_mat4(camera({2, 0, 0}, 5.0f));
    const glm::vec4 expected = halfway * tree;
    EXPECT_NEAR(s.blended_poses[0][9], expected.x, 1e-4);
    EXPECT_NEAR(s.blended_poses[0][11], expected.z, 1e-4);
}

TEST(camera_blend, a_steady_previous_step_continues_the_start_velocity)
{
    // Positions along x in slots [2], [0] and [1]: the last step is 1 long.
    struct velocity_case {
        float before;
        float expected;  // at t = 0.5
    };
    const velocity_case cases[] = {
        {1.0f, 2.5f},                  // steady: linear
        {0.0f, 2.5f + 0.125f * 1.0f},  // the previous step was twice as long
        {4.0f, 2.5f},                  // it went the other way: no continuation
    };
    for (const velocity_case& k : cases) {
        frame_slots slots;
        const pose_t still = camera({0, 0, 0});
        slots[2] = frame(1, still, {tagged(3, 0, {k.before, 0, 5})});
        slots[0] = frame(2, still, {tagged(3, 0, {2, 0, 5})});
        slots[1] = frame(3, still, {tagged(3, 0, {3, 0, 5})});
        blend_state s;
        blend_slots(s, racing(), {slots[0], slots[1], &slots}, 0.5);
        EXPECT_FLOAT_EQ(s.blended_poses[0][9], k.expected) << k.before;
    }
}

TEST(camera_blend, tagged_objects_turn_toward_the_filtered_view_as_far_as_they_do_not_follow_the_raw_one)
{
    // Both raw cameras look the same way; the filtered camera turned 10
    // degrees about y from A to B, so at t = 0.5 it has turned 5 degrees and
    // K is that turn. A car ahead at (0, 0, 10) is shown by
    // M = (1 - s) K + s I, s blending the two frames' follow values.
    struct follow_case {
        float follow_a, follow_b;
        int32_t state_b;
        float s;  // the share of the raw camera's view
    };
    const follow_case cases[] = {
        {0.0f, 0.0f, camera_continuous, 0.0f},
        {0.5f, 1.0f, camera_continuous, 0.75f},
        {1.0f, 1.0f, camera_continuous, 1.0f},
        {0.0f, 0.0f, camera_alone, 1.0f},  // no filtered camera: no correction
    };
    const float turn = 5.0f * std::numbers::pi_v<float> / 180.0f;
    const float c = std::cos(turn), sn = std::sin(turn);
    for (const follow_case& k : cases) {
        const pose_t still = camera({0, 0, 0});
        logic_frame a = frame(1, still, {tagged(3, 5, {0, 0, 10}), tagged(4, 1, {2, 0, 10})});
        logic_frame b = frame(2, still, {tagged(3, 5, {0, 0, 10}), tagged(4, 1, {2, 0, 10})});
        a.camera_state = camera_continuous;
        b.camera_state = k.state_b;
        a.camera_quat = {1, 0, 0, 0};
        b.camera_quat = {c, 0, sn, 0};  // w, x, y, z: 10 degrees about y
        object_direction da, db;
        da.tag = db.tag = 5;
        da.follow = k.follow_a;
        db.follow = k.follow_b;
        a.directions = {da};
        b.directions = {db};
        blend_state s;
        blend_slots(s, racing(), {a, b}, 0.5);
        ASSERT_TRUE(s.blended[0]);
        const pose_t& car = s.blended_poses[0];
        // K (0, 0, 10) = (10 sin 5, 0, 10 cos 5); K (1, 0, 0) = (cos 5, 0, -sin 5).
        const float r = 1.0f - k.s;
        EXPECT_NEAR(car[9], r * 10 * sn, 1e-5) << k.s;
        EXPECT_NEAR(car[11], r * 10 * c + k.s * 10, 1e-5) << k.s;
        EXPECT_NEAR(car[0], r * c + k.s, 1e-6) << k.s;
        EXPECT_NEAR(car[2], -r * sn, 1e-6) << k.s;
        EXPECT_FLOAT_EQ(s.blended_poses[1][9], 2.0f) << "scenery keeps the raw camera's view";
    }

    // A filtered camera that agrees with a turning raw camera turns
    // nothing: the raw view turns -10 degrees about y (the camera turned
    // +10), and so does the filtered orientation. The element-wise blend of
    // the two raw views is cos 5 R(-5), so K = I / cos 5: it only undoes
    // that blend's shrink.
    logic_frame a = frame(1, camera({0, 0, 0}), {tagged(3, 5, {0, 0, 10})});
    logic_frame b = frame(2, camera({0, 0, 0}, 10.0f), {tagged(3, 5, {0, 0, 10})});
    a.camera_state = b.camera_state = camera_continuous;
    a.camera_quat = {1, 0, 0, 0};
    b.camera_quat = {c, 0, -sn, 0};
    blend_state s;
    blend_slots(s, racing(), {a, b}, 0.5);
    ASSERT_TRUE(s.blended[0]);
    EXPECT_NEAR(s.blended_poses[0][9], 0.0f, 1e-5);
    EXPECT_NEAR(s.blended_poses[0][11], 10.0f / c, 1e-5);
}

}  // namespace
