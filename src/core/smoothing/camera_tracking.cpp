/*
 * Carries hidden tracked objects into the new frame, and judges and filters the camera's motion
 * since the last one. Results are stored in the new frame and read back as `newest` one frame
 * later, so the filter's orientation, rate, countdown and jitter averages are a running state held
 * in the frames. track_directions reads the camera state, orientation and countdown that
 * track_camera sets, so it must run after it. A break in continuity restarts the filter from the
 * raw camera and empties the direction history.
 */
#include "core/smoothing/camera_tracking.h"

#include "core/smoothing/pose_math.h"

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_inverse.hpp>

#include <algorithm>
#include <cmath>

namespace smoothing {

namespace {

constexpr float one_degree = 0.017453292f;
constexpr float quarter_degree = 0.004363323f;
constexpr float cos_30_degrees = 0.8660254f;
constexpr int32_t reversal_frames = 8;
constexpr float rate_gain = 0.1f;
constexpr float orientation_gain = 0.4f;
constexpr float pull_into_rate = 0.5f;
constexpr float jitter_keep = 0.75f;
constexpr float follow_step = 0.25f;

glm::vec3 to_vec(const std::array<float, 3>& a) { return {a[0], a[1], a[2]}; }
std::array<float, 3> to_array(const glm::vec3& v) { return {v.x, v.y, v.z}; }

glm::quat stored_quat(const std::array<float, 4>& q) { return glm::quat(q[0], q[1], q[2], q[3]); }
std::array<float, 4> store_quat(const glm::quat& q) { return {q.w, q.x, q.y, q.z}; }

// The negated test catches NaN as well as zero length; both give the identity, stored w first.
std::array<float, 4> normalised(const glm::quat& q)
{
    const float length = glm::length(q);
    if (!(length > 0.0f))
        return {1.0f, 0.0f, 0.0f, 0.0f};
    return store_quat(q / length);
}

// A camera block maps world to view, so the eye is the translation of its inverse.
glm::vec3 camera_position(const pose_t& camera) { return glm::vec3(glm::affineInverse(to_mat4(camera))[3]); }

}  // namespace

void carry_tracked_objects(logic_frame& next, const logic_frame& newest, const camera_settings& s)
{
    // The old pose is taken through both cameras, so both must be valid, without a jump between
    // them, and the frames exactly two apart.
    if (!s.tracked_hook || !next.camera_valid || !newest.camera_valid || int64_t(next.frame) - newest.frame != 2 ||
        camera_jumped(to_mat4(newest.camera), to_mat4(next.camera), s.max_move))
        return;
    std::vector<uint32_t> drawn;
    for (const frame_object& o : next.objects)
        if (!o.models.empty())
            drawn.push_back(o.tag);
    const glm::mat4 to_world = glm::affineInverse(to_mat4(newest.camera));
    const glm::mat4 to_view = to_mat4(next.camera);
    for (const frame_object& p : newest.objects) {
        // An object that was itself carried is not carried again, so a carry lasts one logic
        // frame.
        if (p.carried || !p.tracked || p.draws.empty())
            continue;
        if (std::find(drawn.begin(), drawn.end(), p.tag) != drawn.end())
            continue;  // the game still draws it
        const auto e = std::find_if(next.tracked.begin(), next.tracked.end(),
                                    [&](const tracked_object& t) { return t.record == p.tag; });
        if (e == next.tracked.end() || !e->hidden)
            continue;
        // This movement is in world space, so it is added after leaving the old view and before
        // entering the new one.
        const glm::vec3 d = glm::vec3(e->position[0], e->position[1], e->position[2]) - to_vec(p.tracked_position);
        if (glm::length(d) > carry_distance)
            continue;
        glm::mat4 world = to_world * to_mat4(p.pose);
        world[3] += glm::vec4(d, 0.0f);
        frame_object c = p;
        c.pose = to_pose(to_view * world);
        c.tracked_record = e->record;
        c.tracked_position = {e->position[0], e->position[1], e->position[2]};
        c.hidden = e->hidden ? 1 : 0;
        c.tracked = true;
        c.carried = true;
        next.objects.push_back(std::move(c));
    }
}

void track_camera(logic_frame& next, const logic_frame& newest, const camera_settings& s)
{
    next.camera_turn = {};
    next.camera_state = camera_none;
    next.reversal_countdown = 0;
    if (!next.camera_valid)
        return;
    const glm::quat qn = glm::quat_cast(axes_of(next.camera));
    next.camera_state = camera_alone;

    bool continuous = false;
    glm::vec3 turn(0.0f);
    if (newest.camera_valid) {
        const glm::quat qp = glm::quat_cast(axes_of(newest.camera));
        turn = quat_to_rotation_vector(qn * glm::inverse(qp));
        auto jump_test = [&] { return !camera_jumped(to_mat4(newest.camera), to_mat4(next.camera), s.max_move); };
        if (newest.camera_state <= camera_none) {
            continuous = false;
        } else if (s.filter && newest.camera_state == camera_continuous) {
            // A steady turn may exceed the cut angle; it still continues
            // when it stays within 30 degrees of the last turn's direction
            // and at most doubles it.
            const glm::vec3 last = to_vec(newest.camera_turn);
            // After a turn of 20 degrees, 35 degrees the same way is steady; 45 is more than
            // double and must pass the plain jump test.
            const float j = glm::length(last), k = glm::length(turn);
            const bool steady = 2.0f * j >= k && glm::dot(turn, last) >= cos_30_degrees * k * j &&
                                glm::distance(camera_position(newest.camera), camera_position(next.camera)) <=
                                    s.max_move;
            continuous = steady || jump_test();
        } else {
            continuous = jump_test();
        }
    }
    if (!continuous) {
        next.camera_quat = normalised(qn);
        next.turn_rate = {};
        return;
    }

    next.camera_state = camera_continuous;
    next.camera_turn = to_array(turn);
    // Only one turn is known at this point, so it seeds the rate and the orientation stays raw.
    if (newest.camera_state == camera_alone) {
        next.camera_quat = normalised(qn);
        next.turn_rate = to_array(turn);
        return;
    }
    const glm::vec3 last = to_vec(newest.camera_turn);
    // Both turns need a minimum size, or noise around a still camera would count as a reversal.
    if (glm::length(turn) > one_degree && glm::length(last) > quarter_degree && glm::dot(turn, last) < 0.0f) {
        // The camera reversed: follow it raw for a few logic frames.
        next.reversal_countdown = reversal_frames;
        next.camera_quat = store_quat(qn);
        next.turn_rate = to_array(turn);
        return;
    }
    glm::vec3 rate0 = to_vec(newest.turn_rate);
    // The countdown goes from 8 to 1 over eight raw frames. On the next, c is 0 and rate0 becomes
    // the measured turn; applied to the raw orientation stored one frame earlier, it predicts the
    // present camera, so filtering resumes without a step.
    const int32_t c = newest.reversal_countdown - 1;
    if (c >= 0) {
        next.reversal_countdown = c;
        if (c > 0) {
            next.camera_quat = store_quat(qn);
            next.turn_rate = to_array(turn);
            return;
        }
        rate0 = turn;
    }
    // Predict by the rate, correct toward the measurement, and pull the
    // estimate to within one degree of the raw camera.
    const glm::quat predicted = rotation_vector_to_quat(rate0) * stored_quat(newest.camera_quat);
    // For an error of 5 degrees about one axis, the rate gains 0.5 and the orientation closes 2,
    // leaving 3. That exceeds one degree, so k = 2/3 closes another 2 and the rate gains 1 more.
    // Errors up to about 1.67 degrees skip this second pull.
    const glm::vec3 err = quat_to_rotation_vector(qn * glm::inverse(predicted));
    glm::vec3 rate1 = rate0 + rate_gain * err;
    glm::quat q = rotation_vector_to_quat(orientation_gain * err) * predicted;
    const glm::vec3 err2 = quat_to_rotation_vector(qn * glm::inverse(q));
    const float a = glm::length(err2);
    if (a > one_degree) {
        const float k = 1.0f - one_degree / a;
        q = rotation_vector_to_quat(k * err2) * q;
        rate1 += pull_into_rate * k * err2;
    }
    next.camera_quat = normalised(q);
    next.turn_rate = to_array(rate1);
}

void track_directions(logic_frame& next, const logic_frame& newest)
{
    next.directions.clear();
    if (next.camera_state != camera_continuous)
        return;
    // Undoes the raw view rotation and applies the filtered one; the transpose equals the inverse
    // for orthonormal axes.
    const glm::mat3 m = glm::mat3_cast(stored_quat(next.camera_quat)) * glm::transpose(axes_of(next.camera));
    for (const frame_object& o : next.objects) {
        // The depth test also guarantees normalize a vector of non-zero length.
        if (o.listed_view || !o.tag_flag || o.tag < 2 || o.models.empty() || !(o.pose[11] > 0.0f))
            continue;
        if (std::any_of(next.directions.begin(), next.directions.end(),
                        [&](const object_direction& d) { return d.tag == o.tag; }))
            continue;  // the first object with a tag speaks for it
        object_direction d;
        d.tag = o.tag;
        const glm::vec3 dir = glm::normalize(translation_of(o.pose));
        d.dir = to_array(dir);
        const object_direction* r = nullptr;
        for (const object_direction& e : newest.directions)
            if (e.tag == o.tag)
                r = &e;
        d.count = 1;
        if (r) {
            // The second difference below needs two earlier directions, which r holds once its
            // count is 2, so counting further is pointless.
            d.count = std::min(r->count + 1, 2);
            d.dir_before = r->dir;
            d.view_dir_before = r->view_dir;
            d.jitter_raw = r->jitter_raw;
            d.jitter_filtered = r->jitter_filtered;
            d.follow = r->follow;
        }
        const glm::vec3 view_dir = next.reversal_countdown >= 1 ? dir : m * dir;
        d.view_dir = to_array(view_dir);
        if (r && r->count > 1) {
            // A second difference is zero when the direction changes by equal steps, so it
            // measures unsteadiness, not speed.
            const float s_raw = glm::length(dir - 2.0f * to_vec(r->dir) + to_vec(r->dir_before));
            const float s_filtered = glm::length(view_dir - 2.0f * to_vec(r->view_dir) + to_vec(r->view_dir_before));
            d.jitter_raw = jitter_keep * r->jitter_raw + (1.0f - jitter_keep) * s_raw;
            d.jitter_filtered = jitter_keep * r->jitter_filtered + (1.0f - jitter_keep) * s_filtered;
            // Ties count as upward steps. From 0 to 1 takes four frames, so one shaky frame cannot
            // flip the value.
            d.follow = std::clamp(r->follow + (d.jitter_filtered >= d.jitter_raw ? follow_step : -follow_step), 0.0f,
                                  1.0f);
        }
        next.directions.push_back(d);
    }
}

}  // namespace smoothing
