/*
 * Finds the rotation R and translation T that carry object positions of frame A onto those of
 * frame B, with input and result held in one fit_context. take_positions fills the positions that
 * the fits read, so it comes first; index c then names the same candidate in positions, flags and
 * residuals. fit_listed_motion reads R off the axes of one pair, while fit_motion_robust turns its
 * inlier flags into weights for fit_rigid_motion and picks new inliers from the residuals.
 * fit_rigid_motion ends in settle_axis_turn, which replaces R and T when the positions lie along
 * one line.
 */
#include "core/smoothing/motion_fit.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace smoothing {

namespace {

constexpr double rotation_tolerance = 0.001;
constexpr double singular_pose = 1e-12;
constexpr double listed_body_radius = 1.0;
constexpr int polar_steps = 60;
constexpr double singular_polar = 1e-30;
constexpr int jacobi_sweeps = 30;
constexpr double jacobi_skip = 1e-15;
constexpr int power_steps = 50;
constexpr double line_spread = 1e-4;
constexpr double agree_degrees = 1.0;
constexpr double carried_reference_degrees = 10.0;
constexpr double plain_reference_degrees = 15.0;
constexpr std::size_t seed_minimum = 8;
constexpr double seed_residual = 0.03;
constexpr int robust_passes = 3;
constexpr double inlier_floor = 0.002;

using mat4d = std::array<std::array<double, 4>, 4>;

vec3d translation_double(const pose_t& p) { return {double(p[9]), double(p[10]), double(p[11])}; }

bool id_listed(const std::vector<uint32_t>& ids, uint32_t id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The inverse of a, transposed: its cofactors over its determinant.
mat3d inverse_transposed(const mat3d& a, double det)
{
    mat3d c;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // The cyclic indices carry the cofactor's sign, so no separate factor is needed: i =
            // 0, j = 1 gives a[1][2] a[2][0] - a[1][0] a[2][2], already negated.
            const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            c[i][j] = (a[i1][j1] * a[i2][j2] - a[i1][j2] * a[i2][j1]) / det;
        }
    return c;
}

bool near_identity(const mat3d& p)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (std::fabs(p[i][j] - (i == j ? 1.0 : 0.0)) > rotation_tolerance)
                return false;
    return true;
}

// Needs a unit quaternion. Each term is a product of two components, so q and -q give the same
// matrix and an eigenvector's sign does not matter.
mat3d rotation_of_quaternion(double w, double x, double y, double z)
{
    mat3d r;
    r[0] = {1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)};
    r[1] = {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)};
    r[2] = {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)};
    return r;
}

