/*
 * Finds partners in an older logic frame a for the objects of a newer frame b, and estimates the
 * camera motion between the two. pair_runs walks both lists and returns partner indices, no_pair
 * where it found none, and doubt flags; pair_objects takes these, corrects the pairing in place
 * and returns a repair count. Its fits and tests work on parallel arrays indexed by candidate, and
 * b_index leads from a candidate back to its object in b. blend_state carries the motion records
 * from call to call, so a frame pair is judged against earlier ones.
 */
#include "core/smoothing/blend.h"
#include "core/smoothing/pair_helpers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <unordered_map>

// Object pairing between two logic frames. Runs of equal object ids are
// aligned in capture order first; then the pairs are checked against the
// rigid camera motion they imply: that motion is fitted, kept in a ring of
// motion records, tested for a camera cut, and the pairs that fit it badly
// are re-paired.

namespace smoothing {

using detail::position;
using detail::squared;

namespace {

constexpr std::size_t look_ahead = 8;
constexpr std::size_t max_run_shift = 64;
// Bounds the search over complete assignments: two runs of eight have at most 8! = 40320 of them.
constexpr std::size_t exhaustive_limit = 8;
constexpr double axis_cost = 0.001;
constexpr int32_t carry_frames = 4;
constexpr double carry_cost_limit = 0.03;
// This factor and the next are applied to squared lengths, so they stand for 0.3 and 0.25 of a
// length.
constexpr double stuck_factor = 0.09;
constexpr double stuck_share = 0.0625;
constexpr std::size_t robust_minimum = 7;
constexpr std::size_t listed_minimum = 7;
constexpr double inlier_residual = 0.02;
constexpr double consensus_residual = 0.002;
// About 10 degrees between two directions.
constexpr double agree_cosine = 0.985;
constexpr double repair_limit = 0.01;
constexpr double drop_residual = 0.06;
constexpr double degrees_per_radian = 180.0 / std::numbers::pi;

std::size_t run_length(const logic_frame& f, std::size_t from, uint32_t id)
{
    std::size_t n = 0;
    while (from + n < f.objects.size() && !f.objects[from + n].models.empty() &&
           object_id(f.objects[from + n]) == id)
        ++n;
    // At least 1 even if the first object has no models, because pair_runs advances by this length
    // and would otherwise never get past that object.
    return std::max<std::size_t>(n, 1);
}

// Distance between the positions plus a small share of the difference in the nine axis values.
// Negating two unit axes that lie along the coordinate axes adds 4 * 0.001 = 0.004, so the axes
// mainly decide between objects at nearly the same place.
double pose_cost(const pose_t& a, const pose_t& b)
{
    double axes = 0.0;
    for (std::size_t i = 0; i < 9; ++i)
        axes += std::fabs(double(a[i]) - double(b[i]));
    return axis_cost * axes + glm::length(position(a) - position(b));
}

// Pairs the c members of the shorter run with distinct members of the
// longer run at least cost: exhaustive depth-first for short runs, greedy
// by ascending cost for long ones. Result: the longer-run member of each
// shorter-run member, -1 for none.
std::vector<int32_t> assign(const std::vector<std::vector<double>>& cost, std::size_t c, std::size_t m)
{
    // c must not exceed m, which pair_run ensures by passing the shorter run first; otherwise the
    // search could not complete an assignment and would return only -1.
    std::vector<int32_t> best(c, -1);
    if (m <= exhaustive_limit) {
        double best_cost = std::numeric_limits<double>::infinity();
        std::vector<int32_t> current(c, -1);
        std::vector<uint8_t> used(m, 0);
        auto search = [&](auto& self, std::size_t k, double sum) -> void {
            // Costs are not negative, so a partial sum that has reached the best total cannot
            // improve on it and the branch ends. The strict test also keeps the first of two equal
            // totals.
            if (!(sum < best_cost))
                return;
            if (k == c) {
                best_cost = sum;
                best = current;
                return;
            }
            for (std::size_t j = 0; j < m; ++j) {
                if (used[j])
                    continue;
                // j is taken only while the deeper levels run; it is released afterwards so that
                // the next j starts from the same state.
                used[j] = 1;
                current[k] = int32_t(j);
                self(self, k + 1, sum + cost[k][j]);
                used[j] = 0;
            }
        };
        search(search, 0, 0.0);
        return best;
    }
    struct entry {
        double cost;
        uint32_t k, j;
    };
    std::vector<entry> all;
    all.reserve(c * m);
    for (std::size_t k = 0; k < c; ++k)
        for (std::size_t j = 0; j < m; ++j)
            all.push_back({cost[k][j], uint32_t(k), uint32_t(j)});
    // Taking the cheapest free pair first can miss the least total: with rows {1, 2} and {1.5, 9}
    // it takes 1 and is left with 9, a total of 10, where 2 + 1.5 = 3.5 was possible.
    std::sort(all.begin(), all.end(), [](const entry& x, const entry& y) { return x.cost < y.cost; });
    std::vector<uint8_t> used(m, 0);
    for (const entry& e : all) {
        if (best[e.k] >= 0 || used[e.j])
            continue;
        best[e.k] = int32_t(e.j);
        used[e.j] = 1;
    }
    return best;
}

// Pairs ra objects from a[i] on with rb objects from b[j] on, all of one id. Runs of equal length
// keep their order, except in a rigid scene with more than one member, where positions and axes
// decide through assign. Surplus members of a longer b run keep no_pair.
void pair_run(const logic_frame& a, const logic_frame& b, std::size_t i, std::size_t j, std::size_t ra, std::size_t rb,
              bool rigid_scene, first_pairing& out)
{
    if (ra == rb && (!rigid_scene || ra == 1)) {
        for (std::size_t k = 0; k < ra; ++k)
            out.pairing[j + k] = int32_t(i + k);
        return;
    }
    const bool b_shorter = rb < ra;
    const std::size_t c = std::min(ra, rb), m = std::max(ra, rb);
    auto shorter = [&](std::size_t k) -> const pose_t& { return b_shorter ? b.objects[j + k].pose : a.objects[i + k].pose; };
    auto longer = [&](std::size_t k) -> const pose_t& { return b_shorter ? a.objects[i + k].pose : b.objects[j + k].pose; };
    // Unequal lengths leave open which members are missing, so the whole b run is marked doubtful;
    // the last loop of pair_objects re-pairs only objects with this mark.
    if (!rigid_scene) {
        // The shorter run slides along the longer one.
        for (std::size_t k = 0; k < rb; ++k)
            out.doubt[j + k] = 1;
        // With ra = 5 and rb = 3 the shifts 0 to 2 are tried. If shift 1 has the least sum of
        // squared distances, b[j] to b[j + 2] get a[i + 1] to a[i + 3]. The order within the run
        // is kept, and on a tie the smaller shift stays.
        std::size_t best_shift = 0;
        double best = std::numeric_limits<double>::infinity();
        for (std::size_t s = 0; s <= std::min(m - c, max_run_shift); ++s) {
            double cost = 0.0;
            for (std::size_t k = 0; k < c; ++k)
                cost += squared(position(shorter(k)) - position(longer(s + k)));
            if (cost < best) {
                best = cost;
                best_shift = s;
            }
        }
        for (std::size_t k = 0; k < c; ++k) {
            if (b_shorter)
                out.pairing[j + k] = int32_t(i + k + best_shift);
            else
                out.pairing[j + k + best_shift] = int32_t(i + k);
        }
        if (best_shift != 0)
            out.shifted += int32_t(c);
        return;
    }
    std::vector<std::vector<double>> cost(c, std::vector<double>(m));
    for (std::size_t k = 0; k < c; ++k)
        for (std::size_t l = 0; l < m; ++l)
            cost[k][l] = b_shorter ? pose_cost(longer(l), shorter(k)) : pose_cost(shorter(k), longer(l));
    const std::vector<int32_t> chosen = assign(cost, c, m);
    for (std::size_t k = 0; k < c; ++k) {
        if (chosen[k] < 0)
            continue;
        if (b_shorter)
            out.pairing[j + k] = int32_t(i + std::size_t(chosen[k]));
        else
            out.pairing[j + std::size_t(chosen[k])] = int32_t(i + k);
    }
}

// Distance from `from` to the next object with `id` among the following
// eight, 0 for none.
std::size_t find_ahead(const logic_frame& f, std::size_t from, uint32_t id)
{
    for (std::size_t d = 1; d <= look_ahead && from + d < f.objects.size(); ++d)
        if (object_id(f.objects[from + d]) == id)
            return d;
    return 0;
}

// Records store the matrix row by row: rotation[3 * i + j] is row i, column j, the layout
// pair_objects writes.
mat3d rotation_of(const motion_record& m)
{
    mat3d r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = m.rotation[std::size_t(3 * i + j)];
    return r;
}

vec3d translation_of_record(const motion_record& m) { return {m.translation[0], m.translation[1], m.translation[2]}; }

// The record among those `accept` admits with the largest to_frame (the
// first in ring order on a tie); null for none.
template <class F>
const motion_record* latest_record(const blend_state& s, F accept)
{
    const motion_record* best = nullptr;
    for (const motion_record& m : s.motion_records)
        if (accept(m) && (!best || m.to_frame > best->to_frame))
            best = &m;
    return best;
}

// Tests whether r turns the three axes of a onto those of b, each within the angle of
// agree_cosine. For j = 1 the column is entries 3, 4, 5 of the pose and the row is entries 1, 4,
// 7. Lengths are factored out, so scale does not matter, but a zero-length axis counts as
// disagreement.
bool axes_agree(const mat3d& r, const pose_t& a, const pose_t& b, bool rows)
{
    for (std::size_t j = 0; j < 3; ++j) {
        const std::size_t step = rows ? 3 : 1, first = rows ? j : 3 * j;
        const vec3d u(a[first], a[first + step], a[first + 2 * step]);
        const vec3d v(b[first], b[first + step], b[first + 2 * step]);
        const vec3d ru = r * u;
        const double lu = glm::length(ru), lv = glm::length(v);
        if (!(lu > 0.0) || !(lv > 0.0))
            return false;
        if (!(glm::dot(ru, v) > agree_cosine * lu * lv))
            return false;
    }
    return true;
}

std::size_t listed_inliers(const detail::pairing_work& w)
{
    std::size_t n = 0;
    for (std::size_t c = 0; c < w.listed.size(); ++c)
        n += w.listed[c] && w.fit.residual[c] <= inlier_residual;
    return n;
}

// Has to run after f.r or f.t is replaced, since the inlier counts and the trust decision read the
// stored residuals and not the motion.
void compute_residuals(fit_context& f)
{
    for (std::size_t c = 0; c < f.pos_a.size(); ++c)
        f.residual[c] = motion_residual(f.r, f.t, f.pos_a[c], f.pos_b[c]);
}

// Stage 1 for rigid scenes: objects are re-paired by the motion of a
// recent trusted record; objects that ride with the camera are marked stuck.
void carry_over(const blend_state& s, const logic_frame& a, const logic_frame& b, std::vector<int32_t>& pairing,
                detail::pairing_work& w)
{
    // Sized before the early return, because pair_objects reads this array for the objects of b
    // even when no record qualifies.
    w.stuck.assign(b.objects.size(), 0);
    const motion_record* carry = latest_record(s, [&](const motion_record& m) {
        // from_frame < to_frame keeps the divisor of the ratio below positive. For a at frame 100,
        // records ending at 96 to 100 qualify.
        return m.trusted && m.from_frame < m.to_frame && int64_t(a.frame) - carry_frames <= m.to_frame &&
               m.to_frame <= a.frame;
    });
    if (!carry)
        return;
    w.fit.carry = carry;
    // Stretches the record's translation to the length of the present step: a record from 96 to 98
    // and a step from 98 to 101 give 3 / 2 = 1.5. The rotation is used unscaled.
    w.fit.ratio = double(int64_t(b.frame) - a.frame) / double(int64_t(carry->to_frame) - carry->from_frame);
    const mat3d r = rotation_of(*carry);
    const vec3d t = w.fit.ratio * translation_of_record(*carry);
    for (std::size_t k = 0; k < b.objects.size(); ++k) {
        const frame_object& o = b.objects[k];
        const int32_t i = pairing[k];
        if (o.models.empty() || i < 0 || std::size_t(i) >= a.objects.size() ||
            object_id(a.objects[std::size_t(i)]) != object_id(o))
            continue;
        const vec3d ta = position(a.objects[std::size_t(i)].pose), tb = position(o.pose);
        // e is the squared move the carried motion predicts, d the squared move seen. For an
        // object 10 units out the limit is 0.09 * 100 = 9: a predicted move of 4 gives e = 16, and
        // the object is stuck if d is below 16 * 0.0625 = 1.
        const double e = squared(r * ta + t - ta), d = squared(tb - ta);
        const double limit = stuck_factor * std::pow(std::max(1.0, glm::length(ta)), 2.0);
        w.stuck[k] = e > limit && e * stuck_share > d;
    }
    std::unordered_multimap<uint32_t, std::size_t> by_id;
    for (std::size_t j = 0; j < a.objects.size(); ++j)
        if (!a.objects[j].models.empty() && !a.objects[j].overlay)
            by_id.emplace(object_id(a.objects[j]), j);
    std::vector<std::size_t> same;
    for (std::size_t k = 0; k < b.objects.size(); ++k) {
        const frame_object& o = b.objects[k];
        if (o.models.empty() || o.overlay)
            continue;
        const int32_t i = pairing[k];
        const bool paired = i >= 0 && std::size_t(i) < a.objects.size();
        if (paired && a.objects[std::size_t(i)].overlay)
            continue;
        const vec3d tb = position(o.pose);
        auto cost = [&](std::size_t j) {
            const vec3d ta = position(a.objects[j].pose);
            return glm::length(r * ta + t - tb) / depth_scale(ta, tb);
        };
        // An unpaired object starts from infinity, so carry_cost_limit alone bounds its first
        // partner. A paired object keeps its partner while that one is within the limit, even if
        // another would fit better.
        double best = paired ? cost(std::size_t(i)) : std::numeric_limits<double>::infinity();
        if (paired && best <= carry_cost_limit)
            continue;
        same.clear();
        const auto range = by_id.equal_range(object_id(o));
        for (auto it = range.first; it != range.second; ++it)
            same.push_back(it->second);
        // The map promises no order by index, so sorting makes the choice repeatable. The order is
        // descending, and with the strict comparison below the highest index wins a tie.
        std::sort(same.rbegin(), same.rend());
        int32_t pick = -1;
        for (std::size_t j : same) {
            const double c = cost(j);
            if (c < best && c <= carry_cost_limit) {
                best = c;
                pick = int32_t(j);
            }
        }
        if (pick >= 0)
            pairing[k] = pick;
    }
}

// Stage 4.4: the listed pairs vote for the motion of the body they belong to.
void listed_consensus(const blend_settings& g, detail::pairing_work& w, bool& three_d_scale)
{
    // Each listed pair with equal ids and a proper relative rotation proposes a motion from its
    // own two poses; the listed pairs within consensus_residual of that motion are its votes. The
    // proposal with the most votes wins, the first one on a tie.
    fit_context& f = w.fit;
    const std::size_t n = f.b_index.size();
    const std::size_t ll = listed_inliers(w);
    std::size_t m = 0;
    std::vector<std::size_t> equal;
    for (std::size_t c = 0; c < n; ++c) {
        if (!w.listed[c])
            continue;
        const int32_t p = (*f.pairing)[f.b_index[c]];
        if (object_id(f.a->objects[std::size_t(p)]) == object_id(f.b->objects[f.b_index[c]])) {
            ++m;
            equal.push_back(c);
        }
    }
    std::size_t best_count = 0;
    mat3d best_r;
    vec3d best_t(0.0);
    bool any = false;
    for (std::size_t p : equal) {
        mat3d q;
        const int32_t partner = (*f.pairing)[f.b_index[p]];
        if (!relative_rotation(f.a->objects[std::size_t(partner)].pose, f.b->objects[f.b_index[p]].pose, q) ||
            !proper_rotation(q))
            continue;
        const vec3d tp = f.pos_b[p] - q * f.pos_a[p];
        std::size_t count = 0;
        vec3d sum(0.0);
        for (std::size_t c = 0; c < n; ++c) {
            if (!w.listed[c] || motion_residual(q, tp, f.pos_a[c], f.pos_b[c]) > consensus_residual)
                continue;
            ++count;
            // Each vote adds the translation it would need under q. The mean of these replaces the
            // proposer's own translation, while the rotation stays the proposer's.
            sum += f.pos_b[c] - q * f.pos_a[c];
        }
        if (!any || count > best_count) {
            any = true;
            best_count = count;
            best_r = q;
            best_t = count ? sum / double(count) : tp;
        }
    }
    // The winner needs at least as many votes as the present fit has listed inliers. If that fit
    // has none, it also needs more than half of the m equal-id pairs: with m = 5, three votes pass
    // (5 < 6) and two do not. consensus_found can therefore be true although the motion is not
    // adopted.
    w.consensus_found = any && best_count >= 1 && best_count >= ll;
    if (!w.consensus_found || !(ll > 0 || m < 2 * best_count))
        return;
    f.r = best_r;
    f.t = best_t;
    compute_residuals(f);
    // The former fit matched no listed pair, so its working set does not belong to the new motion;
    // the pairs close to the new motion replace it in the move figures.
    if (ll == 0) {
        for (std::size_t c = 0; c < n; ++c)
            f.working[c] = w.listed[c] && f.residual[c] <= consensus_residual;
        three_d_scale = true;
    }
    (void)g;
}

}  // namespace

// Each step raises i, j or both, so the loop ends. Objects of b that are skipped, or that remain
// when a runs out, keep no_pair.
first_pairing pair_runs(const logic_frame& a, const logic_frame& b, bool rigid_scene)
{
    first_pairing out;
    out.pairing.assign(b.objects.size(), no_pair);
    out.doubt.assign(b.objects.size(), 0);
    std::size_t i = 0, j = 0;
    while (i < a.objects.size() && j < b.objects.size()) {
        const uint32_t ia = object_id(a.objects[i]), ib = object_id(b.objects[j]);
        if (ia == ib) {
            if (ia == 0) {
                out.pairing[j++] = int32_t(i++);
                continue;
            }
            const std::size_t ra = run_length(a, i, ia), rb = run_length(b, j, ib);
            pair_run(a, b, i, j, ra, rb, rigid_scene, out);
            i += ra;
            j += rb;
            continue;
        }
        // The nearer reappearance decides which list skips ahead; on equal distances a skips. With
        // a at ids 5, 7 and b at 7, da = 1 and db = 0, so the 5 is passed over and 7 meets 7. If
        // neither id turns up within reach, the two objects are paired despite their ids.
        const std::size_t da = find_ahead(a, i, ib), db = find_ahead(b, j, ia);
        if (db && (!da || db < da))
            j += db;
        else if (da)
            i += da;
        else
            out.pairing[j++] = int32_t(i++);
    }
    return out;
}

// Returns 0 early when there are no candidates or no motion can be fitted; the ring, camera_cut,
// motion_continues and pair_residuals then keep their former values, though carry_over may already
// have changed pairing. s.pair_residuals needs a slot for each object of b.
int32_t pair_objects(blend_state& s, const blend_settings& g, const logic_frame& a, const logic_frame& b,
                     std::vector<int32_t>& pairing, const std::vector<uint8_t>& doubt)
{
    detail::pairing_work w;
    fit_context& f = w.fit;
    f.a = &a;
    f.b = &b;
    f.pairing = &pairing;
    if (g.rigid_scene)
        carry_over(s, a, b, pairing, w);
    else
        w.stuck.assign(b.objects.size(), 0);

    // Candidates.
    for (std::size_t k = 0; k < b.objects.size(); ++k) {
        const int32_t i = pairing[k];
        const frame_object& o = b.objects[k];
        // The range check on i also covers the later reads of a.objects through pairing, which do
        // not check again.
        if (i < 0 || std::size_t(i) >= a.objects.size() || o.models.empty() || w.stuck[k] || o.overlay ||
            a.objects[std::size_t(i)].overlay)
            continue;
        f.b_index.push_back(uint32_t(k));
    }
    const std::size_t n = f.b_index.size();
    if (n == 0)
        return 0;
    f.take_positions();
    w.listed.assign(n, 0);
    for (std::size_t c = 0; c < n; ++c) {
        w.listed[c] = g.lists_object(object_id(b.objects[f.b_index[c]]));
        w.listed_count += w.listed[c];
    }

    // The motion.
    f.initial.assign(n, 1);
    f.working.assign(n, 1);
    f.residual.assign(n, 0.0);
    bool three_d_scale = false;
    w.listed_fit = fit_listed_motion(f, g.listed_ids());
    if (w.listed_fit) {
        three_d_scale = true;
    } else {
        // The robust fit needs at least eight candidates, while the listed fit above is tried with
        // any number above zero.
        if (n <= robust_minimum || !fit_motion_robust(f))
            return 0;
        if (w.listed_count > listed_minimum) {
            const std::size_t li = listed_inliers(w);
            // At most half of the listed pairs fit, so the fit is repeated from the listed ones
            // alone. With 10 listed and 4 fitting, 8 <= 10 starts the retry, and its result stays
            // only if at least 5 fit. The copies allow the first result to be put back.
            if (2 * li <= w.listed_count) {
                const mat3d r = f.r;
                const vec3d t = f.t;
                const std::vector<double> residual = f.residual;
                const std::vector<uint8_t> working = f.working;
                f.initial = w.listed;
                f.force_quaternion = true;
                if (!fit_motion_robust(f) || listed_inliers(w) <= li) {
                    f.r = r;
                    f.t = t;
                    f.residual = residual;
                    f.working = working;
                }
                f.initial.assign(n, 1);
                f.force_quaternion = false;
            }
        } else {
            // Zero switches off the listed-pair route to trust further down; the listed flags
            // themselves stay and still vote in listed_consensus.
            w.listed_count = 0;
        }
        listed_consensus(g, w, three_d_scale);
    }

    // Turn and move.
    const double turn =
        std::acos(std::clamp((trace(f.r) - 1.0) / 2.0, -1.0, 1.0)) * degrees_per_radian;
    std::size_t inliers = 0;
    vec3d mean_move(0.0);
    double moved = 0.0, scales = 0.0;
    for (std::size_t c = 0; c < n; ++c) {
        if (!f.working[c])
            continue;
        ++inliers;
        const vec3d d = f.pos_b[c] - f.pos_a[c];
        mean_move += d;
        moved += glm::length(d);
        scales += std::max(1.0, three_d_scale ? glm::length(f.pos_a[c]) : std::fabs(f.pos_a[c].z));
    }
    if (inliers)
        mean_move /= double(inliers);
    // Total move over total scale, so distant objects weigh by their distance: moves of 2 and 0.2
    // at depths 10 and 0.5 give 2.2 / (10 + 1) = 0.2. Without working pairs the result is 0.
    const double move = scales > 0.0 ? moved / scales : 0.0;

    // The record of this frame pair.
    motion_record* record = nullptr;
    // A frame handled again reuses its record, so it does not use up a second slot; a new frame
    // overwrites the slot at motion_record_next.
    for (motion_record& m : s.motion_records)
        if (m.to_frame == b.frame)
            record = &m;
    if (!record) {
        record = &s.motion_records[std::size_t(s.motion_record_next)];
        s.motion_record_next = (s.motion_record_next + 1) % int32_t(motion_ring_size);
    }
    *record = motion_record{};
    record->from_frame = a.frame;
    record->to_frame = b.frame;
    record->mean_move = {mean_move.x, mean_move.y, mean_move.z};
    // Comes from the trace of the rotation: 3 gives 0 degrees, 1 gives 90. The clamp keeps
    // rounding from pushing the cosine outside the range of acos.
    record->turn_degrees = turn;
    record->move = move;

    // Camera cut.
    const motion_record* prev = latest_record(s, [&](const motion_record& m) {
        // The record being filled is already in the ring, and m.to_frame < b.frame keeps it from
        // being its own predecessor. Unlike in carry_over, the record need not be trusted.
        return int64_t(a.frame) - carry_frames <= m.to_frame && m.to_frame <= a.frame && m.to_frame < b.frame;
    });
    bool consistent = false, prev_moving = false;
    if (prev) {
        const vec3d pm(prev->mean_move[0], prev->mean_move[1], prev->mean_move[2]);
        // The mean moves may differ by less than half the longer one: 1 and then 1.4 along one
        // axis pass, as 0.7 > 0.4. After a turn of 2 degrees the present turn must stay below 7.
        consistent = inliers > 0 &&
                     0.5 * std::max(glm::length(pm), glm::length(mean_move)) > glm::length(mean_move - pm) &&
                     turn < 2.0 * prev->turn_degrees + 3.0;
        prev_moving = prev->move > 0.03;
    }
    std::size_t agree = 0;
    if (turn > 5.0) {
        std::size_t columns = 0, rows = 0;
        for (std::size_t c = 0; c < n; ++c) {
            const pose_t& pa = a.objects[std::size_t(pairing[f.b_index[c]])].pose;
            const pose_t& pb = b.objects[f.b_index[c]].pose;
            columns += axes_agree(f.r, pa, pb, false);
            rows += axes_agree(f.r, pa, pb, true);
        }
        agree = std::max(columns, rows);
    }
    // Tells a sudden move from one already under way: a move of 0.1 can count as a cut only if the
    // camera was nearly still and this step does not continue the last one.
    const bool calm = !prev_moving && !consistent;
    bool cut;
    // A move above 0.25 is a cut at any turn. Beyond 15 degrees a majority of poses turning with
    // the fit is enough by itself, 11 of 20 for instance. From 5 to 15 degrees a medium move needs
    // both that majority and calm; below that, calm alone.
    if (turn > 15.0)
        cut = 2 * agree > n || move > 0.25;
    else if (turn > 5.0)
        cut = move > 0.25 || (move > 0.085 && calm && 2 * agree > n);
    else
        cut = move > 0.25 || (move > 0.085 && calm);
    s.camera_cut = cut;
    s.motion_continues = !cut && prev;

    // Residuals and trust.
    std::size_t inl = 0;
    for (std::size_t c = 0; c < n; ++c) {
        s.pair_residuals[f.b_index[c]] = float(f.residual[c]);
        inl += f.residual[c] <= inlier_residual;
    }
    // Only trusted records are carried over to later frames, so a cut is never carried. Otherwise
    // more than half of the candidates, or of the listed ones, must fit.
    record->trusted =
        !cut && (2 * inl > n || (w.listed_count > 0 && 2 * listed_inliers(w) > w.listed_count));
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            record->rotation[std::size_t(3 * i + j)] = f.r[i][j];
        record->translation[std::size_t(i)] = f.t[i];
    }

