/*
 * Gathers lamps from a triangle list and computes the final colour of single pixels by combining
 * shadow, glow and reflection queries. collect_lamps supplies the lamp list that a
 * receiver_shading is constructed with, and shade is then called pixel by pixel. The optional
 * caches hold one row of two-by-two pixel blocks and are overwritten as the rows advance, so shade
 * changes state and one object must not be used by several threads at once.
 */
#include "core/render3d/raytrace/raytrace.h"
#include "core/render3d/raytrace/rt_math.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

// What the traced queries do to a pixel: lamps gathered from the batch's
// marked quads, the three colour operations (darken to half, add a warm
// glow, mix in a reflected colour), and the per-quad shading with its
// half-resolution caches.

namespace corvin_raytrace {

namespace {

constexpr float lamp_lift = 0.15f;  // a lamp shines from just in front of its quad
constexpr float min_normal_length = 1e-6f;

glm::vec3 normal_of(const triangle& t)
{
    const glm::vec3 p0 = vec(t.p0);
    return cross3(vec(t.p1) - p0, vec(t.p2) - p0);
}

glm::vec3 centroid(const triangle& t)
{
    const glm::vec3 a = vec(t.p0), b = vec(t.p1), c = vec(t.p2);
    return (a / 3.0f + b / 3.0f) + c / 3.0f;
}

uint32_t channel(uint32_t colour, int shift) { return (colour >> shift) & 0xFF; }

}  // namespace

// Expects the triangles of a quad next to each other, starting at even positions; an odd one at
// the end is ignored. Single quads give a lamp each, while quads sharing a group are averaged into
// one.
std::vector<lamp> collect_lamps(std::span<const triangle> triangles)
{
    struct group {
        glm::vec3 sum{0.0f};
        uint32_t count = 0;
        float intensity = 0.0f;
        int32_t id = 0;
    };
    std::vector<lamp> lamps;
    // The map's own iteration order is unspecified, and lamp order matters: it settles ties in the
    // sort below and the order in which glow adds floats.
    std::vector<int32_t> group_order;  // in the order the groups first appear
    std::unordered_map<int32_t, group> groups;
    for (std::size_t i = 0; i + 1 < triangles.size(); i += 2) {
        const triangle& a = triangles[i];
        const triangle& b = triangles[i + 1];
        if (a.lamp == 0.0f || b.lamp == 0.0f || a.id != b.id)
            continue;
        const glm::vec3 n = normal_of(a);
        const float length = length3(n);
        if (!std::isfinite(length) || length < min_normal_length)
            continue;
        if (a.lamp_group == -1) {
            // The quad's corners are the first triangle's three plus the last corner of the
            // second, matching a split into 0, 1, 2 and 0, 2, 3.
            const glm::vec3 mean = (((vec(a.p0) + vec(a.p1)) + vec(a.p2)) + vec(b.p2)) / 4.0f;
            const glm::vec3 at = mean + n / length * lamp_lift;
            if (finite3(at))
                lamps.push_back({at.x, at.y, at.z, a.id, a.lamp});
        } else if (a.lamp_group == b.lamp_group) {
            auto [it, fresh] = groups.try_emplace(a.lamp_group);
            group& g = it->second;
            if (fresh) {
                group_order.push_back(a.lamp_group);
                // The group's lamp takes its id from the first quad, so glow skips it as its own
                // light on surfaces with that id and not on those of other members.
                g.id = a.id;
            }
            g.sum += centroid(a);
            g.count += 1;
            g.intensity += a.lamp;
        }
    }
    for (int32_t key : group_order) {
        const group& g = groups[key];
        const glm::vec3 at = g.sum / float(g.count);
        lamps.push_back({at.x, at.y, at.z, g.id, g.intensity / float(g.count)});
    }
    // When there are too many, the lamps nearest the eye at the origin stay. Squared distances are
    // enough for ordering.
    if (lamps.size() > max_lamps) {
        auto distance = [](const lamp& l) { return (l.x * l.x + l.y * l.y) + l.z * l.z; };
        std::stable_sort(lamps.begin(), lamps.end(),
                         [&](const lamp& p, const lamp& q) { return distance(p) < distance(q); });
        lamps.resize(max_lamps);
    }
    return lamps;
}

// Rounds to nearest in integers: 100 becomes (12800 + 127) / 255 = 50 and 255 becomes 128. The top
// byte passes through.
uint32_t darken(uint32_t colour)
{
    uint32_t out = colour & 0xFF000000;
    for (int shift : {16, 8, 0})
        out |= ((channel(colour, shift) * 128 + 127) / 255) << shift;
    return out;
}

uint32_t add_glow(uint32_t colour, float t)
{
    t = std::clamp(t, 0.0f, 1.0f);
    // clamp lets NaN through, and converting NaN to an integer is undefined, so it is replaced
    // first.
    if (std::isnan(t))
        t = 0.0f;
    static constexpr struct {
        int shift;
        float warmth;
    } warm[3] = {{16, 100.0f}, {8, 82.0f}, {0, 8.0f}};
    uint32_t out = colour & 0xFF000000;
    for (const auto& w : warm) {
        // For t = 0.5 the additions are 50, 41 and 4; a channel at 230 that gains 50 stops at 255
        // instead of carrying into its neighbour.
        const uint32_t add = uint32_t(int(w.warmth * t + 0.5f));
        out |= std::min<uint32_t>(channel(colour, w.shift) + add, 255) << w.shift;
    }
    return out;
}

// w must lie in 0 to 255, as 255 - w would wrap otherwise. With w = 64, channels 200 and 40 give
// (38200 + 2560 + 127) / 255 = 160.
uint32_t mix(uint32_t colour, uint32_t reflected, uint32_t w)
{
    uint32_t out = colour & 0xFF000000;
    for (int shift : {16, 8, 0})
        out |= ((channel(colour, shift) * (255 - w) + channel(reflected, shift) * w + 127) / 255) << shift;
    return out;
}

receiver_shading::receiver_shading(const bvh& scene, const receiver& surface, std::span<const lamp> lamps, int mode,
                                   int32_t picture_width, bool half_shadows, bool half_reflections)
    : m_scene(scene), m_surface(surface), m_lamps(lamps), m_mode(mode)
{
    // Rounded up so that an odd width still has a slot for its last column: width 5 gives 3 slots.
    // A cache left empty means a query for every pixel.
    const std::size_t entries = std::size_t(std::max(picture_width, 0) + 1) / 2;
    if (half_reflections && (mode & 6))
        m_reflection_cache.resize(entries);
    if (half_shadows && (mode & mode_shadows))
        m_shadow_cache.resize(entries);
    if (half_shadows && !lamps.empty())
        m_glow_cache.resize(entries);
}

namespace {

// The cached result for the block holding (x, y), or a fresh one.
template <typename Cache, typename Query>
auto cached(Cache& cache, int32_t x, int32_t y, Query query)
{
    // Pixels (7, 10) and (6, 11) both map to slot 3 with key 5, so the second reuses the first
    // one's value. The pixel asked first in a block decides for all four.
    const std::size_t slot = std::size_t(x >> 1);
    if (cache.empty() || x < 0 || slot >= cache.size())
        return query();
    auto& e = cache[slot];
    if (e.key != (y >> 1)) {
        e.key = y >> 1;
        e.value = query();
    }
    return e.value;
}

}  // namespace

// The order matters: glow is added after darkening so that lamps brighten shadowed pixels at full
// strength, and the reflection is mixed over the result of both.
uint32_t receiver_shading::shade(uint32_t colour, int32_t x, int32_t y)
{
    const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
    uint32_t g = colour;
    if (m_mode & mode_shadows) {
        const uint8_t dark =
            cached(m_shadow_cache, x, y, [&]() -> uint8_t { return m_surface.in_shadow(m_scene, cx, cy) ? 1 : 0; });
        if (dark)
            g = darken(colour);
    }
    if (!m_lamps.empty()) {
        const float t = cached(m_glow_cache, x, y, [&] { return m_surface.glow(m_scene, cx, cy, m_lamps); });
        g = add_glow(g, t);
    }
    if (m_mode & 6) {
        const hit h = cached(m_reflection_cache, x, y, [&] { return m_surface.reflection(m_scene, cx, cy); });
        // The reflected share is 96 / 255, about 38 percent, or 64 / 255, about 25 percent; a miss
        // leaves the colour alone.
        if (h.hit)
            g = mix(g, h.colour, (m_mode & mode_strong_reflection) ? 96 : 64);
    }
    return g;
}

}  // namespace corvin_raytrace