// Horn's closed-form absolute orientation: the unit quaternion (w, x, y, z)
// that carries the A offsets onto the B offsets is the eigenvector of the
// largest eigenvalue of a symmetric 4 x 4 matrix built from the
// cross-covariance. x0[i][j] sums b_i a_j; Horn's S_ij sums a_i b_j.
mat3d horn_rotation(const mat3d& x0)
{
    // Swaps the indices to get Horn's S_ij out of x0, which is stored the other way round; without
    // the swap the result would be the inverse rotation.
    auto s = [&](int i, int j) { return x0[j][i]; };
    mat4d n;
    n[0] = {s(0, 0) + s(1, 1) + s(2, 2), s(1, 2) - s(2, 1), s(2, 0) - s(0, 2), s(0, 1) - s(1, 0)};
    n[1] = {n[0][1], s(0, 0) - s(1, 1) - s(2, 2), s(0, 1) + s(1, 0), s(2, 0) + s(0, 2)};
    n[2] = {n[0][2], n[1][2], -s(0, 0) + s(1, 1) - s(2, 2), s(1, 2) + s(2, 1)};
    n[3] = {n[0][3], n[1][3], n[2][3], -s(0, 0) - s(1, 1) + s(2, 2)};

    mat4d v{};
    for (int i = 0; i < 4; ++i)
        v[std::size_t(i)][std::size_t(i)] = 1.0;
    static constexpr int pairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    for (int sweep = 0; sweep < jacobi_sweeps; ++sweep)
        for (const auto& pq : pairs) {
            const std::size_t p = std::size_t(pq[0]), q = std::size_t(pq[1]);
            // Besides saving work, the skip keeps the division by n[p][q] below away from zero. A
            // fixed threshold works because the caller scales x0 to a sum of squares of 3.
            if (std::fabs(n[p][q]) < jacobi_skip)
                continue;
            const double theta = (n[q][q] - n[p][p]) / (2.0 * n[p][q]);
            // The smaller root of t^2 + 2 theta t - 1 = 0, so a step turns by at most 45 degrees.
            // Equal diagonal entries give theta = 0, t = 1 and c = sn = 0.707.
            const double t = (theta < 0.0 ? -1.0 : 1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
            const double c = 1.0 / std::sqrt(t * t + 1.0), sn = t * c;
            // N = J' N J and V = V J, J the identity but for the p, q block
            // [c s; -s c].
            mat4d nj = n;
            for (std::size_t r = 0; r < 4; ++r) {
                nj[r][p] = c * n[r][p] - sn * n[r][q];
                nj[r][q] = sn * n[r][p] + c * n[r][q];
            }
            mat4d jn = nj;
            for (std::size_t col = 0; col < 4; ++col) {
                jn[p][col] = c * nj[p][col] - sn * nj[q][col];
                jn[q][col] = sn * nj[p][col] + c * nj[q][col];
            }
            n = jn;
            for (std::size_t r = 0; r < 4; ++r) {
                // Both old values are saved first because V is updated in place; the columns of V
                // stay unit length, as the quaternion conversion requires.
                const double vp = v[r][p], vq = v[r][q];
                v[r][p] = c * vp - sn * vq;
                v[r][q] = sn * vp + c * vq;
            }
        }
    // After the sweeps the diagonal of N holds the eigenvalues and column i of V the eigenvector
    // for n[i][i].
    std::size_t best = 0;
    for (std::size_t i = 1; i < 4; ++i)
        if (n[i][i] > n[best][best])
            best = i;
    return rotation_of_quaternion(v[0][best], v[1][best], v[2][best], v[3][best]);
}

// The angle between two rotations in degrees; false when their cosine lies
// below -1 (a cosine above 1 counts as 0 degrees).
bool angle_within(const mat3d& a, const mat3d& b, double limit)
{
    bool valid = false;
    const double degrees = rotation_angle_degrees(a, b, valid);
    return valid && degrees <= limit;
}

mat3d carry_rotation(const motion_record& m)
{
    mat3d r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = m.rotation[std::size_t(3 * i + j)];
    return r;
}

vec3d cross(const vec3d& a, const vec3d& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

void compute_residuals(fit_context& f)
{
    f.residual.resize(f.pos_a.size());
    for (std::size_t c = 0; c < f.pos_a.size(); ++c)
        f.residual[c] = motion_residual(f.r, f.t, f.pos_a[c], f.pos_b[c]);
}

const frame_object* b_object(const fit_context& f, std::size_t c)
{
    if (!f.b || c >= f.b_index.size() || f.b_index[c] >= f.b->objects.size())
        return nullptr;
    return &f.b->objects[f.b_index[c]];
}

const frame_object* a_partner(const fit_context& f, std::size_t c)
{
    // A null result covers an unset frame or pairing, an index out of range and a negative
    // partner, so callers need only one test.
    if (!f.a || !f.pairing || c >= f.b_index.size() || f.b_index[c] >= f.pairing->size())
        return nullptr;
    const int32_t partner = (*f.pairing)[f.b_index[c]];
    if (partner < 0 || std::size_t(partner) >= f.a->objects.size())
        return nullptr;
    return &f.a->objects[std::size_t(partner)];
}

}  // namespace

void fit_context::take_positions()
{
    // Candidates whose object or partner cannot be found keep the origin as position instead of
    // being dropped, which would shift the later indices away from b_index.
    pos_a.assign(b_index.size(), vec3d(0.0));
    pos_b.assign(b_index.size(), vec3d(0.0));
    for (std::size_t c = 0; c < b_index.size(); ++c) {
        if (const frame_object* o = b_object(*this, c))
            pos_b[c] = translation_double(o->pose);
        if (const frame_object* o = a_partner(*this, c))
            pos_a[c] = translation_double(o->pose);
    }
}

double depth_scale(const vec3d& p, const vec3d& q) { return std::max({1.0, std::fabs(p.z), std::fabs(q.z)}); }

double motion_residual(const mat3d& r, const vec3d& t, const vec3d& a, const vec3d& b)
{
    // Dividing by depth makes one threshold serve near and far objects: an error of 0.5 counts as
    // 0.005 at depth 100, but as 0.5 at depth 1 or less.
    return glm::length(r * a + t - b) / depth_scale(a, b);
}

bool proper_rotation(const mat3d& q)
{
    // A mirror also satisfies Q Q' = I, but its determinant is -1, so this test is what rejects
    // it.
    if (std::fabs(determinant(q) - 1.0) > rotation_tolerance)
        return false;
    return near_identity(q * transpose(q));
}

bool relative_rotation(const pose_t& a, const pose_t& b, mat3d& q)
{
    const mat3d ma = axes_of_double(a);
    const double det = determinant(ma);
    // Written as a negated >= so that a NaN determinant is rejected too.
    if (!(std::fabs(det) >= singular_pose))
        return false;
    q = axes_of_double(b) * transpose(inverse_transposed(ma, det));
    return true;
}

uint32_t object_id(const frame_object& o) { return o.models.empty() ? 0 : o.models.front(); }

bool fit_listed_motion(fit_context& f, const std::vector<uint32_t>& listed_ids)
{
    if (listed_ids.empty())
        return false;
    const std::size_t n = f.pos_a.size();
    std::vector<uint8_t> listed(n, 0);
    std::size_t first = n;
    for (std::size_t c = 0; c < n; ++c) {
        const frame_object* b = b_object(f, c);
        const frame_object* a = a_partner(f, c);
        // Both ends of the pair must carry a listed id; a listed object paired with an unlisted
        // one is not used.
        listed[c] = b && a && id_listed(listed_ids, object_id(*b)) && id_listed(listed_ids, object_id(*a));
        if (listed[c] && first == n)
            first = c;
    }
    if (first == n)
        return false;
    mat3d q;
    if (!relative_rotation(a_partner(f, first)->pose, b_object(f, first)->pose, q) || !proper_rotation(q))
        return false;
    // All listed pairs must belong to one compact body.
    for (std::size_t c = 0; c < n; ++c)
        if (listed[c] && (glm::length(f.pos_a[c] - f.pos_a[first]) > listed_body_radius ||
                          glm::length(f.pos_b[c] - f.pos_b[first]) > listed_body_radius))
            return false;
    // The context is written only from here on, so a false return leaves it as it was. T is chosen
    // so that the first listed pair maps exactly; the other listed pairs do not influence the fit.
    f.r = q;
    f.t = f.pos_b[first] - q * f.pos_a[first];
    compute_residuals(f);
    f.working = std::move(listed);
    return true;
}

// Aligns the weighted centroids and finds the rotation from the offsets around them. Candidates
// with a weight of zero or less are left out, and fewer than four others fail the fit before R or
// T is touched.
bool fit_rigid_motion(fit_context& f, const std::vector<double>& weights)
{
    const std::size_t n = std::min({f.pos_a.size(), f.pos_b.size(), weights.size()});
    std::size_t used = 0;
    double total = 0.0;
    vec3d ca(0.0), cb(0.0);
    for (std::size_t c = 0; c < n; ++c)
        if (weights[c] > 0.0) {
            ++used;
            total += weights[c];
            ca += weights[c] * f.pos_a[c];
            cb += weights[c] * f.pos_b[c];
        }
    if (used < 4)
        return false;
    ca /= total;
    cb /= total;

    mat3d h, s;
    for (std::size_t c = 0; c < n; ++c) {
        if (!(weights[c] > 0.0))
            continue;
        const vec3d da = f.pos_a[c] - ca, db = f.pos_b[c] - cb;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                // h is the cross-covariance that determines the rotation; s is the scatter of the
                // A offsets alone, gathered here for the line test in settle_axis_turn.
                h[i][j] += weights[c] * db[i] * da[j];
                s[i][j] += weights[c] * da[i] * da[j];
            }
    }
    double sq = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            sq += h[i][j] * h[i][j];
    // A zero h, as when all used positions of one frame coincide, says nothing about the rotation
    // and could not be normalised below.
    if (!(sq > 0.0))
        return false;
    mat3d x0;
    // Scales h to the sum of squares of a rotation matrix, which is 3. For h = 5 R, sq is 75 and
    // norm is 5, so x0 is R itself and the fixed thresholds do not depend on the size of the
    // weights.
    const double norm = std::sqrt(sq / 3.0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            x0[i][j] = h[i][j] / norm;

    // The polar factor of the cross-covariance is the rotation when the
    // offsets span space. Positions on a plane or a line leave it singular;
    // Horn's method still finds the best rotation for them, so a singular
    // step falls through to it instead of failing the fit.
    bool polar = !f.force_quaternion;
    mat3d x = x0;
    for (int step = 0; polar && step < polar_steps; ++step) {
        const double det = determinant(x);
        if (!(std::fabs(det) >= singular_polar)) {
            polar = false;
            break;
        }
        // Averaging with the inverse transpose moves each singular value x to (x + 1/x) / 2, so 2
        // becomes 1.25, then 1.025, and tends to 1. The sign of the determinant is kept, so a
        // mirrored start ends as a mirror and is turned over to Horn's method by the test after
        // the loop.
        const mat3d inv_t = inverse_transposed(x, det);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                x[i][j] = (x[i][j] + inv_t[i][j]) / 2.0;
    }
    if (polar && near_identity(transpose(x) * x) && determinant(x) > 0.0)
        f.r = x;
    else
        f.r = horn_rotation(x0);
    f.t = cb - f.r * ca;
    settle_axis_turn(f, s, h, ca, cb, weights);
    return true;
}

// Positions on one line leave the turn about that line open. This takes the missing turn from the
// objects' own axes or from a reference rotation; an early return keeps the R and T the caller has
// just fitted.
void settle_axis_turn(fit_context& f, const mat3d& scatter, const mat3d& covariance, const vec3d& ca,
                      const vec3d& cb, const std::vector<double>& weights)
{
    const double tr = trace(scatter);
    if (!(tr > 0.0))
        return;
    vec3d v(1.0);
    double lambda = 0.0;
    for (int step = 0; step < power_steps; ++step) {
        // Power iteration: repeated multiplication pulls v towards the direction of greatest
        // scatter, and lambda ends as the scatter along it.
        v = scatter * v;
        lambda = glm::length(v);
        if (!(lambda > 0.0))
            return;
        v /= lambda;
    }
    // The trace is the total scatter, so tr - lambda is what lies off the line. With lambda = 10
    // at most 0.001 is allowed, a sideways spread of about 1% of the spread along the line.
    if (tr - lambda > line_spread * lambda)
        return;  // the positions do not all lie on one line

    // The covariance maps A's line direction to B's. Flipping v flips w as well, so the sign of c
    // below does not depend on which way v came out.
    vec3d w = covariance * v;
    const double wl = glm::length(w);
    if (!(wl > 0.0))
        return;
    w /= wl;
    const double c = glm::dot(v, w);
    if (c < 0.0)
        return;
    vec3d u = cross(v, w);
    const double s = glm::length(u);
    u = s > 1e-12 ? u / s : vec3d(0.0);
    const mat3d k = cross_matrix(u);
    mat3d r0;
    // Rodrigues' formula for the smallest turn from v to w, with cosine c and sine s. When the two
    // are parallel u is zero and this leaves the identity.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r0[i][j] = (i == j ? c : 0.0) + s * k[i][j] + (1.0 - c) * u[i] * u[j];
    f.r = r0;

    // R0 carries the line of A onto the line of B; what is left free is the
    // turn about B's line, so the alignments below turn about w.
    const mat3d kw = cross_matrix(w);

    std::vector<mat3d> turns;
    for (std::size_t c2 = 0; c2 < weights.size() && c2 < f.b_index.size(); ++c2) {
        if (!(weights[c2] > 0.0))
            continue;
        const frame_object* b = b_object(f, c2);
        const frame_object* a = a_partner(f, c2);
        if (!a || !b || object_id(*a) != object_id(*b))
            continue;
        mat3d q;
        // Each same-id pair votes with the turn between its own axes, which still shows the
        // rotation about the line that the positions cannot.
        if (relative_rotation(a->pose, b->pose, q) && proper_rotation(q))
            turns.push_back(q);
    }
    const mat3d reference = f.carry ? carry_rotation(*f.carry) : identity3d();
    const double reference_limit = f.carry ? carried_reference_degrees : plain_reference_degrees;
    bool settled = false;
    if (!turns.empty()) {
        std::size_t best = 0, best_count = 0;
        for (std::size_t i = 0; i < turns.size(); ++i) {
            std::size_t count = 0;
            for (const mat3d& other : turns) {
                // Rounding can push the cosine slightly past 1, where acos has no result, hence
                // the clamp. Each turn also counts itself.
                const double cosine = std::clamp((trace(transpose(turns[i]) * other) - 1.0) / 2.0, -1.0, 1.0);
                if (std::acos(cosine) * (180.0 / std::numbers::pi) <= agree_degrees)
                    ++count;
            }
            if (count > best_count) {
                best = i;
                best_count = count;
            }
        }
        // The largest group must be a strict majority: 3 of 5 passes, 2 of 4 does not.
        if (turns.size() < 2 * best_count) {
            const mat3d r1 = align_about_axis(r0, w, kw, turns[best]);
            // The vote counts only if a turn about w alone can reach it within 1 degree and the
            // result stays near the reference: 10 degrees with a carried motion, 15 against the
            // identity.
            if (angle_within(r1, turns[best], agree_degrees) && angle_within(r1, reference, reference_limit)) {
                f.r = r1;
                settled = true;
            }
        }
    }
    if (!settled)
        f.r = align_about_axis(r0, w, kw, reference);
    // T depends on R, so it is derived again to keep the centroids matched.
    f.t = cb - f.r * ca;
}

// Alternates fitting and inlier selection. It can fail in a later pass, and R and T then hold the
// result of the pass before.
bool fit_motion_robust(fit_context& f)
{
    const std::size_t n = f.pos_a.size();
    f.initial.resize(n, 0);
    f.working = f.initial;
    f.residual.resize(n, 0.0);

    if (f.carry) {
        const mat3d r = carry_rotation(*f.carry);
        // Only the translation is scaled by the frame spacing; the carried rotation is used as it
        // is.
        const vec3d t = f.ratio * vec3d(f.carry->translation[0], f.carry->translation[1], f.carry->translation[2]);
        std::vector<uint8_t> seed(n, 0);
        std::size_t explained = 0;
        for (std::size_t c = 0; c < n; ++c)
            if (f.initial[c] && motion_residual(r, t, f.pos_a[c], f.pos_b[c]) <= seed_residual) {
                seed[c] = 1;
                ++explained;
            }
        // With at least 8 candidates near the carried motion the first fit starts from them alone,
        // so that a large group moving differently cannot pull it away. With fewer, all initial
        // candidates are used.
        if (explained >= seed_minimum)
            f.working = std::move(seed);
    }

    std::vector<double> weights(n);
    std::vector<double> ranked;
    ranked.reserve(n);
    for (int pass = 0; pass < robust_passes; ++pass) {
        for (std::size_t c = 0; c < n; ++c)
            weights[c] = f.working[c] ? 1.0 : 0.0;
        if (!fit_rigid_motion(f, weights))
            return false;
        compute_residuals(f);
        ranked.clear();
        // Ranks the initial candidates, not just the current inliers, so one dropped in an earlier
        // pass can come back.
        for (std::size_t c = 0; c < n; ++c)
            if (f.initial[c])
                ranked.push_back(f.residual[c]);
        double limit = inlier_floor;
        if (!ranked.empty()) {
            const auto mid = ranked.begin() + std::ptrdiff_t(ranked.size() / 2);
            std::nth_element(ranked.begin(), mid, ranked.end());
            // Three times the median, but at least 0.002: a median of 0.003 gives 0.009, while
            // 0.0004 would give 0.0012 and is raised, so that a nearly perfect fit does not drop
            // good pairs over tiny errors.
            limit = std::max(inlier_floor, 3.0 * *mid);
        }
        for (std::size_t c = 0; c < n; ++c)
            f.working[c] = f.initial[c] && f.residual[c] <= limit;
    }
    return true;
}

}  // namespace smoothing
