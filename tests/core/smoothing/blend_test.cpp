// The blend of two logic frames: run pairing, the pairing's motion check
// with its cut rules, the per-object blend with its jump and cut rules, the
// accessors the walk reads, the screw blend and the extra-record pairing.
// Frames are built here with known motions, so every expected value comes
// from the motion that made them.

#include "core/smoothing/blend.h"

#include "core/game_api/records.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

using namespace smoothing;

constexpr double pi = std::numbers::pi;

frame_object object(uint32_t id, float x, float y, float z)
{
    frame_object o;
    o.pose = identity_pose;
    o.pose[9] = x, o.pose[10] = y, o.pose[11] = z;
    if (id)
        o.models.push_back(id);
    return o;
}

// Frame numbers stay above 4: the empty records of a fresh ring end at
// frame -1, which counts as a previous motion for frames up to 3.
logic_frame frame(int32_t number, std::vector<frame_object> objects)
{
    logic_frame f;
    f.frame = number;
    f.words.assign(0x8000, 0);
    f.objects = std::move(objects);
    return f;
}

// Turns a pose by `angle` about the y axis through `centre`, axes too when
// `axes` is set, then shifts it by `shift`.
pose_t moved(pose_t p, double angle, glm::dvec3 centre, glm::dvec3 shift, bool axes = true)
{
    const double c = std::cos(angle), s = std::sin(angle);
    auto turn = [&](glm::dvec3 v) { return glm::dvec3(c * v.x + s * v.z, v.y, -s * v.x + c * v.z); };
    if (axes)
        for (std::size_t k = 0; k < 3; ++k) {
            const glm::dvec3 a = turn({p[3 * k], p[3 * k + 1], p[3 * k + 2]});
            p[3 * k] = float(a.x), p[3 * k + 1] = float(a.y), p[3 * k + 2] = float(a.z);
        }
    const glm::dvec3 t = turn(glm::dvec3(p[9], p[10], p[11]) - centre) + centre + shift;
    p[9] = float(t.x), p[10] = float(t.y), p[11] = float(t.z);
    return p;
}

// Ten objects of distinct ids on a ring of radius 1 round (0, 0, 10).
logic_frame ring_frame(int32_t number)
{
    std::vector<frame_object> objects;
    for (int k = 0; k < 10; ++k) {
        const double a = 2.0 * pi * k / 10.0;
        objects.push_back(object(uint32_t(100 + k), float(std::cos(a)), float(0.3 * (k % 3)), float(10.0 + std::sin(a))));
    }
    return frame(number, std::move(objects));
}

logic_frame moved_frame(const logic_frame& from, int32_t number, double degrees, glm::dvec3 shift, bool axes = true)
{
    logic_frame f = from;
    f.frame = number;
    for (frame_object& o : f.objects)
        o.pose = moved(o.pose, degrees * pi / 180.0, {0.0, 0.0, 10.0}, shift, axes);
    return f;
}

struct pairing_case {
    blend_state s;
    blend_settings g;
    std::vector<int32_t> pairing;
    int32_t run(const logic_frame& a, const logic_frame& b)
    {
        first_pairing first = pair_runs(a, b, g.rigid_scene);
        pairing = first.pairing;
        s.pair_residuals.assign(b.objects.size(), -1.0f);
        s.loose_pairs.assign(b.objects.size(), 0);
        s.camera_cut = s.motion_continues = s.predicted_valid = false;
        return pair_objects(s, g, a, b, pairing, first.doubt);
    }
};

