/*
 * Refits the camera motion, then takes the objects of B through an ordered chain of tests in which
 * the first that applies decides, and finally shifts leftovers along with a moving neighbour.
 * Decisions go into pairing and the per-object arrays of the blend state, and later objects see
 * the choices made for earlier ones, so the order of the tests and of the loop matters. The final
 * residuals are stored with the motion record of this frame pair; a later call whose A is this B
 * reads them back to tell which objects were moving on their own.
 */
#include "core/smoothing/blend.h"
#include "core/smoothing/pair_helpers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

// Pair repair for rigid scenes while the camera motion continues: the
// motion is refitted with weights that favour near objects, and every
// object of the newer frame is told how the blend moves it: from its
// partner, from its predicted pose (its own pose seen from the older
// camera, so that only the camera moves), or from its pose shifted back by
// the motion of a nearby moving object.

namespace smoothing::detail {

namespace {

constexpr double inlier_residual = 0.02;
constexpr double fitted_residual = 0.01;
constexpr double search_limit = 0.01;
constexpr double moving_residual = 0.05;
constexpr double near_depth = 200.0;
constexpr double keep_share = 0.36;
constexpr double loose_share = 0.64;
constexpr double fitted_cost_limit = 0.2;
constexpr double axis_cosine = 0.996;
constexpr double tiny_axis = 1e-12;
constexpr double still_share = 1e-4;
constexpr double camera_share = 0.001;
constexpr double neighbour_reach = 160000.0;
constexpr double neighbour_share = 2.25;

std::size_t count_inliers(const std::vector<double>& residual)
{
    return std::size_t(std::count_if(residual.begin(), residual.end(), [](double r) { return r <= inlier_residual; }));
}

// Applies the inverse motion R'(p - T) to B's pose. The transpose serves as the inverse, so r must
// be a rotation; the axes are only turned, without T.
pose_t predicted_pose(const mat3d& r, const vec3d& t, const pose_t& b)
{
    const mat3d rt = transpose(r);
    pose_t p{};
    for (std::size_t c = 0; c < 3; ++c) {
        const vec3d v = rt * vec3d(b[3 * c], b[3 * c + 1], b[3 * c + 2]);
        p[3 * c] = float(v.x);
        p[3 * c + 1] = float(v.y);
        p[3 * c + 2] = float(v.z);
    }
    const vec3d v = rt * (position(b) - t);
    p[9] = float(v.x);
    p[10] = float(v.y);
    p[11] = float(v.z);
    return p;
}

// A well-fitting pair whose axes disagree with the prediction, or whose
// object stood still while the camera motion would move it, is blended
// from its A pose after all.
bool prediction_fits(const pose_t& a, const pose_t& p, const pose_t& b)
{
    for (std::size_t j = 0; j < 3; ++j) {
        const vec3d u(a[3 * j], a[3 * j + 1], a[3 * j + 2]), v(p[3 * j], p[3 * j + 1], p[3 * j + 2]);
        const double uu = squared(u), vv = squared(v);
        if (uu <= tiny_axis || vv <= tiny_axis)
            continue;
        // Compares the angle without dividing by the lengths; the axes may differ by about 5
        // degrees. Axes of almost no length are skipped above because they have no direction to
        // compare.
        if (std::sqrt(uu * vv) * axis_cosine > glm::dot(u, v))
            return false;
    }
    const vec3d ta = position(a), tb = position(b);
    const double scale = std::max(1.0, glm::length(tb));
    // At a distance of 100 this rejects an object that moved at most 0.01 while the prediction
    // would move it by more than 0.1.
    return !(glm::length(tb - ta) <= still_share * scale && glm::length(position(p) - ta) > camera_share * scale);
}

void store_residuals(blend_state& s, const logic_frame& a, const logic_frame& b, const std::vector<float>& residuals)
{
    for (motion_record& m : s.motion_records)
        if (m.from_frame == a.frame && m.to_frame == b.frame)
            m.residuals = residuals;
}

}  // namespace

// Needs both frames set in w.fit, and residual and flag arrays that already cover the candidates
// and the objects of B. Changes pairing in place and returns how many objects got a new partner or
// a predicted pose.
int32_t repair_pairs(blend_state& s, const blend_settings& g, pairing_work& w, std::vector<int32_t>& pairing)
{
    fit_context& f = w.fit;
    const logic_frame& a = *f.a;
    const logic_frame& b = *f.b;
    const std::size_t n = f.b_index.size();

    // Depth-weighted refit.
    const std::size_t inl0 = count_inliers(f.residual);
    std::vector<double> weights(n, 0.0);
    // Weights fall with the square of depth, with 200 as the least depth: objects at 100 and 200
    // weigh the same, one at 400 a quarter of that. Outliers keep weight 0.
    for (std::size_t c = 0; c < n; ++c)
        if (f.residual[c] <= inlier_residual)
            weights[c] = 1.0 / std::pow(std::max({near_depth, std::fabs(f.pos_a[c].z), std::fabs(f.pos_b[c].z)}), 2.0);
    if (!w.listed_fit && !w.consensus_found) {
        const mat3d r = f.r;
        const vec3d t = f.t;
        const std::vector<double> residual = f.residual;
        // The fit overwrites R and T, so the old motion and residuals are saved first and put back
        // if the refit fails or has fewer inliers than before.
        bool keep = fit_rigid_motion(f, weights);
        if (keep) {
            for (std::size_t c = 0; c < n; ++c)
                f.residual[c] = motion_residual(f.r, f.t, f.pos_a[c], f.pos_b[c]);
            keep = count_inliers(f.residual) >= inl0;
        }
        if (!keep) {
            f.r = r;
            f.t = t;
            f.residual = residual;
        }
    }
    for (std::size_t c = 0; c < n; ++c)
        s.pair_residuals[f.b_index[c]] = float(f.residual[c]);

    std::size_t listed_inl = 0;
    for (std::size_t c = 0; c < n; ++c)
        listed_inl += w.listed[c] && f.residual[c] <= inlier_residual;
    // Repair relies on the motion, so more than half of the candidates, or of the listed ones,
    // must fit it: 6 of 10, not 5. Otherwise the residuals are stored and the pairing stays
    // unchanged.
    if (!(2 * count_inliers(f.residual) > n || (w.listed_count > 0 && 2 * listed_inl > w.listed_count))) {
        store_residuals(s, a, b, s.pair_residuals);
        return 0;
    }

    std::unordered_set<uint32_t> fitted_ids;
    for (std::size_t k = 0; k < b.objects.size(); ++k)
        if (!b.objects[k].models.empty() && pairing[k] >= 0 && s.pair_residuals[k] >= 0.0f &&
            s.pair_residuals[k] <= fitted_residual)
            fitted_ids.insert(object_id(b.objects[k]));
    // Only a record that ends at frame A with one residual per A object can be indexed by A's
    // objects; if several match, the last one is used.
    const std::vector<float>* previous = nullptr;
    for (const motion_record& m : s.motion_records)
        if (m.to_frame == a.frame && m.residuals.size() == a.objects.size())
            previous = &m.residuals;
    // The previous residual of A object j, or -1 when there is none.
    auto prev = [&](int32_t j) -> double {
        // Yields -2 without a record or for an index out of range. The callers test for values
        // from 0 up or above a limit, so this and a stored -1 both read as unknown.
        return previous && j >= 0 && std::size_t(j) < previous->size() ? double((*previous)[std::size_t(j)]) : -2.0;
    };
    auto prev_in = [&](int32_t j, double high) { const double p = prev(j); return p >= 0.0 && p <= high; };
    if (s.predicted_poses.size() < b.objects.size())
        s.predicted_poses.resize(b.objects.size());

    int32_t repairs = 0;
    std::vector<uint8_t> used;
    std::vector<std::size_t> unmatched;
    auto predict = [&](std::size_t k) {
        s.predicted_poses[k] = predicted_pose(f.r, f.t, b.objects[k].pose);
        pairing[k] = pair_predicted;
        s.pair_residuals[k] = 0.0f;
        ++repairs;
    };
    auto make_used = [&](std::size_t k) {
        // Built once, on first need, from the pairing as it stands then. Object k's own partner is
        // left free so that the search can choose it again.
        if (!used.empty())
            return;
        used.assign(a.objects.size(), 0);
        for (std::size_t o = 0; o < b.objects.size(); ++o)
            if (o != k && pairing[o] >= 0 && std::size_t(pairing[o]) < a.objects.size())
                used[std::size_t(pairing[o])] = 1;
    };
    // Call make_used first, since this writes into its marks. The residual is raised to at least
    // 0.05, which as a float lies just above the double 0.05, so the pair passes the later ">
    // moving_residual" tests as a moving object.
    auto accept = [&](std::size_t k, int32_t to, double r) {
        pairing[k] = to;
        used[std::size_t(to)] = 1;
        s.loose_pairs[k] = 1;
        s.pair_residuals[k] = float(std::max(moving_residual, r));
    };
    auto moved2 = [&](std::size_t k, std::size_t j) {
        return squared(position(b.objects[k].pose) - position(a.objects[j].pose));
    };
    auto scale2 = [&](std::size_t k, std::size_t j) {
        const double p = pose_scale(a.objects[j].pose, b.objects[k].pose);
        return p * p;
    };

    for (std::size_t k = 0; k < b.objects.size(); ++k) {
        const frame_object& o = b.objects[k];
        if (o.models.empty() || w.stuck[k] || o.overlay)
            continue;
        const uint32_t v = object_id(o);
        int32_t i = pairing[k];
        if (i >= 0 && std::size_t(i) >= a.objects.size())
            i = no_pair;
        const double r = s.pair_residuals[k];
        double limit = search_limit;
        if (i >= 0) {
            const frame_object& pa = a.objects[std::size_t(i)];
            if (pa.overlay)
                continue;
            // When the motion came from listed objects, an unlisted object with a partner of the
            // same id keeps that partner as a loose pair, whatever its residual.
            if (w.listed_fit && !g.lists_object(v) && object_id(pa) == v) {
                s.pair_residuals[k] = -1.0f;
                s.loose_pairs[k] = 1;
                continue;
            }
            if (r >= 0.0 && r <= inlier_residual) {
                s.predicted_poses[k] = predicted_pose(f.r, f.t, o.pose);
                if (!prediction_fits(pa.pose, s.predicted_poses[k], o.pose))
                    s.pair_residuals[k] = -1.0f;
                continue;
            }
            // A replacement must fit at least four times better than the present partner: r = 0.03
            // asks for a cost below 0.0075. A negative r makes the limit negative, so no
            // replacement can be found.
            limit = std::min(search_limit, r / 4.0);
        }

        // Motion search.
        int32_t best = -1;
        double best_cost = 0.0;
        for (std::size_t j = 0; j < a.objects.size(); ++j) {
            if (int32_t(j) == i || object_id(a.objects[j]) != v || a.objects[j].overlay)
                continue;
            const double cost = motion_cost(f.r, f.t, a.objects[j].pose, o.pose);
            // The limit shrinks to each better cost, so the cheapest match wins and ties keep the
            // earlier object. The used marks are not consulted here, so two objects of B can share
            // one of A.
            if (cost < limit) {
                limit = cost;
                best = int32_t(j);
                best_cost = cost;
            }
        }
        if (best >= 0) {
            pairing[k] = best;
            s.pair_residuals[k] = float(best_cost);
            if (!used.empty())
                used[std::size_t(best)] = 1;
            s.predicted_poses[k] = predicted_pose(f.r, f.t, o.pose);
            ++repairs;
            continue;
        }
        if (g.lists_object(v)) {
            predict(k);
            continue;
        }

        // Keeping the partner.
        const bool is_fitted = fitted_ids.count(v) != 0;
        if (i >= 0 && object_id(a.objects[std::size_t(i)]) == v) {
            // A partner of the same id is doubted if it fits badly while others of its id fit, if
            // it fitted in the previous step but no longer does, or if it moved more than 0.6 of
            // the pose scale.
            const bool doubtful = (r > moving_residual && is_fitted) || (prev_in(i, inlier_residual) && r > moving_residual) ||
                                  moved2(k, std::size_t(i)) > keep_share * scale2(k, std::size_t(i));
            if (!doubtful)
                continue;
        }
        if (is_fitted && !previous) {
            predict(k);
            continue;
        }
        const bool fitted = is_fitted && previous;

        // Distance search.
        make_used(k);
        int32_t winner = -1;
        double nearest = std::numeric_limits<double>::infinity();
        for (std::size_t j = 0; j < a.objects.size(); ++j) {
            if ((used[j] && int32_t(j) != i) || object_id(a.objects[j]) != v || a.objects[j].overlay)
                continue;
            // Some pair of this id follows the camera, so only A objects that moved on their own
            // in the previous step qualify as partners here.
            if (fitted && !(prev(int32_t(j)) > moving_residual))
                continue;
            double bound = loose_share;
            // An A object that followed the camera before must be closer, 0.6 instead of 0.8 of
            // the scale, and must not miss the camera motion by more than 0.2.
            if (prev_in(int32_t(j), moving_residual)) {
                bound = keep_share;
                if (motion_cost(f.r, f.t, a.objects[j].pose, o.pose) > fitted_cost_limit)
                    continue;
            }
            const double d = moved2(k, j);
            if (d <= bound * scale2(k, j) && d < nearest) {
                nearest = d;
                winner = int32_t(j);
            }
        }
        if (winner >= 0) {
            if (winner != i)
                ++repairs;
            accept(k, winner, r);
            continue;
        }
        if (fitted) {
            predict(k);
            continue;
        }
        // The search covered A objects of the same id, the old partner included, so a partner that
        // gets this far has another id. It is kept if close enough and not known to follow the
        // camera.
        if (i >= 0 && !prev_in(i, moving_residual) && !fitted_ids.count(object_id(a.objects[std::size_t(i)])) &&
            moved2(k, std::size_t(i)) <= loose_share * scale2(k, std::size_t(i))) {
            accept(k, i, r);
            continue;
        }
        unmatched.push_back(k);
        predict(k);
    }

    // Unmatched objects move with a nearby moving object.
    if (previous) {
        for (std::size_t k : unmatched) {
            const frame_object& o = b.objects[k];
            if (o.models.size() != 1)
                continue;
            const vec3d tk = position(o.pose);
            int32_t winner = -1;
            double nearest = std::numeric_limits<double>::infinity();
            for (std::size_t d = 0; d < b.objects.size(); ++d) {
                const frame_object& od = b.objects[d];
                const int32_t p = pairing[d];
                // A neighbour serves as guide only if it has a partner and moved on its own both
                // in this step and in the previous one. The test on prev(p) also proves that p is
                // a valid index into A's objects, which the shift below relies on.
                if (p < 0 || od.models.size() != 1 || !(s.pair_residuals[d] > moving_residual) ||
                    fitted_ids.count(object_id(od)) || !(prev(p) > moving_residual))
                    continue;
                const vec3d td = position(od.pose);
                const double h = std::min(std::fabs(tk.z), std::fabs(td.z));
                const double dist = squared(tk - td);
                // With h = 100 the depths may differ by 50 and the distance may reach 150; beyond
                // a depth of about 267 the fixed reach of 400 takes over.
                if (0.5 * h >= std::fabs(tk.z - td.z) && dist <= std::min(neighbour_reach, neighbour_share * h * h) &&
                    dist < nearest) {
                    nearest = dist;
                    winner = int32_t(d);
                }
            }
            if (winner < 0)
                continue;
            // The guide's step from B back to A. Adding it replaces the camera-only position set
            // by predict, while the object keeps its own axes from B.
            const vec3d shift =
                position(a.objects[std::size_t(pairing[std::size_t(winner)])].pose) - position(b.objects[std::size_t(winner)].pose);
            pose_t moved = o.pose;
            moved[9] = float(double(moved[9]) + shift.x);
            moved[10] = float(double(moved[10]) + shift.y);
            moved[11] = float(double(moved[11]) + shift.z);
            s.predicted_poses[k] = moved;
            s.loose_pairs[k] = 1;
        }
    }

    // predict gave unmatched objects a residual of 0, which the next step would read as a perfect
    // fit. The stored copy says -1, unknown, while the live array keeps the 0.
    std::vector<float> kept = s.pair_residuals;
    for (std::size_t k : unmatched)
        kept[k] = -1.0f;
    store_residuals(s, a, b, kept);
    s.predicted_valid = true;
    return repairs;
}

}  // namespace smoothing::detail
