/*
 * Computes a pose for every object of frame b that has a usable start in frame a, at a weight that
 * may run past 1. blend_with_camera pairs the objects, blends each in camera or world space, then
 * runs a second pass that turns flagged objects toward the filtered camera, and last pairs the
 * extra records or, at a camera cut, withdraws the whole blend. The order matters: the second pass
 * works on poses the first one wrote, and the count at the end reads the final flags.
 */
#include "core/smoothing/blend.h"
#include "core/smoothing/pair_helpers.h"

#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

// The camera-relative blend: the camera itself is blended (slerp of its
// turn, straight line of its position), scenery is blended in the world so
// that it moves only by the camera's motion, objects that follow the camera
// in camera space; a steady previous step continues the start velocity, and
// tagged objects are turned toward the filtered camera's view in proportion
// to how steadily it holds them.

namespace smoothing {

namespace {

using detail::scenery_tag;
constexpr float slerp_linear = 0.99999988f;
constexpr float agree_share = 0.5f;
constexpr float agree_slack = 0.02f;
constexpr float degrees_per_radian = 57.29578f;

using detail::place;

// The blended view: rotation by slerp, position on the straight line; t is
// not clamped, so t > 1 carries the camera on.
glm::mat4 blended_camera(const glm::mat4& va, const glm::mat4& vb, float t)
{
    const glm::quat qa = glm::normalize(glm::quat_cast(glm::mat3(va)));
    glm::quat qb = glm::normalize(glm::quat_cast(glm::mat3(vb)));
    float d = glm::dot(qa, qb);
    // q and -q are the same rotation; flipping one makes the blend take the shorter way round.
    if (d < 0.0f) {
        qb = -qb;
        d = -d;
    }
    glm::quat q;
    // For nearly equal turns sin(theta) approaches 0 and the division below would break down, so a
    // plain mix is used. For views 90 degrees apart theta is 45 degrees, and at t = 0.5 both
    // weights are 0.541.
    if (d > slerp_linear) {
        q = qa * (1.0f - t) + qb * t;
    } else {
        const float theta = std::acos(d);
        q = (qa * std::sin((1.0f - t) * theta) + qb * std::sin(t * theta)) / std::sin(theta);
    }
    q = glm::normalize(q);
    // A view matrix holds no position directly, so it is taken from the inverse, mixed in the
    // world, and turned back into a view translation below.
    const glm::vec3 pa = place(glm::affineInverse(va)), pb = place(glm::affineInverse(vb));
    const glm::vec3 p = pa * (1.0f - t) + pb * t;
    const glm::mat3 r = glm::mat3_cast(q);
    glm::mat4 v(r);
    v[3] = glm::vec4(-(r * p), 1.0f);
    return v;
}

// The start-tangent term of a cubic curve: when the previous step s0 and
// this one s1 agree, the blend leaves with the previous velocity.
glm::vec3 continuation(const glm::vec3& s0, const glm::vec3& s1, float t)
{
    // Steps of 1.0 and 0.6 in one direction differ by 0.4, under the limit of 0.52, and continue;
    // steps of 0.1 and -0.1 differ by 0.2, over 0.07, and give no term. The slack keeps tiny steps
    // from failing on noise.
    if (glm::length(s0 - s1) > agree_share * std::max(glm::length(s0), glm::length(s1)) + agree_slack)
        return glm::vec3(0.0f);
    // The factor is 0 at both ends, so the end positions stay exact. Its slope is 1 at t = 0,
    // which turns the starting velocity s1 into s0, and 0 at t = 1.
    return t * (1.0f - t) * (1.0f - t) * (s0 - s1);
}

void add_translation(pose_t& p, const glm::vec3& v)
{
    p[9] += v.x;
    p[10] += v.y;
    p[11] += v.z;
}

// Compares addresses, not contents: a copy of a slot's frame doesn't count as that slot.
bool same_frame(const logic_frame& x, const logic_frame* y) { return y && &x == y; }

}  // namespace

// The result arrays in s are indexed by b's objects and must already be at least that long.
void blend_with_camera(blend_state& s, const blend_settings& g, const blend_frames& f, double w)
{
    const logic_frame& a = f.a;
    const logic_frame& b = f.b;
    const logic_frame* slot0 = f.slots ? &(*f.slots)[0] : nullptr;
    const logic_frame* slot1 = f.slots ? &(*f.slots)[1] : nullptr;
    const logic_frame* slot2 = f.slots ? &(*f.slots)[2] : nullptr;
    const glm::mat4 va = to_mat4(a.camera), vb = to_mat4(b.camera);
    const glm::mat4 ia = glm::affineInverse(va), ib = glm::affineInverse(vb);

    bool cut = camera_jumped(va, vb, g.max_move);
    // A large move is forgiven when the filter calls b continuous and the two frames are
    // neighbours in the slots, which run 2, 0, 1 from oldest to newest.
    if (cut && g.camera_filter && b.camera_state == camera_continuous &&
        ((same_frame(a, slot0) && same_frame(b, slot1)) || (same_frame(a, slot2) && same_frame(b, slot0))))
        cut = false;
    s.blend_cut = cut;

    std::vector<int32_t> pairing;
    std::vector<glm::mat4> from;
    std::vector<uint8_t> valid;
    camera_pairing(g, a, b, pairing, from, valid);
    const float t = float(w);
    const float tc = std::clamp(t, 0.0f, 1.0f);
    const int64_t gap_ab = int64_t(b.frame) - a.frame;
    // An earlier step is used only up to t = 1 and only if its gap is at most twice the present
    // one: gaps of 2 and then 1 pass, 3 and then 1 do not.
    const bool previous = t <= 1.0f && same_frame(a, slot0) && slot2 && slot2->camera_valid &&
                          !slot2->words.empty() && slot2->frame < a.frame &&
                          2 * gap_ab >= int64_t(a.frame) - slot2->frame;
    std::vector<int32_t> pairing2;
    std::vector<glm::mat4> from2;
    std::vector<uint8_t> valid2;
    glm::mat4 ic(1.0f);
    float ratio = 1.0f;
    if (previous) {
        camera_pairing(g, *slot2, a, pairing2, from2, valid2);
        ic = glm::affineInverse(to_mat4(slot2->camera));
        // Rescales the earlier step to the present gap; a move of 4 over two frames counts as 2
        // when a and b are one frame apart.
        ratio = float(gap_ab) / float(std::max<int64_t>(int64_t(a.frame) - slot2->frame, 1));
    }
    const glm::mat4 vt = blended_camera(va, vb, t);

    // The turn from what the raw blended camera sees to what the filtered
    // camera sees.
    const bool filtered = !cut && a.camera_state > camera_none && b.camera_state == camera_continuous &&
                          (a.reversal_countdown < 1 || b.reversal_countdown < 1);
    glm::mat4 k_turn(1.0f);
    if (filtered) {
        const glm::quat qfa =
            glm::normalize(glm::quat(a.camera_quat[0], a.camera_quat[1], a.camera_quat[2], a.camera_quat[3]));
        const glm::quat qfb =
            glm::normalize(glm::quat(b.camera_quat[0], b.camera_quat[1], b.camera_quat[2], b.camera_quat[3]));
        // The turn from a's filtered view to b's as a rotation vector, so scaling it by tc gives
        // the same share of the angle.
        const glm::vec3 r = quat_to_rotation_vector(qfb * glm::inverse(qfa)) * tc;
        const glm::mat3 rf = glm::mat3_cast(glm::normalize(rotation_vector_to_quat(r) * qfa));
        const glm::mat3 la(va), lb(vb);
        // Mixed element by element, so l is in general no pure rotation between the ends; that is
        // why its true inverse is taken and not the transpose.
        glm::mat3 l;
        for (int c = 0; c < 3; ++c)
            l[c] = la[c] + (lb[c] - la[c]) * tc;
        k_turn = glm::mat4(rf * glm::inverse(l));
    }

    const std::vector<uint32_t>& polygons = g.polygon_list();
    for (std::size_t i = 0; i < b.objects.size(); ++i) {
        const frame_object& o = b.objects[i];
        // Objects skipped here keep their blended flag as it was; the filtered pass below can
        // still take some of them up.
        if (o.models.empty() || !valid[i])
            continue;
        const pose_t f3 = to_pose(from[i]);
        const int32_t p = pairing[i];
        const bool listed = object_listed(polygons, o);
        // Scenery counts as camera-bound only when it has a partner in a; unpaired scenery, and
        // higher tags without the flag, go through the world.
        const bool camera_space = listed || o.tag == 0 || (o.tag > scenery_tag && o.tag_flag) ||
                                  (o.tag == scenery_tag && p >= 0);
        // p indexes a's objects, and from2 and valid2 were built for just those, so from2[p] is
        // where the same object stood in slot 2.
        const bool continues = previous && p >= 0 && std::size_t(p) < valid2.size() && valid2[std::size_t(p)];
        pose_t& out = s.blended_poses[i];
        if (camera_space) {
            for (std::size_t e = 0; e < 12; ++e)
                out[e] = f3[e] + (o.pose[e] - f3[e]) * t;
            if (continues) {
                const glm::vec3 s1 = translation_of(o.pose) - translation_of(f3);
                const glm::vec3 s0 = (translation_of(f3) - place(from2[std::size_t(p)])) * ratio;
                add_translation(out, continuation(s0, s1, t));
            }
        } else {
            // Each pose is taken to the world by its own frame's camera; using one camera for both
            // would mix the camera's motion into the object's.
            const pose_t wf = to_pose(ia * from[i]), wt = to_pose(ib * to_mat4(o.pose));
            pose_t world{};
            for (std::size_t e = 0; e < 12; ++e)
                world[e] = wf[e] + (wt[e] - wf[e]) * t;
            // Mixing the elements of clearly turned axes would shorten them, so the rotation part
            // is then blended separately.
            if (axes_turned(wf, wt))
                blend_rotation(wf, wt, t, world);
            if (continues) {
                const glm::vec3 s1 = translation_of(wt) - translation_of(wf);
                // The older pose needs slot 2's own inverse camera for the same reason.
                const glm::vec3 s0 = (translation_of(wf) - place(ic * from2[std::size_t(p)])) * ratio;
                add_translation(world, continuation(s0, s1, t));
            }
            out = to_pose(vt * to_mat4(world));
        }
        s.from_poses[i] = f3;
        s.to_poses[i] = o.pose;
        // The starting light comes from the partner in a, or from the object itself without one,
        // so that an unpaired object doesn't fade in its light.
        const frame_object& lit = p >= 0 && std::size_t(p) < a.objects.size() ? a.objects[std::size_t(p)] : o;
        s.from_lights[i] = {lit.light[0], lit.light[1], lit.light[2], lit.has_light ? 1.0f : 0.0f};
        s.blended[i] = 1;
    }

    if (filtered) {
        for (std::size_t i = 0; i < b.objects.size(); ++i) {
            const frame_object& o = b.objects[i];
            if (o.models.empty() || object_listed(polygons, o) || o.tag <= scenery_tag || !o.tag_flag)
                continue;
            // An object without a start pose stands still at b's pose, so that the turn below has
            // something to act on.
            if (!s.blended[i]) {
                s.blended_poses[i] = s.from_poses[i] = s.to_poses[i] = o.pose;
                s.from_lights[i] = {o.light[0], o.light[1], o.light[2], o.has_light ? 1.0f : 0.0f};
                s.blended[i] = 1;
            }
            // Each frame adds its share: a follow of 1 found only in a gives 0.75 at tc = 0.25 and
            // fades to 0 at tc = 1.
            float follow = 0.0f;
            for (const object_direction& d : a.directions)
                if (d.tag == o.tag)
                    follow += (1.0f - tc) * d.follow;
            for (const object_direction& d : b.directions)
                if (d.tag == o.tag)
                    follow += tc * d.follow;
            glm::mat4 m(1.0f);
            // With follow at 1 this is the identity and the pose stays; at 0 the full turn
            // applies.
            for (int c = 0; c < 3; ++c)
                for (int r = 0; r < 3; ++r)
                    m[c][r] = (1.0f - follow) * k_turn[c][r] + follow * (c == r ? 1.0f : 0.0f);
            s.blended_poses[i] = to_pose(m * to_mat4(s.blended_poses[i]));
        }
    }

    if (cut) {
        if (g.log && !g.full_picture) {
            const glm::mat3 ra(va), rb(vb);
            const glm::mat3 rel = glm::transpose(ra) * rb;
            // The trace of a rotation is 1 + 2 cos(angle), so a trace of 1 means 90 degrees; the
            // clamp keeps rounding from pushing acos out of its domain.
            const float turn = std::acos(std::clamp((rel[0][0] + rel[1][1] + rel[2][2] - 1.0f) * 0.5f, -1.0f, 1.0f));
            std::fprintf(stderr, "M cut frame %d turn %.1f move %.2f\n", b.frame, double(turn * degrees_per_radian),
                         double(glm::distance(place(ia), place(ib))));
        }
        // The poses computed above stay in the arrays, but without their flags no object counts as
        // blended across the cut.
        std::fill(s.blended.begin(), s.blended.end(), 0);
    } else {
        // Extra records pair through the keys they share.
        std::unordered_map<uint64_t, int32_t> owner;
        // try_emplace keeps the first record of a that holds a key, so a repeated key always leads
        // to the same owner.
        for (std::size_t j = 0; j < a.objects.size(); ++j) {
            const frame_object& o = a.objects[j];
            if (o.tag != scenery_tag || o.listed_view)
                continue;
            for (const game::extra_object& e : o.extras)
                if (detail::keyed(e))
                    owner.try_emplace(e.key, int32_t(j));
        }
        std::vector<int32_t> sources(b.objects.size(), -1);
        for (std::size_t j = 0; j < b.objects.size(); ++j) {
            const frame_object& o = b.objects[j];
            if (o.tag != scenery_tag || o.listed_view)
                continue;
            for (const game::extra_object& e : o.extras) {
                if (!detail::keyed(e))
                    continue;
                // The first key found in a settles the source; a record sharing none keeps -1.
                if (const auto found = owner.find(e.key); found != owner.end()) {
                    sources[j] = found->second;
                    break;
                }
            }
        }
        pair_extras(s, a, b, sources);
    }
    detail::count_blended(s, b);
}

}  // namespace smoothing
