/*
 * Moves a rigid object part of the way between two poses, and matches a blended object's extra
 * records to those of its source. screw_blend strips the stretch from both poses, turns their
 * relative rotation into a quaternion, and applies part of the turn about a fixed centre plus part
 * of the slide. When the poses cannot be one rigid body it returns false and leaves the output
 * untouched. pair_extras works separately: it reads from the shared state which objects were
 * blended and leaves index pairs and a source pointer there.
 */
#include "core/smoothing/blend.h"
#include "core/smoothing/pair_helpers.h"

#include <cmath>
#include <limits>
#include <unordered_map>

// The screw blend of a rigid object (one rotation about a fixed axis with a
// slide along it, so that an object that turns and travels at once follows
// the arc, not the chord), and the pairing of extra-object records between
// a blended object and its source.

namespace smoothing {

namespace {

constexpr double unit_tolerance = 0.01;
constexpr double stretch_tolerance = 0.01;
constexpr double tiny_half_angle = 1e-5;
constexpr double extra_reach = 0.6;
constexpr double model_preference = 4.0;

// glm indexes a matrix by column, then row, while mat3d goes by row, then column, hence the
// swapped indices. Without the swap each rotation would come out inverted.
mat3d rows_of(const glm::mat3& m)
{
    mat3d r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = double(m[j][i]);
    return r;
}

struct quatd {
    double x = 0.0, y = 0.0, z = 0.0, w = 1.0;
};

// The unit quaternion of a rotation by the largest-diagonal method.
quatd quaternion_of(const mat3d& m)
{
    const double tr = trace(m);
    quatd q;
    // The divisor s is four times the component being solved for, and picking a large one keeps it
    // well away from zero. A quarter turn about z has trace 1 and m[2][2] 1, so the last branch
    // runs: s is 2.83, and z and w both come to 0.707.
    if (tr > m[0][0] && tr > m[1][1] && tr > m[2][2]) {
        const double s = std::sqrt(tr + 1.0) * 2.0;
        q = {(m[2][1] - m[1][2]) / s, (m[0][2] - m[2][0]) / s, (m[1][0] - m[0][1]) / s, 0.25 * s};
    } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
        const double s = std::sqrt(1.0 + m[0][0] - m[1][1] - m[2][2]) * 2.0;
        q = {0.25 * s, (m[0][1] + m[1][0]) / s, (m[0][2] + m[2][0]) / s, (m[2][1] - m[1][2]) / s};
    } else if (m[1][1] > m[2][2]) {
        const double s = std::sqrt(1.0 + m[1][1] - m[0][0] - m[2][2]) * 2.0;
        q = {(m[0][1] + m[1][0]) / s, 0.25 * s, (m[1][2] + m[2][1]) / s, (m[0][2] - m[2][0]) / s};
    } else {
        const double s = std::sqrt(1.0 + m[2][2] - m[0][0] - m[1][1]) * 2.0;
        q = {(m[0][2] + m[2][0]) / s, (m[1][2] + m[2][1]) / s, 0.25 * s, (m[1][0] - m[0][1]) / s};
    }
    const double length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (!(length > 0.0))
        return quatd{};
    q = {q.x / length, q.y / length, q.z / length, q.w / length};
    // q and -q are the same rotation. Keeping w at 0 or above holds the half angle to at most 90
    // degrees, so the blend turns the shorter way round.
    if (q.w < 0.0)
        q = {-q.x, -q.y, -q.z, -q.w};
    return q;
}

// Rodrigues' formula: n must have unit length and the angle is in radians.
mat3d rotation_about(const vec3d& n, double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    const mat3d k = cross_matrix(n);
    mat3d r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = (i == j ? c : 0.0) + s * k[i][j] + (1.0 - c) * n[i] * n[j];
    return r;
}

void store(const mat3d& axes, const vec3d& t, pose_t& out)
{
    for (std::size_t c = 0; c < 3; ++c)
        for (std::size_t r = 0; r < 3; ++r)
            out[3 * c + r] = float(axes[int(r)][c]);
    out[9] = float(t.x);
    out[10] = float(t.y);
    out[11] = float(t.z);
}

}  // namespace

