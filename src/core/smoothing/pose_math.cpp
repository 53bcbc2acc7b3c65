/*
 * Stateless helpers for poses: small matrix algebra in double, and rotation blending and jump
 * tests in float. A pose_t holds three axes one after another and then the translation. mat3d is
 * indexed by row and then column, whereas glm matrices and the pose layout go by column, so
 * conversions between them swap the indices. blend_rotation ties most float helpers together: it
 * splits each pose into a rotation and a remainder, blends the two parts separately and multiplies
 * them again.
 */
#include "core/smoothing/pose_math.h"

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_inverse.hpp>
#include <glm/matrix.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

namespace smoothing {

namespace {

// cos(25.04 degrees): an axis whose direction moved further counts as turned.
constexpr float turned_axis_cosine = 0.906f;
// 25 degrees: a larger turn of the whole camera between two frames is a cut.
constexpr float camera_turn_limit = 0.43633232f;
constexpr int polar_steps = 20;
constexpr float singular_det = 1e-12f;
constexpr float tiny_rotation = 1e-7f;

// The length of (x, y, z) without overflow or underflow in the squares.
float hypot3(float x, float y, float z)
{
    // Dividing by the largest component keeps the squares in range: (3e30, 4e30, 0) becomes (0.75,
    // 1, 0) with length 1.25, scaled back to 5e30, while 3e30 squared would overflow a float.
    const float s = std::max({std::fabs(x), std::fabs(y), std::fabs(z)});
    if (s == 0.0f)
        return 0.0f;
    const float a = x / s, b = y / s, c = z / s;
    return s * std::sqrt(a * a + b * b + c * c);
}

// A pose can take part in a rotation blend unless its axes are strongly
// sheared or flattened.
bool usable_rotation(const glm::mat3& m)
{
    // The determinant over the product of the lengths is 1 for perpendicular axes at any scale and
    // 0 for axes in one plane. Two axes 30 degrees apart with the third perpendicular give 0.5 and
    // fail. The absolute value lets mirrored poses pass.
    const float n = glm::length(m[0]) * glm::length(m[1]) * glm::length(m[2]);
    return n > 0.0f && std::fabs(glm::determinant(m)) > 0.5f * n;
}

glm::quat unit_or_identity(glm::quat q)
{
    const float length = glm::length(q);
    if (!(length > 0.0f))
        return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    return q / length;
}

void store_axes(const glm::mat3& m, pose_t& p)
{
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            p[std::size_t(3 * c + r)] = m[c][r];
}

}  // namespace

// Only the diagonal is written, so the result relies on a default mat3d being all zeros.
mat3d identity3d()
{
    mat3d r;
    for (int i = 0; i < 3; ++i)
        r[i][i] = 1.0;
    return r;
}

mat3d operator*(const mat3d& a, const mat3d& b)
{
    mat3d r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    return r;
}

vec3d operator*(const mat3d& a, const vec3d& v)
{
    return {a[0][0] * v.x + a[0][1] * v.y + a[0][2] * v.z, a[1][0] * v.x + a[1][1] * v.y + a[1][2] * v.z,
            a[2][0] * v.x + a[2][1] * v.y + a[2][2] * v.z};
}

mat3d transpose(const mat3d& a)
{
    mat3d r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = a[j][i];
    return r;
}

double determinant(const mat3d& a)
{
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
}

double trace(const mat3d& a) { return a[0][0] + a[1][1] + a[2][2]; }

// The matrix k for which k * v equals the cross product of u and v.
mat3d cross_matrix(const vec3d& u)
{
    mat3d k;
    k[0] = {0.0, -u.z, u.y};
    k[1] = {u.z, 0.0, -u.x};
    k[2] = {-u.y, u.x, 0.0};
    return k;
}

// A cosine above 1 is treated as no turn and stays valid; one below -1 gives 180 with valid set to
// false.
double rotation_angle_degrees(const mat3d& a, const mat3d& b, bool& valid)
{
    const double c = (trace(transpose(a) * b) - 1.0) / 2.0;
    valid = !(c < -1.0);
    if (c > 1.0)
        return 0.0;
    if (!valid)
        return 180.0;
    return std::acos(c) * (180.0 / std::numbers::pi);
}

glm::mat3 axes_of(const pose_t& p)
{
    return glm::mat3(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8]);
}