    // When this is not taken, the loop below acts only on objects marked in doubt, and pair_runs
    // sets that mark only in scenes that are not rigid.
    if (g.rigid_scene && s.motion_continues)
        return detail::repair_pairs(s, g, w, pairing);

    // Re-pairing of doubtful pairs by their residual.
    int32_t repairs = 0;
    for (std::size_t c = 0; c < n; ++c) {
        const std::size_t k = f.b_index[c];
        const double residual = f.residual[c];
        if (!(residual > inlier_residual) || k >= doubt.size() || !doubt[k])
            continue;
        const uint32_t id = object_id(b.objects[k]);
        // A new partner must be clearly better, not just better: a residual of 0.03 asks for a
        // cost below 0.0075, and one of 0.08 is capped at 0.01.
        double limit = std::min(repair_limit, residual / 4.0);
        int32_t best = -1;
        for (std::size_t j = 0; j < a.objects.size(); ++j) {
            if (int32_t(j) == pairing[k] || object_id(a.objects[j]) != id)
                continue;
            const double cost = detail::motion_cost(f.r, f.t, a.objects[j].pose, b.objects[k].pose);
            if (cost < limit) {
                limit = cost;
                best = int32_t(j);
            }
        }
        if (best >= 0) {
            pairing[k] = best;
            ++repairs;
            continue;
        }
        // No partner was good enough. The pair is given up only if at least three objects of b
        // share the id; otherwise the poor pair stays.
        if (residual > drop_residual) {
            const auto same = std::count_if(b.objects.begin(), b.objects.end(),
                                            [&](const frame_object& o) { return object_id(o) == id; });
            if (same >= 3) {
                pairing[k] = pair_dropped;
                ++repairs;
            }
        }
    }
    return repairs;
}

}  // namespace smoothing