bool screw_blend(const pose_t& from, const pose_t& to, double a, pose_t& out)
{
    const glm::mat3 s3 = axes_of(from), t3 = axes_of(to);
    const glm::mat3 qs = orthonormalize(s3), qt = orthonormalize(t3);
    // A singular pose does not come back orthogonal, which shows as a determinant away from 1 or
    // -1. A negative product means that just one pose is mirrored, and no turn joins those; two
    // mirrored poses still have a proper rotation between them.
    const float ds = glm::determinant(qs), dt = glm::determinant(qt);
    if (std::fabs(std::fabs(ds) - 1.0f) > unit_tolerance || std::fabs(std::fabs(dt) - 1.0f) > unit_tolerance ||
        ds * dt <= 0.0f)
        return false;
    // What is left of each pose beside its rotation (scale and shear) must
    // be the same: one rigid body in two places.
    const glm::mat3 hs = glm::transpose(qs) * s3, ht = glm::transpose(qt) * t3;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            if (std::fabs(hs[c][r] - ht[c][r]) > stretch_tolerance * (std::fabs(hs[c][r]) + 1.0))
                return false;

    const mat3d source = axes_of_double(from);
    const mat3d rotation = rows_of(qt) * transpose(rows_of(qs));
    const vec3d start = detail::position(from);
    // The whole motion is x -> rotation * x + d, so d is the move left over once the start has
    // been turned about the origin.
    const vec3d d = detail::position(to) - rotation * start;
    const quatd q = quaternion_of(rotation);
    // With almost no turn the axis is undefined and dividing by tan(phi) would throw the centre
    // far away, so the object just slides straight. The test for w above 1 catches rounding that
    // would make acos return NaN.
    if (q.w > 1.0 || std::acos(q.w) < tiny_half_angle) {
        store(source, start + a * d, out);
        return true;
    }
    const double phi = std::acos(q.w);
    const vec3d axis(q.x, q.y, q.z);
    const vec3d n = axis / glm::length(axis);
    const double slide = glm::dot(n, d);
    const vec3d across = d - slide * n;
    // phi is half the turn, and centre is the point that the turn leaves in place. For a quarter
    // turn about z with d = (2, 0, 0), tan(phi) is 1 and the centre is (1, 1, 0).
    const vec3d centre = (across + glm::cross(n, across) / std::tan(phi)) / 2.0;
    const mat3d part = rotation_about(n, 2.0 * a * phi);
    // The turn is applied to the source axes with their stretch still in them, so scale and shear
    // carry through unchanged.
    store(part * source, part * (start - centre) + centre + a * slide * n, out);
    return true;
}

void pair_extras(blend_state& s, const logic_frame& a, const logic_frame& b, const std::vector<int32_t>& pairing)
{
    std::unordered_multimap<uint64_t, std::size_t> by_key;
    std::unordered_multimap<uint32_t, std::size_t> by_model;
    for (std::size_t k = 0; k < b.objects.size() && k < pairing.size(); ++k) {
        const int32_t p = pairing[k];
        if (k >= s.blended.size() || !s.blended[k] || p < 0 || std::size_t(p) >= a.objects.size())
            continue;
        const std::vector<game::extra_object>& source = a.objects[std::size_t(p)].extras;
        const std::vector<game::extra_object>& own = b.objects[k].extras;
        if (source.empty() || own.empty())
            continue;
        by_key.clear();
        by_model.clear();
        for (std::size_t r = 0; r < source.size(); ++r)
            if (detail::keyed(source[r])) {
                by_key.emplace(source[r].key, r);
                by_model.emplace(source[r].polygon, r);
            }
        if (by_key.empty())
            continue;
        std::vector<int32_t>& pairs = s.extra_pairs[k];
        pairs.assign(own.size(), -1);
        auto place = [](const game::extra_object& e) { return vec3d(e.matrix[9], e.matrix[10], e.matrix[11]); };
        for (std::size_t j = 0; j < own.size(); ++j) {
            if (!detail::keyed(own[j]))
                continue;
            const vec3d pb = place(own[j]);
            double best = std::numeric_limits<double>::infinity();
            int32_t chosen = -1;
            const auto keys = by_key.equal_range(own[j].key);
            for (auto it = keys.first; it != keys.second; ++it) {
                const vec3d pa = place(source[it->second]);
                const double dist = glm::length(pb - pa);
                // The reach grows with the distance from the origin but never drops below 0.6:
                // records 10 units out may lie up to 6 apart.
                if (dist < best && dist <= extra_reach * std::max({1.0, glm::length(pb), glm::length(pa)})) {
                    best = dist;
                    chosen = int32_t(it->second);
                }
            }
            if (chosen >= 0) {
                // A record of the same model much nearer wins over the key.
                const auto models = by_model.equal_range(own[j].polygon);
                for (auto it = models.first; it != models.second; ++it) {
                    // With a key match at distance 4, a record of the same model at 0.9 wins
                    // (3.6), while one at 1.0 does not. Models are tried only after a key has
                    // matched.
                    const double dist4 = model_preference * glm::length(pb - place(source[it->second]));
                    if (dist4 < best) {
                        best = dist4;
                        chosen = int32_t(it->second);
                    }
                }
            }
            pairs[j] = chosen;
        }
        // This points into a's own vector, so a must outlive the state's use of it and its extras
        // must not be resized meanwhile.
        s.extra_sources[k] = &source;
    }
}

}  // namespace smoothing