glm::vec3 translation_of(const pose_t& p) { return {p[9], p[10], p[11]}; }

// Entry p[3] starts the second axis and so lands in m[0][1], not in m[1][0].
mat3d axes_of_double(const pose_t& p)
{
    mat3d m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m[r][c] = double(p[std::size_t(3 * c + r)]);
    return m;
}

glm::mat4 to_mat4(const pose_t& p)
{
    glm::mat4 m(1.0f);
    for (int c = 0; c < 4; ++c)
        m[c] = glm::vec4(p[std::size_t(3 * c)], p[std::size_t(3 * c + 1)], p[std::size_t(3 * c + 2)],
                         c == 3 ? 1.0f : 0.0f);
    return m;
}

pose_t to_pose(const glm::mat4& m)
{
    pose_t p{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 3; ++r)
            p[std::size_t(3 * c + r)] = m[c][r];
    return p;
}

// True as soon as one axis has turned too far. Unit axes 30 degrees apart have a dot product of
// 0.866, below 0.906, and count as turned; at 20 degrees, 0.940 does not. Axes of zero length have
// no direction and are skipped.
bool axes_turned(const pose_t& a, const pose_t& b)
{
    for (std::size_t i = 0; i < 3; ++i) {
        const glm::vec3 p(a[3 * i], a[3 * i + 1], a[3 * i + 2]);
        const glm::vec3 q(b[3 * i], b[3 * i + 1], b[3 * i + 2]);
        const float pp = glm::dot(p, p), qq = glm::dot(q, q);
        if (!(pp > 0.0f) || !(qq > 0.0f))
            continue;
        if (std::sqrt(pp * qq) * turned_axis_cosine > glm::dot(p, q))
            return true;
    }
    return false;
}

float pose_scale(const pose_t& a, const pose_t& b)
{
    return std::max({1.0f, hypot3(a[9], a[10], a[11]), hypot3(b[9], b[10], b[11])});
}

// Averages m with its inverse transpose, which moves each stretch factor s to (s + 1 / s) / 2: 2
// becomes 1.25, then 1.025, towards 1. The sign of the determinant is kept, so a mirror image
// stays one. A nearly singular matrix ends the loop and is returned as it stands.
glm::mat3 orthonormalize(glm::mat3 m)
{
    for (int i = 0; i < polar_steps; ++i) {
        const float det = glm::determinant(m);
        if (std::fabs(det) < singular_det)
            break;
        // The columns of the inverse transposed, times det.
        const glm::mat3 cofactors(glm::cross(m[1], m[2]), glm::cross(m[2], m[0]), glm::cross(m[0], m[1]));
        m = (m + cofactors / det) * 0.5f;
    }
    return m;
}

// q and -q are the same rotation; choosing w >= 0 keeps the angle within 180 degrees. The result
// is the axis times the angle in radians, so a quarter turn has length pi / 2. For tiny turns 2 *
// v is the limit and avoids dividing by zero.
glm::vec3 quat_to_rotation_vector(glm::quat q)
{
    if (q.w < 0.0f)
        q = -q;
    const glm::vec3 v(q.x, q.y, q.z);
    const float n = glm::length(v);
    if (n < tiny_rotation)
        return 2.0f * v;
    return v * (2.0f * std::atan2(n, q.w) / n);
}

glm::quat rotation_vector_to_quat(const glm::vec3& v)
{
    const float n = glm::length(v);
    if (n < tiny_rotation)
        return glm::quat(1.0f, v.x / 2.0f, v.y / 2.0f, v.z / 2.0f);
    const glm::vec3 axis = v / n * std::sin(n / 2.0f);
    return glm::quat(std::cos(n / 2.0f), axis.x, axis.y, axis.z);
}

