/*
 * Builds in-between poses for the objects of logic frame B from their partners in frame A.
 * blend_slots resets the per-object arrays, pairs the objects, blends them, decides whether the
 * step is a cut and only then pairs the extra records. The arrays in blend_state are indexed by
 * B's objects, and blended[k] tells whether entry k may be used. The smoothed functions read that
 * state afterwards and leave the caller's own values in force where no blend applies. A weight
 * above 1 carries a held frame past B.
 */
#include "core/smoothing/blend.h"
#include "core/smoothing/pair_helpers.h"

#include "core/game_api/records.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

// The blend of two logic frames: pairs, the per-object blend with its jump
// test, the view scales, the cut decision and the extrapolation of a held
// frame; and the accessors that hand the results to the walk.

namespace smoothing {

using detail::position;

namespace {

constexpr double small_axis_share = 1e-6;
// The cosine of about 40 degrees; an axis that swings further counts as turned.
constexpr double turned_cosine = 0.77;
// The three jump limits are squared shares, compared with squared distances: 0.36 allows a move of
// 0.6 of the size, 0.64 allows 0.8 and 0.09 allows 0.3.
constexpr double rigid_jump = 0.36;
constexpr double loose_jump = 0.64;
constexpr double plain_jump = 0.09;
constexpr double predicted_residual = 0.02;
constexpr double bad_residual = 0.3;
constexpr double bad_move_share = 0.25;

// Gives the list accessors something to return by reference when there is no profile.
const std::vector<uint32_t> no_ids;

bool environment_set(const char* name) { return std::getenv(name) != nullptr; }

// Changes the keyed re-pairing makes: objects of B whose pairing is missing,
// or whose partner has no extra records, take the A object of their id with
// the most extra records, when both carry keyed records.
void pair_by_keys(blend_state& s, const logic_frame& a, const logic_frame& b, std::vector<int32_t>& pairing)
{
    for (std::size_t k = 0; k < b.objects.size(); ++k) {
        const int32_t p = pairing[k];
        const bool open = p < 0 || std::size_t(p) >= a.objects.size() || a.objects[std::size_t(p)].extras.empty();
        const frame_object& o = b.objects[k];
        if (!open || o.models.empty() || !detail::has_keyed_extra(o))
            continue;
        int32_t best = -1;
        for (std::size_t j = 0; j < a.objects.size(); ++j) {
            const frame_object& c = a.objects[j];
            if (c.models.empty() || object_id(c) != object_id(o) || !detail::has_keyed_extra(c))
                continue;
            // The strict comparison keeps the earliest object on a tie. Nothing marks a partner as
            // taken, so several objects of B may choose the same one.
            if (best < 0 || c.extras.size() > a.objects[std::size_t(best)].extras.size())
                best = int32_t(j);
        }
        if (best >= 0) {
            pairing[k] = best;
            // A negative residual means none was measured, which keeps blend_objects from treating
            // the new pair as predicted.
            s.pair_residuals[k] = -1.0f;
        }
    }
}

// Jumped objects are included in paired, so blend_is_cut compares the jumps with the whole number
// of pairs.
struct blend_counts {
    int32_t paired = 0;
    int32_t unmatched = 0;
    int32_t jumped = 0;
};

// Compares the three axis columns of both poses and reports a turn as soon as one of them exceeds
// the limit.
bool turned(const pose_t& from, const pose_t& to, bool rigid_scene)
{
    double qs = 0.0, qt = 0.0;
    for (std::size_t i = 0; i < 9; ++i) {
        qs += double(from[i]) * from[i];
        qt += double(to[i]) * to[i];
    }
    for (std::size_t c = 0; c < 3; ++c) {
        const vec3d u(from[3 * c], from[3 * c + 1], from[3 * c + 2]), v(to[3 * c], to[3 * c + 1], to[3 * c + 2]);
        const double uu = detail::squared(u), vv = detail::squared(v);
        // An axis shorter than a thousandth of the matrix's overall size, a millionth when
        // squared, has no dependable direction.
        if (rigid_scene && (uu < small_axis_share * qs || vv < small_axis_share * qt))
            continue;
        if (!(uu > 0.0) || !(vv > 0.0))
            continue;
        // The limit is multiplied by both lengths, which saves normalising the axes.
        if (std::sqrt(uu * vv) * turned_cosine > glm::dot(u, v))
            return true;
    }
    return false;
}

// Fills the pose, light and blended entries for each object of B that has a usable start pose.
// Objects skipped on the way keep the cleared entries blend_slots gave them.
blend_counts blend_objects(blend_state& s, const blend_settings& g, const logic_frame& a, const logic_frame& b,
                           const std::vector<int32_t>& pairing, double w, std::vector<uint8_t>& jumps)
{
    blend_counts n;
    for (std::size_t k = 0; k < b.objects.size(); ++k) {
        const int32_t p = pairing[k];
        const frame_object& o = b.objects[k];
        // A dropped object is not counted at all, while one without a pair counts as unmatched if
        // it has models.
        if (p == pair_dropped)
            continue;
        if (p == no_pair) {
            n.unmatched += !o.models.empty();
            continue;
        }
        if (o.models.empty() || (p >= 0 && std::size_t(p) >= a.objects.size()))
            continue;
        const bool have_prediction = k < s.predicted_poses.size();
        const float r = s.pair_residuals[k];
        // A residual within 0.02 makes the predicted pose the start in place of A's own pose. A
        // negative p that is neither of the two markers above also starts from the prediction.
        const bool predicted = s.predicted_valid && have_prediction && r >= 0.0f && r <= predicted_residual;
        if (!predicted && p < 0 && !have_prediction)
            continue;
        const pose_t& from = predicted || p < 0 ? s.predicted_poses[k] : a.objects[std::size_t(p)].pose;
        const pose_t& to = o.pose;
        ++n.paired;

        double size;
        if (g.rigid_scene)
            size = pose_scale(from, to);
        else
            size = std::max({1.0, std::fabs(double(from[11])), std::fabs(double(to[11]))});
        const bool turn = turned(from, to, g.rigid_scene);
        const double k2 = g.rigid_scene ? (s.loose_pairs[k] ? loose_jump : rigid_jump) : plain_jump;
        // Objects with keyed records are judged by their turn alone, however far they have moved.
        const bool jump = detail::has_keyed_extra(o)
                              ? turn
                              : detail::squared(position(to) - position(from)) > k2 * size * size || turn;
        if (jump && !predicted) {
            ++n.jumped;
            jumps[k] = 1;
            // In a rigid scene a jumped object stays unblended. Elsewhere it is blended all the
            // same, and its flag keeps it out of the mean in extrapolate_mean.
            if (g.rigid_scene)
                continue;
        }
        pose_t& out = s.blended_poses[k];
        // A weight above 1 runs on past B: from 10 to 14 with w = 1.5 gives 16.
        for (std::size_t i = 0; i < 12; ++i)
            out[i] = float(double(from[i]) + (double(to[i]) - double(from[i])) * w);
        // The linear result is in place first; a successful screw blend has priority, and the
        // rotation blend is tried only without one.
        const bool screwed = g.rigid_scene && screw_blend(from, to, w, out);
        if (!screwed && g.turn_blend && axes_turned(from, to))
            blend_rotation(from, to, w, out);
        s.from_poses[k] = from;
        s.to_poses[k] = to;
        if (p >= 0) {
            const frame_object& source = a.objects[std::size_t(p)];
            // The fourth value tells whether A's object had a light. It stays 0 for objects that
            // have no partner in A.
            s.from_lights[k] = {source.light[0], source.light[1], source.light[2], source.has_light ? 1.0f : 0.0f};
        }
        s.blended[k] = 1;
    }
    return n;
}

// Decides whether the step between the frames is too rough to blend as a whole.
bool blend_is_cut(const blend_state& s, const blend_settings& g, const logic_frame& a, const logic_frame& b,
                  const std::vector<int32_t>& pairing, const blend_counts& n)
{
    int32_t bad = n.jumped;
    // With continuing motion the jump count is set aside, and objects are judged by how badly
    // their residual fits.
    if (s.motion_continues) {
        bad = 0;
        for (std::size_t k = 0; k < b.objects.size(); ++k) {
            const double r = s.pair_residuals[k];
            if (!s.blended[k] || !(r > bad_residual))
                continue;
            if (pairing[k] < 0) {
                ++bad;
                continue;
            }
            // A blended object has passed the range check in blend_objects, so a pairing that
            // isn't negative is a valid index here.
            const pose_t& pa = a.objects[std::size_t(pairing[k])].pose;
            const pose_t& pb = b.objects[k].pose;
            const double depth = std::max({1.0, std::fabs(double(pa[11])), std::fabs(double(pb[11]))});
            // A poor residual counts only if the object really moved: with r = 0.4 and depth 100
            // the move must reach 0.25 * 0.4 * 100 = 10 units.
            bad += glm::length(position(pb) - position(pa)) >= bad_move_share * r * depth;
        }
        const std::vector<uint32_t>& ids = g.listed_ids();
        int32_t listed = 0, fitting = 0;
        for (std::size_t k = 0; k < b.objects.size(); ++k) {
            if (std::find(ids.begin(), ids.end(), object_id(b.objects[k])) == ids.end())
                continue;
            ++listed;
            fitting += s.pair_residuals[k] >= 0.0f && s.pair_residuals[k] <= predicted_residual;
        }
        // If all listed objects found in B fit their prediction, they outvote the bad ones.
        if (listed > 0 && fitting == listed)
            bad = 0;
    }
    // A rigid scene is cut above three quarters: with 8 pairs, 7 bad ones cut and 6 don't.
    if (g.rigid_scene)
        return 4 * bad > 3 * n.paired;
    // More than half bad, or unmatched objects above an eighth of the pairs: with 16 pairs, 3
    // unmatched cut and 2 don't. With no pairs, a single unmatched object is enough.
    return 2 * bad > n.paired || 8 * n.unmatched > n.paired;
}

// A held frame continues with the mean motion of the well-paired objects.
void extrapolate_mean(blend_state& s, double w, const std::vector<uint8_t>& jumps)
{
    vec3d sum(0.0);
    int32_t count = 0;
    for (std::size_t k = 0; k < s.blended.size(); ++k) {
        // Jumped objects would distort the mean, but the loop below still shifts them with the
        // rest.
        if (!s.blended[k] || jumps[k])
            continue;
        sum += position(s.to_poses[k]) - position(s.from_poses[k]);
        ++count;
    }
    // The poses of B already stand for w = 1, so just the excess is added: a sum of 12 over 3
    // objects at w = 1.5 shifts by 2. The lower bound of 1 avoids a division by zero.
    const vec3d shift = sum * (w - 1.0) / double(std::max(count, 1));
    for (std::size_t k = 0; k < s.blended.size(); ++k) {
        if (!s.blended[k])
            continue;
        // Starts again from B's pose, so rotation stops at B and only the position runs on.
        pose_t p = s.to_poses[k];
        p[9] = float(double(p[9]) + shift.x);
        p[10] = float(double(p[10]) + shift.y);
        p[11] = float(double(p[11]) + shift.z);
        s.blended_poses[k] = p;
    }
}

}  // namespace

blend_settings blend_settings::of(const game::video_profile* profile)
{
    // Both switches are read once per process. The profile pointer is kept, so the profile must
    // outlive the settings.
    static const bool log_switch = environment_set("CV_LOG_SMOOTH");
    static const bool no_turn_switch = environment_set("CV_NO_TURN_BLEND");
    blend_settings g;
    g.profile = profile;
    g.log = log_switch;
    g.turn_blend = !no_turn_switch;
    if (profile) {
        g.rigid_scene = profile->rigid_scene != 0;
        g.tagging = profile->capture_tags != 0;
        g.camera_filter = profile->forward_camera_blend != 0;
        g.max_move = profile->camera_cut_distance;
    }
    return g;
}

bool blend_settings::lists_object(uint32_t id) const { return profile && profile->lists_object(id); }

const std::vector<uint32_t>& blend_settings::listed_ids() const { return profile ? profile->listed_objects : no_ids; }

const std::vector<uint32_t>& blend_settings::polygon_list() const
{
    return profile ? profile->listed_polygons : no_ids;
}

// Adds to running totals and doesn't reset them.
void detail::count_blended(blend_state& s, const logic_frame& b)
{
    for (std::size_t k = 0; k < b.objects.size(); ++k) {
        if (b.objects[k].models.empty())
            continue;
        if (s.blended[k])
            ++s.blended_count;
        else
            ++s.unblended_count;
    }
}

void blend_state::reset_motion_records()
{
    motion_records.fill(motion_record{});
    motion_record_next = 0;
}

void blend_slots(blend_state& s, const blend_settings& g, const blend_frames& f, double w)
{
    const logic_frame& a = f.a;
    const logic_frame& b = f.b;
    const std::size_t n = b.objects.size();
    // Everything is cleared before the first return, so a frame that isn't blended can't show
    // poses of an earlier one.
    s.blended_poses.assign(n, pose_t{});
    s.blended.assign(n, 0);
    s.from_poses.assign(n, pose_t{});
    s.to_poses.assign(n, pose_t{});
    s.from_lights.assign(n, std::array<float, 4>{});
    s.extra_pairs.resize(n);
    // Clearing the inner lists one by one, instead of replacing them, keeps their memory for the
    // next frame.
    for (std::vector<int32_t>& e : s.extra_pairs)
        e.clear();
    s.extra_sources.assign(n, nullptr);
    s.blended_views.clear();
    s.blend_weight = w;
    s.blend_cut = false;
    // At full weight B is shown as it is, unless the newest frame is being held; without objects
    // in A there is nothing to blend from.
    if ((w >= 1.0 && !s.hold_newest) || a.objects.empty())
        return;

    // The projection scales of the views both frames used alike.
    const double wv = std::clamp(w, 0.0, 1.0);
    for (const auto& [key, vb] : b.views) {
        const auto va = a.views.find(key);
        if (va == a.views.end() || !va->second.consistent || !vb.consistent)
            continue;
        s.blended_views[key] = {float(va->second.a + (double(vb.a) - va->second.a) * wv),
                                float(va->second.b + (double(vb.b) - va->second.b) * wv)};
    }
    if (g.tagging && a.camera_valid && b.camera_valid) {
        // With tagging and a valid camera in both frames, this call replaces the whole pairing and
        // cut logic below.
        blend_with_camera(s, g, f, w);
        return;
    }

    first_pairing first = pair_runs(a, b, g.rigid_scene);
    std::vector<int32_t>& pairing = first.pairing;
    // Reset before pair_objects, which works on the same state, so no verdict of the last frame
    // remains.
    s.camera_cut = false;
    s.motion_continues = false;
    s.predicted_valid = false;
    s.pair_residuals.assign(n, -1.0f);
    s.loose_pairs.assign(n, 0);
    const int32_t repairs = pair_objects(s, g, a, b, pairing, first.doubt) + first.shifted;
    // Runs after pair_objects because it changes the finished pairing and overwrites residuals.
    pair_by_keys(s, a, b, pairing);
    if (g.log && repairs != 0 && !g.full_picture)
        std::fprintf(stderr, "P frame %d repaired %d\n", b.frame, repairs);

    std::vector<uint8_t> jumps(n, 0);
    const blend_counts counts = blend_objects(s, g, a, b, pairing, w, jumps);
    if (blend_is_cut(s, g, a, b, pairing, counts)) {
        s.blend_cut = true;
    } else {
        // A camera cut recorded since the reset above also ends the blend, even when the objects
        // themselves look smooth.
        s.blend_cut = s.camera_cut;
        if (w > 1.0 && !s.blend_cut && !g.rigid_scene)
            extrapolate_mean(s, w, jumps);
    }
    if (s.blend_cut)
        std::fill(s.blended.begin(), s.blended.end(), 0);
    else
        pair_extras(s, a, b, pairing);

    s.jumped_count = counts.jumped;
    if (g.log && (counts.jumped != 0 || counts.unmatched != 0))
        std::fprintf(stderr, "M jumps %d missing %d paired %d slots %zu/%zu\n", counts.jumped, counts.unmatched,
                     counts.paired, a.objects.size(), n);
    // Counted after the cut decision, so the objects of a cut frame go into the unblended total.
    detail::count_blended(s, b);
}

// False leaves the caller with its own pose. The returned pointers lead into the state's arrays
// and last until blend_slots fills them again.
bool smoothed_object_pose(const blend_state& s, int32_t current, pose_t& out, decoder_pointers& pointers)
{
    if (s.hold_newest && !s.extrapolating)
        return false;
    if (current < 0 || std::size_t(current) >= s.blended.size() || !s.blended[std::size_t(current)])
        return false;
    const std::size_t i = std::size_t(current);
    out = s.blended_poses[i];
    // An extrapolated pose doesn't lie between two frames, so no start and end are handed out.
    if (s.extrapolating)
        pointers = decoder_pointers{};
    else
        pointers = {&s.from_poses[i], &s.to_poses[i], &s.from_lights[i]};
    return true;
}

void smoothed_matrix(const blend_state& s, bool active, int32_t current, std::size_t col, const pose_t& src,
                     pose_t& out)
{
    // Copied first, so that each early return leaves the unblended matrix in out.
    out = src;
    if (!active || (s.hold_newest && !s.extrapolating))
        return;
    const pose_t* paired = s.paired_extra_matrix(current, col);
    if (!paired)
        return;
    const pose_t& from = *paired;
    // Blends from the paired matrix of A toward src, using the weight stored by blend_slots.
    for (std::size_t k = 0; k < 12; ++k)
        out[k] = float(double(from[k]) + (double(src[k]) - double(from[k])) * s.blend_weight);
    if (axes_turned(from, src))
        blend_rotation(from, src, s.blend_weight, out);
}

void smoothed_pair(const blend_state& s, bool active, const view_key& key, float& a, float& b)
{
    // The cut has to be tested here, because blend_slots fills blended_views before the decision
    // and doesn't empty them on a cut. On every early return a and b stay as they came.
    if (!active || s.blend_cut || (s.hold_newest && !s.extrapolating))
        return;
    const auto found = s.blended_views.find(key);
    if (found == s.blended_views.end())
        return;
    a = found->second[0];
    b = found->second[1];
}

}  // namespace smoothing