TEST(run_pairing, a_shorter_run_slides_to_the_members_that_fit_best)
{
    const logic_frame a = frame(101, {object(7, 0, 0, 10), object(7, 5, 0, 10), object(7, 6, 0, 10)});
    const logic_frame b = frame(102, {object(7, 5.1f, 0, 10), object(7, 6.1f, 0, 10)});
    const first_pairing p = pair_runs(a, b, false);
    EXPECT_EQ(p.pairing, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(p.doubt, (std::vector<uint8_t>{1, 1}));
    EXPECT_EQ(p.shifted, 2);
}

TEST(run_pairing, unknown_objects_stay_unpaired_and_lone_mismatches_pair_anyway)
{
    struct id_case {
        std::vector<uint32_t> a, b;
        std::vector<int32_t> expected;
    };
    const id_case cases[] = {
        {{1, 2}, {1, 9, 2}, {0, no_pair, 1}},           // 9 is nowhere in A: skipped
        {{1, 2}, {1, 2, 2}, {0, 1, no_pair}},           // a run longer in B
        {{1, 3, 2}, {1, 9, 2}, {0, 1, 2}},              // 3 and 9 match nothing: paired anyway
        {{1, 5, 6, 2}, {1, 2}, {0, 3}},                 // A's 5 and 6 skipped
    };
    for (const id_case& k : cases) {
        std::vector<frame_object> in_a, in_b;
        for (uint32_t id : k.a)
            in_a.push_back(object(id, 0, 0, 5));
        for (uint32_t id : k.b)
            in_b.push_back(object(id, 0, 0, 5));
        EXPECT_EQ(pair_runs(frame(101, in_a), frame(102, in_b), false).pairing, k.expected);
    }
}

TEST(run_pairing, rigid_runs_take_the_cheapest_assignment_short_and_long)
{
    for (const int count : {3, 10}) {  // exhaustive, then greedy
        std::vector<frame_object> in_a, in_b;
        for (int k = 0; k < count; ++k)
            in_a.push_back(object(5, float(3 * k), 0, 20));
        // B holds the same objects moved a little, in reverse order.
        for (int k = count - 1; k >= 0; --k)
            in_b.push_back(object(5, float(3 * k) + 0.2f, 0, 20));
        const first_pairing p = pair_runs(frame(101, in_a), frame(102, in_b), true);
        for (int k = 0; k < count; ++k)
            EXPECT_EQ(p.pairing[std::size_t(k)], count - 1 - k) << count;
        EXPECT_EQ(p.doubt, std::vector<uint8_t>(std::size_t(count), 0));
    }
}

TEST(object_pairing, a_known_camera_motion_is_found_and_outliers_are_repaired_or_dropped)
{
    // A ring seen by a camera that turns 3 degrees and moves 0.1 sideways.
    // Object 2 moved by itself; objects 7 to 9 share one id and B's last two
    // trade places, with doubt set.
    logic_frame a = ring_frame(10);
    for (std::size_t k = 7; k < 10; ++k)
        a.objects[k].models = {500};
    logic_frame b = moved_frame(a, 11, 3.0, {0.1, 0.0, 0.0});
    b.objects[2].pose[10] += 2.0f;
    std::swap(b.objects[8].pose, b.objects[9].pose);

    pairing_case c;
    const int32_t repairs = c.run(a, b);
    const motion_record& m = c.s.motion_records[0];
    EXPECT_EQ(m.from_frame, 10);
    EXPECT_EQ(m.to_frame, 11);
    EXPECT_NEAR(m.turn_degrees, 3.0, 1e-3);
    EXPECT_TRUE(m.trusted);
    EXPECT_FALSE(c.s.camera_cut);
    EXPECT_EQ(c.s.motion_record_next, 1);
    EXPECT_LT(c.s.pair_residuals[0], 1e-4f);
    EXPECT_GT(c.s.pair_residuals[2], 0.02f);
    // Equal runs carry no doubt, so the swapped pair is found only by its
    // residual; the lone mover keeps its partner.
    EXPECT_EQ(c.pairing[2], 2);
    EXPECT_EQ(repairs, 0);

    // The same frames with doubt on the swapped members re-pair them by the
    // motion.
    std::vector<uint8_t> doubt(10, 0);
    doubt[8] = doubt[9] = 1;
    std::vector<int32_t> pairing = pair_runs(a, b, false).pairing;
    c.s.pair_residuals.assign(10, -1.0f);
    EXPECT_EQ(pair_objects(c.s, c.g, a, b, pairing, doubt), 2);
    EXPECT_EQ(pairing[8], 9);
    EXPECT_EQ(pairing[9], 8);
    // Blending the same pair again rewrote its own record.
    EXPECT_EQ(c.s.motion_record_next, 1);
}

TEST(object_pairing, without_candidates_nothing_is_fitted_or_recorded)
{
    pairing_case c;
    logic_frame a = ring_frame(1), b = ring_frame(2);
    for (frame_object& o : b.objects)
        o.models.clear();
    EXPECT_EQ(c.run(a, b), 0);
    EXPECT_EQ(c.s.motion_record_next, 0);
    EXPECT_EQ(c.s.motion_records[0].to_frame, -1);
    EXPECT_EQ(c.s.pair_residuals, std::vector<float>(10, -1.0f));
}

TEST(object_pairing, camera_cuts_by_turn_move_and_history)
{
    // move = shift / 10 for a pure shift of objects at depth about 10.
    struct cut_case {
        double degrees;
        double shift;
        bool axes_turn;
        bool moving_history;
        bool cut;
    };
    const cut_case cases[] = {
        {0.0, 3.0, true, true, true},      // move 0.3: a cut whatever came before
        {0.0, 1.0, true, false, true},     // move 0.1 after a still camera
        {0.0, 1.0, true, true, false},     // ... after a moving one
        {0.0, 0.8, true, false, false},    // move 0.08 never
        {20.0, 0.0, true, true, true},     // the axes turn with the motion
        {20.0, 0.0, false, true, false},   // the objects keep their axes
        {10.0, 2.0, true, false, true},    // 10 degrees, move 0.2, still before
        {10.0, 2.0, true, true, false},
    };
    for (const cut_case& k : cases) {
        pairing_case c;
        const logic_frame a = ring_frame(20);
        if (k.moving_history) {
            motion_record& prev = c.s.motion_records[5];
            prev.from_frame = 19;
            prev.to_frame = 20;
            prev.move = 0.05;
        }
        c.run(a, moved_frame(a, 21, k.degrees, {k.shift, 0.0, 0.0}, k.axes_turn));
        EXPECT_EQ(c.s.camera_cut, k.cut) << k.degrees << " " << k.shift << " " << k.axes_turn;
        EXPECT_EQ(c.s.motion_continues, !k.cut && k.moving_history);
    }
}

// Rigid scenes whose camera motion continues from a recent record go on to
// pair repair and predicted poses.
struct repair_case : pairing_case {
    repair_case()
    {
        g.rigid_scene = true;
        motion_record& prev = s.motion_records[3];
        prev.from_frame = 19;
        prev.to_frame = 20;
    }
};

TEST(pair_repair, a_still_world_seen_by_a_turning_camera_is_predicted_from_its_own_pose)
{
    repair_case c;
    const logic_frame a = ring_frame(20);
    const logic_frame b = moved_frame(a, 21, 3.0, {0.2, 0.0, 0.0});
    EXPECT_EQ(c.run(a, b), 0);
    ASSERT_TRUE(c.s.motion_continues);
    ASSERT_TRUE(c.s.predicted_valid);
    for (std::size_t k = 0; k < 10; ++k) {
        EXPECT_EQ(c.pairing[k], int32_t(k));
        EXPECT_LE(c.s.pair_residuals[k], 0.02f);
        // Only the camera moved: seen from the older camera, each object
        // stands where A had it.
        for (std::size_t i = 0; i < 12; ++i)
            EXPECT_NEAR(c.s.predicted_poses[k][i], a.objects[k].pose[i], 1e-4) << k << " " << i;
    }
    // The residuals are kept for the next pairing of this frame.
    const auto record = std::find_if(c.s.motion_records.begin(), c.s.motion_records.end(),
                                     [](const motion_record& m) { return m.to_frame == 21; });
    ASSERT_NE(record, c.s.motion_records.end());
    EXPECT_EQ(record->residuals.size(), 10u);
}

TEST(pair_repair, an_object_that_moved_by_itself_keeps_its_partner_as_a_loose_pair)
{
    // Object 3 comes 7 units toward the eye (0.7 of its distance scale):
    // beyond the keep test, within the distance search.
    repair_case c;
    const logic_frame a = ring_frame(20);
    logic_frame b = moved_frame(a, 21, 0.0, {0.1, 0.0, 0.0});
    b.objects[3].pose[11] -= 7.0f;
    EXPECT_EQ(c.run(a, b), 0);
    ASSERT_TRUE(c.s.predicted_valid);
    EXPECT_EQ(c.pairing[3], 3);
    EXPECT_EQ(c.s.loose_pairs[3], 1);
    EXPECT_GE(c.s.pair_residuals[3], 0.05f);
    EXPECT_EQ(c.s.loose_pairs[4], 0);
}

TEST(object_pairing, listed_ids_come_from_the_profile)
{
    game::video_profile space;
    space.listed_object_ranges[0] = {0x1020000, 0x1050000};
    blend_settings g = blend_settings::of(&space);
    EXPECT_TRUE(g.lists_object(0x1020000));
    EXPECT_FALSE(g.lists_object(0x1050000));
    EXPECT_FALSE(blend_settings::of(nullptr).lists_object(0x1020000));
}

struct blend_case {
    blend_state s;
    blend_settings g;
    void run(const logic_frame& a, const logic_frame& b, double w) { blend_slots(s, g, {a, b}, w); }
};

TEST(frame_blend, identical_frames_blend_to_themselves_and_weight_one_blends_nothing)
{
    logic_frame a = ring_frame(1);
    a.views[view_key{1}] = {2.0f, 4.0f, true};
    logic_frame b = a;
    b.frame = 2;
    b.views[view_key{1}] = {4.0f, 8.0f, true};
    blend_case c;
    c.run(a, b, 1.0);
    EXPECT_EQ(std::count(c.s.blended.begin(), c.s.blended.end(), 1), 0);
    EXPECT_TRUE(c.s.blended_views.empty());

    c.run(a, b, 0.5);
    for (std::size_t k = 0; k < b.objects.size(); ++k) {
        EXPECT_TRUE(c.s.blended[k]);
        EXPECT_EQ(c.s.blended_poses[k], b.objects[k].pose);
    }
    EXPECT_EQ(c.s.jumped_count, 0);
    EXPECT_EQ(c.s.blended_views.at(view_key{1}), (std::array<float, 2>{3.0f, 6.0f}));
}

TEST(frame_blend, jump_limits_of_plain_and_rigid_scenes)
{
    struct jump_case {
        bool rigid;
        float move;
        bool jump;
        bool blended;
    };
    // Depth 10 toward the eye: the plain limit is 0.3 x 10, the rigid one
    // 0.6 x 10 (the pose scale is the larger translation length, 10 here).
    const jump_case cases[] = {
        {false, 2.9f, false, true}, {false, 3.1f, true, true}, {true, 5.9f, false, true}, {true, 6.1f, true, false},
    };
    for (const jump_case& k : cases) {
        blend_case c;
        c.g.rigid_scene = k.rigid;
        // Nine still objects keep the blend from being a cut.
        std::vector<frame_object> still;
        for (int i = 0; i < 9; ++i)
            still.push_back(object(uint32_t(10 + i), float(i), 0, 10));
        std::vector<frame_object> in_a = still, in_b = still;
        in_a.push_back(object(99, 0, 0, 10));
        in_b.push_back(object(99, 0, 0, 10.0f - k.move));
        c.run(frame(101, in_a), frame(102, in_b), 0.5);
        EXPECT_EQ(c.s.jumped_count, k.jump ? 1 : 0) << k.rigid << " " << k.move;
        EXPECT_EQ(c.s.blended[9], k.blended ? 1 : 0) << k.rigid << " " << k.move;
        EXPECT_FALSE(c.s.blend_cut);
    }
}

TEST(frame_blend, cuts_by_jumps_and_missing_objects)
{
    struct cut_case {
        bool rigid;
        int jumps;
        int missing;
        bool cut;
    };
    const cut_case cases[] = {
        {false, 6, 0, true},   // 12 > 10
        {false, 5, 0, false},
        {false, 0, 2, true},   // 16 > 10
        {true, 8, 0, true},    // 32 > 30
        {true, 7, 0, false},   // 28 <= 30
    };
    for (const cut_case& k : cases) {
        std::vector<frame_object> in_a, in_b;
        // A jump by a quarter turn of the axes, so that the camera motion
        // the pairs imply stays still.
        for (int i = 0; i < 10; ++i) {
            in_a.push_back(object(uint32_t(10 + i), float(3 * i), 0, 10));
            in_b.push_back(in_a.back());
            if (i < k.jumps)
                in_b.back().pose = moved(in_b.back().pose, pi / 2.0, {3.0 * i, 0.0, 10.0}, {0, 0, 0});
        }
        for (int i = 0; i < k.missing; ++i)
            in_b.push_back(object(uint32_t(900 + i), 0, 0, 10));
        blend_case c;
        c.g.rigid_scene = k.rigid;
        c.run(frame(101, in_a), frame(102, in_b), 0.5);
        EXPECT_EQ(c.s.blend_cut, k.cut) << k.rigid << " " << k.jumps << " " << k.missing;
        if (k.cut) {
            EXPECT_EQ(std::count(c.s.blended.begin(), c.s.blended.end(), 1), 0);
        }
    }
}

TEST(frame_blend, a_held_frame_continues_with_the_mean_motion)
{
    // Two objects move by 1 and 3 along x: at w = 1.5 both take their later
    // pose shifted by half the mean motion (1).
    const logic_frame a = frame(101, {object(1, 0, 0, 10), object(2, 5, 0, 10)});
    const logic_frame b = frame(102, {object(1, 1, 0, 10), object(2, 8, 0, 10)});
    blend_case c;
    c.s.hold_newest = true;
    c.run(a, b, 1.5);
    EXPECT_FLOAT_EQ(c.s.blended_poses[0][9], 2.0f);
    EXPECT_FLOAT_EQ(c.s.blended_poses[1][9], 9.0f);
}

TEST(frame_blend, an_object_with_a_keyed_record_is_judged_by_its_turn_alone)
{
    frame_object moving = object(1, 0, 0, 10);
    game::extra_object keyed;
    keyed.key = 42;
    keyed.has_matrix = 1;
    moving.extras.push_back(keyed);
    frame_object far = moving, turned = moving;
    far.pose[9] = 9.0f;
    turned.pose = moved(turned.pose, pi / 4.0, {0, 0, 10}, {0, 0, 0});
    for (const auto& [to, jump] : {std::pair{far, 0}, std::pair{turned, 1}}) {
        blend_case c;
        c.run(frame(101, {moving, object(2, 3, 0, 10), object(3, 6, 0, 10)}),
              frame(102, {to, object(2, 3, 0, 10), object(3, 6, 0, 10)}), 0.5);
        EXPECT_EQ(c.s.jumped_count, jump);
    }
}

TEST(frame_blend, the_accessors_hand_out_the_blend_of_the_current_object)
{
    frame_object with_extra = object(1, 0, 0, 10);
    game::extra_object e;
    e.key = 7;
    e.has_matrix = 1;
    e.polygon = 0x55;
    e.matrix = identity_pose;
    with_extra.extras = {e};
    frame_object later = with_extra;
    later.pose[9] = 1.0f;
    later.extras[0].matrix[9] = 0.4f;
    logic_frame a = frame(101, {object(0, 0, 0, 0), with_extra});
    logic_frame b = frame(102, {object(0, 0, 0, 0), later});
    a.views[view_key{1}] = {2.0f, 2.0f, true};
    b.views[view_key{1}] = {4.0f, 4.0f, false};  // not consistent: left alone
    a.views[view_key{2}] = {1.0f, 1.0f, true};
    b.views[view_key{2}] = {3.0f, 5.0f, true};
    blend_case c;
    c.run(a, b, 0.25);

    pose_t pose{};
    decoder_pointers pointers;
    ASSERT_TRUE(smoothed_object_pose(c.s, 1, pose, pointers));
    EXPECT_FLOAT_EQ(pose[9], 0.25f);
    EXPECT_EQ(pointers.to_pose, &c.s.to_poses[1]);
    EXPECT_FALSE(smoothed_object_pose(c.s, 2, pose, pointers));
    pose_t m{};
    smoothed_matrix(c.s, true, 1, 0, later.extras[0].matrix, m);
    EXPECT_FLOAT_EQ(m[9], 0.1f);
    smoothed_matrix(c.s, false, 1, 0, later.extras[0].matrix, m);
    EXPECT_FLOAT_EQ(m[9], 0.4f);
    float x = -1.0f, y = -1.0f;
    smoothed_pair(c.s, true, view_key{1}, x, y);
    EXPECT_EQ(x, -1.0f);
    smoothed_pair(c.s, true, view_key{2}, x, y);
    EXPECT_FLOAT_EQ(x, 1.5f);
    EXPECT_FLOAT_EQ(y, 2.0f);

    // A held frame that is not extrapolated shows the frame as captured.
    c.s.hold_newest = true;
    EXPECT_FALSE(smoothed_object_pose(c.s, 1, pose, pointers));
    c.s.extrapolating = true;
    EXPECT_TRUE(smoothed_object_pose(c.s, 1, pose, pointers));
    EXPECT_EQ(pointers.to_pose, nullptr);
}

TEST(screw_blend, follows_the_arc_of_a_turn_about_an_axis_off_the_object)
{
    // An object at (3, 0, 0) turned 90 degrees about the world z axis
    // through (1, 1, 0); halfway it has turned 45 degrees about that axis.
    const double q = pi / 2.0;
    auto about_z = [](double angle, glm::dvec3 v) {
        return glm::dvec3(std::cos(angle) * v.x - std::sin(angle) * v.y, std::sin(angle) * v.x + std::cos(angle) * v.y,
                          v.z);
    };
    auto turned = [&](double angle) {
        pose_t p{};
        for (std::size_t k = 0; k < 3; ++k) {
            glm::dvec3 axis(0.0);
            axis[int(k)] = 1.0;
            const glm::dvec3 r = about_z(angle, axis);
            p[3 * k] = float(r.x), p[3 * k + 1] = float(r.y), p[3 * k + 2] = float(r.z);
        }
        const glm::dvec3 t = about_z(angle, glm::dvec3(3, 0, 0) - glm::dvec3(1, 1, 0)) + glm::dvec3(1, 1, 0);
        p[9] = float(t.x), p[10] = float(t.y), p[11] = float(t.z);
        return p;
    };
    pose_t out{};
    ASSERT_TRUE(screw_blend(turned(0.0), turned(q), 0.5, out));
    const pose_t expected = turned(q / 2.0);
    for (std::size_t i = 0; i < 12; ++i)
        EXPECT_NEAR(out[i], expected[i], 1e-5) << i;
}

TEST(screw_blend, shifts_and_refusals)
{
    const pose_t s = identity_pose;
    pose_t out{};
    ASSERT_TRUE(screw_blend(s, s, 0.5, out));
    EXPECT_EQ(out, s);
    pose_t shifted = s;
    shifted[9] = 1.0f;
    ASSERT_TRUE(screw_blend(s, shifted, 0.5, out));
    EXPECT_FLOAT_EQ(out[9], 0.5f);
    // A turn below 2e-5 radians is a pure shift that keeps S's axes.
    pose_t tiny = moved(shifted, 1e-5, {0, 0, 0}, {0, 0, 0});
    ASSERT_TRUE(screw_blend(s, tiny, 0.5, out));
    for (std::size_t i = 0; i < 9; ++i)
        EXPECT_EQ(out[i], s[i]);

    pose_t scaled = s, mirrored = s, flat = s;
    for (std::size_t i = 0; i < 9; ++i)
        scaled[i] *= 2.0f;
    mirrored[0] = -1.0f;
    flat[8] = 0.0f;
    for (const pose_t& t : {scaled, mirrored, flat}) {
        pose_t kept{};
        kept[0] = 42.0f;
        EXPECT_FALSE(screw_blend(s, t, 0.5, kept));
        EXPECT_EQ(kept[0], 42.0f);
    }
}

TEST(extra_pairing, keys_pair_the_nearest_record_and_a_much_nearer_model_wins)
{
    auto record = [](uint64_t key, uint32_t model, float x) {
        game::extra_object e;
        e.key = key;
        e.polygon = model;
        e.has_matrix = 1;
        e.matrix = identity_pose;
        e.matrix[9] = x;
        return e;
    };
    struct extra_case {
        std::vector<game::extra_object> source;
        int32_t expected;
    };
    const extra_case cases[] = {
        {{record(5, 1, 0.5f), record(5, 2, 0.2f)}, 1},  // the nearer of one key
        {{record(5, 1, 3.0f)}, -1},                    // beyond 0.6 of the distance scale
        {{record(5, 1, 0.4f), record(6, 9, 0.08f)}, 1}, // same model, 4 x 0.08 < 0.4
        {{record(5, 1, 0.4f), record(6, 9, 0.12f)}, 0}, // 4 x 0.12 > 0.4
    };
    for (const extra_case& k : cases) {
        logic_frame a = frame(101, {object(1, 0, 0, 10)}), b = frame(102, {object(1, 0, 0, 10)});
        a.objects[0].extras = k.source;
        b.objects[0].extras = {record(5, 9, 0.0f)};
        blend_state s;
        s.blended = {1};
        s.extra_pairs.resize(1);
        s.extra_sources.assign(1, nullptr);
        pair_extras(s, a, b, {0});
        ASSERT_EQ(s.extra_pairs[0].size(), 1u);
        EXPECT_EQ(s.extra_pairs[0][0], k.expected);
        EXPECT_EQ(s.extra_sources[0], &a.objects[0].extras);
    }
}

}  // namespace