// The summed dot products are the trace of the relative rotation, which assumes unit axes. A
// cosine below -1 counts as a jump, one above 1 as no turn. The positions compared are the
// translations of the inverse matrices.
bool camera_jumped(const glm::mat4& a, const glm::mat4& b, float max_move)
{
    float dots = 0.0f;
    for (int i = 0; i < 3; ++i)
        dots += glm::dot(glm::vec3(a[i]), glm::vec3(b[i]));
    const float c = (dots - 1.0f) * 0.5f;
    if (c < -1.0f)
        return true;
    if (c <= 1.0f && std::acos(c) > camera_turn_limit)
        return true;
    const glm::vec3 pa(glm::affineInverse(a)[3]);
    const glm::vec3 pb(glm::affineInverse(b)[3]);
    return glm::distance(pa, pb) > max_move;
}

// Turns a about the axis u by the angle that brings it closest to b. u must have unit length and k
// must be cross_matrix(u). s and c are the sine and cosine weights of the trace of r * p, which is
// largest at atan2(s, c).
mat3d align_about_axis(const mat3d& a, const vec3d& u, const mat3d& k, const mat3d& b)
{
    const mat3d p = a * transpose(b);
    double s = 0.0, c = trace(p);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            s += k[i][j] * p[j][i];
            c -= u[i] * u[j] * p[i][j];
        }
    const double theta = std::atan2(s, c);
    const double ct = std::cos(theta), st = std::sin(theta);
    mat3d r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = (i == j ? ct : 0.0) + st * k[i][j] + (1.0 - ct) * u[i] * u[j];
    return r * a;
}

// Writes only the axes of out, and nothing at all if either pose is unusable, so out must already
// hold a fallback.
void blend_rotation(const pose_t& from, const pose_t& to, double t, pose_t& out)
{
    const glm::mat3 ma = axes_of(from), mb = axes_of(to);
    if (!usable_rotation(ma) || !usable_rotation(mb))
        return;
    glm::mat3 ra = orthonormalize(ma), rb = orthonormalize(mb);
    const float da = glm::determinant(ra);
    if (da * glm::determinant(rb) <= 0.0f) {
        // A mirror image and a rotation have no turn between them.
        store_axes(t < 0.5 ? ma : mb, out);
        return;
    }
    // Both are mirrored: flipping the third axis makes them proper rotations, as quaternions
    // require. It has to precede the remainders below, which then take up the mirroring and bring
    // it back in the product.
    if (da < 0.0f) {
        ra[2] = -ra[2];
        rb[2] = -rb[2];
    }

    // What each rotation leaves of its matrix (scale and shear) blends
    // linearly; the rotations themselves along the shorter arc.
    const glm::mat3 sa = glm::transpose(ra) * ma, sb = glm::transpose(rb) * mb;
    glm::mat3 s;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            s[c][r] = float(double(sa[c][r]) + double(sb[c][r] - sa[c][r]) * t);

    const glm::quat qa = unit_or_identity(glm::quat_cast(ra));
    glm::quat qb = unit_or_identity(glm::quat_cast(rb));
    const float w = float(t);
    float d = glm::dot(qa, qb);
    if (d < 0.0f) {
        qb = -qb;
        d = -d;
    }
    glm::quat q;
    // For nearly equal rotations sin(theta) approaches zero, so a linear mix replaces the
    // division.
    if (d > 1.0f - FLT_EPSILON) {
        q = qa * (1.0f - w) + qb * w;
    } else {
        const float theta = std::acos(d);
        q = (qa * std::sin((1.0f - w) * theta) + qb * std::sin(w * theta)) / std::sin(theta);
    }
    // The rotation stands on the left because each remainder was split off as ma = ra * sa.
    store_axes(glm::mat3_cast(q) * s, out);
}

bool object_listed(const std::vector<uint32_t>& ids, const frame_object& object)
{
    // The flag is enough by itself; otherwise only the first model is looked up in ids.
    if (object.listed_view)
        return true;
    if (object.models.empty())
        return false;
    return std::find(ids.begin(), ids.end(), object.models.front()) != ids.end();
}

}  // namespace smoothing
