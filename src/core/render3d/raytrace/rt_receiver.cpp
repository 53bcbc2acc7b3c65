/*
 * Turns a pixel position on a quad into a point and normal in view space, with the eye at the
 * origin, and sends shadow, reflection and lamp rays from there. The constructor prepares two
 * triangles once per quad; locate then picks the one under the pixel, and the three queries each
 * start from its result. A triangle with an inverse_area of 0 is treated as absent, both in locate
 * and in the exported record.
 */
#include "core/render3d/raytrace/raytrace.h"
#include "core/render3d/raytrace/rt_math.h"

#include <algorithm>
#include <cmath>

// A receiving quad maps picture positions back to the surface it shows.
// Screen weights (g, f) of a position inside a screen triangle are affine on
// the picture; dividing each corner's weight by its view depth makes them
// perspective-correct in view space. Secondary rays leave the surface a
// little off it, in proportion to its distance from the eye, so that a
// surface never shadows or reflects itself through rounding.

namespace corvin_raytrace {

namespace {

// Applied to the cross product of two screen edges, which is twice the triangle's area on the
// picture.
constexpr float min_screen_area = 1e-6f;
constexpr float min_normal_length = 1e-6f;
constexpr float lit_threshold = 1e-4f;
// In units of the corner weights, so pixel centres that rounding puts just across an edge or the
// shared diagonal still find a triangle.
constexpr float inside_margin = 0.01f;
constexpr float min_point_distance = 1e-6f;
constexpr float min_lamp_distance = 1e-4f;

// Up to a distance of 20 the fixed 0.002 applies; beyond that the step grows, reaching 0.01 at a
// distance of 100, as float rounding grows with the coordinates.
glm::vec3 offset_point(const surface_point& s)
{
    const float e = std::max(length3(s.at) * 1e-4f, 0.002f);
    return s.at + s.n * e;
}

std::array<float, 2> array2(const glm::vec2& v) { return {v.x, v.y}; }

}  // namespace

receiver::receiver(const std::array<glm::vec3, 4>& view, const std::array<glm::vec2, 4>& screen,
                   const glm::vec3& light, int32_t id, const std::array<float, 3>& mirror)
    : m_light(ray::from(light)), m_id(id)
{
    static constexpr int corners[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (int k = 0; k < 2; ++k) {
        receiver_triangle t;
        t.p0 = view[std::size_t(corners[k][0])];
        t.p1 = view[std::size_t(corners[k][1])];
        t.p2 = view[std::size_t(corners[k][2])];
        t.s0 = screen[std::size_t(corners[k][0])];
        t.s1 = screen[std::size_t(corners[k][1])];
        t.s2 = screen[std::size_t(corners[k][2])];
        t.e1 = t.s1 - t.s0;
        t.e2 = t.s2 - t.s0;
        // The sign depends on the winding on screen; both windings are accepted because locate
        // multiplies by the signed inverse.
        const float l = t.e1.x * t.e2.y - t.e1.y * t.e2.x;
        glm::vec3 n = cross3(t.p1 - t.p0, t.p2 - t.p0);
        const float length = length3(n);
        // Depths must be positive because locate divides by them.
        const bool usable = std::isfinite(l) && std::fabs(l) >= min_screen_area && std::isfinite(length) &&
                            length >= min_normal_length && t.p0.z > 0.0f && t.p1.z > 0.0f && t.p2.z > 0.0f;
        if (usable) {
            n = n / length;
            // The normal is turned towards the eye, so the lit test, the ray offset and the lamp
            // angle all concern the visible side whatever the winding.
            if (dot3(n, -t.p0) < 0.0f)
                n = -n;
            t.n = n;
            t.lit = dot3(n, light) > lit_threshold ? 1 : 0;
            t.inverse_area = 1.0f / l;
        } else {
            t = receiver_triangle{};
        }
        m_triangles[std::size_t(k)] = t;
    }
    // A mirror vector too short to normalise leaves m_mirror as it was initialised; reflection
    // uses the surface normal when m_mirror is zero.
    const glm::vec3 m = vec(mirror);
    const float m_length = length3(m);
    if (std::isfinite(m_length) && m_length > min_normal_length)
        m_mirror = m / m_length;
}

// Writes out only on success. With lit_only set, triangles turned away from the light are passed
// over, so in_shadow reports false for them without casting a ray.
bool receiver::locate(float x, float y, bool lit_only, surface_point& out) const
{
    for (const receiver_triangle& t : m_triangles) {
        if (t.inverse_area == 0.0f || (lit_only && !t.lit))
            continue;
        const float dx = x - t.s0.x, dy = y - t.s0.y;
        // g is the weight of the second corner and f that of the third; the first gets what is
        // left of 1.
        const float g = (t.e2.y * dx - t.e2.x * dy) * t.inverse_area;
        const float f = (t.e1.x * dy - t.e1.y * dx) * t.inverse_area;
        if (g < -inside_margin || f < -inside_margin || g + f > 1.0f + inside_margin)
            continue;
        // Halfway on screen between depths 1 and 3 the weights are 0.5 and 0.167, so the depth is
        // 1 / 0.667 = 1.5 rather than 2.
        const float w0 = (1.0f - g - f) / t.p0.z, w1 = g / t.p1.z, w2 = f / t.p2.z;
        const float r = (w0 + w1) + w2;
        if (!std::isfinite(r) || !(r > 0.0f))
            continue;
        out.at = (t.p0 * w0 + t.p1 * w1 + t.p2 * w2) / r;
        out.n = t.n;
        return true;
    }
    return false;
}

bool receiver::in_shadow(const bvh& scene, float x, float y) const
{
    surface_point s;
    if (!locate(x, y, true, s))
        return false;
    return scene.occluded(offset_point(s), m_light, m_id, far_away);
}

hit receiver::reflection(const bvh& scene, float x, float y) const
{
    surface_point s;
    if (!locate(x, y, false, s))
        return {};
    const float distance = length3(s.at);
    if (!std::isfinite(distance) || distance < min_point_distance)
        return {};
    const glm::vec3 v = s.at / distance;
    // The mirror normal steers only the reflected direction; the ray still starts off the surface
    // along the geometric normal.
    const glm::vec3 n = (m_mirror.x != 0.0f || m_mirror.y != 0.0f || m_mirror.z != 0.0f) ? m_mirror : s.n;
    const glm::vec3 r = v - n * (2.0f * dot3(v, n));
    return scene.closest_hit(offset_point(s), r, m_id);
}

float receiver::glow(const bvh& scene, float x, float y, std::span<const lamp> lamps) const
{
    surface_point s;
    if (lamps.empty() || !locate(x, y, false, s))
        return 0.0f;
    const glm::vec3 o = offset_point(s);
    float sum = 0.0f;
    for (const lamp& l : lamps) {
        if (l.owner == m_id)
            continue;
        const glm::vec3 d = glm::vec3(l.x, l.y, l.z) - o;
        const float u = length3(d);
        // The upper bound keeps fade positive, the lower one avoids dividing by a vanishing
        // distance, and the negated form also drops NaN.
        if (!(u > min_lamp_distance && u < lamp_range))
            continue;
        const glm::vec3 towards = d / u;
        const float c = dot3(towards, s.n);
        if (!(c > 0.0f))
            continue;
        // towards has unit length, so the limit u is a true distance and anything beyond the lamp
        // does not block it.
        if (scene.occluded(o, ray::from(towards), m_id, u))
            continue;
        // A lamp of intensity 1 straight ahead at half the range adds 1 * 2 * 1 * 0.25 = 0.5. The
        // sum is left unbounded here; add_glow clamps it.
        const float fade = 1.0f - u / lamp_range;
        sum += l.intensity * 2.0f * c * (fade * fade);
    }
    return sum;
}

void receiver::export_gpu(gpu_receiver& out, int32_t batch, int32_t mode, bool lamps_present) const
{
    for (std::size_t k = 0; k < 2; ++k) {
        const receiver_triangle& t = m_triangles[k];
        gpu_receiver_triangle& g = out.triangles[k];
        g.p0 = array_of(t.p0);
        g.p1 = array_of(t.p1);
        g.p2 = array_of(t.p2);
        g.s0 = array2(t.s0);
        g.e1 = array2(t.e1);
        g.e2 = array2(t.e2);
        g.n = array_of(t.n);
        // If shadows are the sole effect, a triangle facing away from the light has nothing to
        // trace and is exported as absent. Lamps and reflections need it regardless of the light.
        g.inverse_area = (lamps_present || (mode & 6) || t.lit) ? t.inverse_area : 0.0f;
    }
    out.id = m_id;
    out.batch = batch;
    out.mode = mode;
    out.mirror = array_of(m_mirror);
}

}  // namespace corvin_raytrace
