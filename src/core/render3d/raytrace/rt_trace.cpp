/*
 * Answers whether anything blocks a ray and what it meets first, by walking the box tree and
 * testing the triangles of the leaves it reaches. Both queries share one walk and differ in the
 * callbacks they pass: occluded keeps a fixed limit and stops at the first blocker, while
 * closest_hit goes on and shrinks the limit with every nearer hit. Distances are multiples of the
 * direction's length, so they are true lengths only for unit directions.
 */
#include "core/render3d/raytrace/raytrace.h"
#include "core/render3d/raytrace/rt_math.h"

#include <algorithm>
#include <cmath>

// Walking the hierarchy: the slab test for boxes, Moller-Trumbore for
// triangles, and the two queries. Traversal is depth first with a fixed
// stack of 64 entries; the heap layout puts a node's children at 2n + 1 and
// 2n + 2, and a full stack skips a node's children rather than overflowing
// (a tree of leaves of eight never gets that deep below four billion
// triangles).

namespace corvin_raytrace {

namespace {

constexpr float parallel_limit = 1e-8f;
constexpr float min_direction_squared = 1e-12f;
constexpr float min_distance = 1e-4f;
constexpr float min_determinant = 1e-8f;
constexpr uint32_t back_face_colour = 0x202020;

}  // namespace

// Prepares the per-axis reciprocals once so that the box tests need no division. An invalid ray is
// still returned, and the queries answer it with no hit.
ray ray::from(const glm::vec3& d)
{
    ray r;
    r.d = d;
    for (int a = 0; a < 3; ++a) {
        const float c = d[a];
        // Near-zero components are flagged instead of inverted, because an infinite reciprocal
        // times a zero distance would give NaN in the slab test.
        r.parallel[std::size_t(a)] = std::fabs(c) < parallel_limit ? 1 : 0;
        r.inverse[a] = r.parallel[std::size_t(a)] ? 0.0f : 1.0f / c;
    }
    r.valid = finite3(d) && dot3(d, d) >= min_direction_squared ? 1 : 0;
    return r;
}

namespace {

// The two tests, inlined into the walk: they are most of a query's time.
[[gnu::always_inline]] inline bool box_hit(const glm::vec3& origin, const ray& r, const node& box, float limit)
{
    // Starting near at 0 accepts an origin inside the box and rejects boxes behind it. From x = 0
    // with direction 2, a box from 4 to 6 spans 2 to 3, so a limit of 1.5 misses it.
    float near = 0.0f, far = limit;
    for (int a = 0; a < 3; ++a) {
        const std::size_t k = std::size_t(a);
        // A ray parallel to this pair of planes is between them for its whole length or not at
        // all, so the origin alone decides.
        if (r.parallel[k]) {
            if (origin[a] < box.box_min[k] || origin[a] > box.box_max[k])
                return false;
            continue;
        }
        const float t1 = (box.box_min[k] - origin[a]) * r.inverse[a];
        const float t2 = (box.box_max[k] - origin[a]) * r.inverse[a];
        near = std::max(near, std::min(t1, t2));
        far = std::min(far, std::max(t1, t2));
        // Equality passes, since the box of a flat, axis-aligned quad has no thickness and gives
        // the same value for both.
        if (near > far)
            return false;
    }
    // A box that ends before min_distance cannot hold an acceptable hit, as triangle_hit rejects
    // those too.
    return far > min_distance;
}

// Both faces count, as the determinant may have either sign. t is written only on a hit.
[[gnu::always_inline]] inline bool triangle_hit(const glm::vec3& origin, const glm::vec3& d, const triangle& tri,
                                                float& t)
{
    const glm::vec3 p0 = vec(tri.p0);
    const glm::vec3 e1 = vec(tri.p1) - p0;
    const glm::vec3 e2 = vec(tri.p2) - p0;
    const glm::vec3 p = cross3(d, e2);
    const float det = dot3(e1, p);
    // A tiny determinant means the ray runs almost within the triangle's plane, or the triangle is
    // tiny, and the divisions below would be unreliable.
    if (!std::isfinite(det) || std::fabs(det) < min_determinant)
        return false;
    const glm::vec3 s = origin - p0;
    const float u = dot3(s, p) / det;
    // The bounds are inclusive so that a ray through an edge shared by two triangles is not turned
    // away by both. The negated form also rejects NaN.
    if (!(u >= 0.0f && u <= 1.0f))
        return false;
    const glm::vec3 q = cross3(s, e1);
    const float v = dot3(d, q) / det;
    if (!(v >= 0.0f && u + v <= 1.0f))
        return false;
    const float hit = dot3(e2, q) / det;
    if (!(hit > min_distance) || !std::isfinite(hit))
        return false;
    t = hit;
    return true;
}

// Calls `leaf(triangle)` for the triangles of every leaf whose box the ray
// hits within the limit `limit()` gives at that moment; `leaf` returns true
// to end the walk.
template <typename Limit, typename Leaf>
void walk(const std::vector<node>& nodes, const std::vector<uint32_t>& order, const std::vector<triangle>& kept,
          const glm::vec3& origin, const ray& r, Limit limit, Leaf leaf)
{
    // An inner node pushes one child and continues with the other, so the depth grows by at most
    // one per tree level.
    uint32_t stack[bvh::stack_size];
    int depth = 0;
    uint32_t at = 0;
    for (;;) {
        const node& n = nodes[at];
        bool descended = false;
        // The limit is read anew for each node, and a stacked child is tested when it is popped,
        // so hits found in between can rule out its whole subtree.
        if (box_hit(origin, r, n, limit())) {
            if (n.count) {
                for (uint32_t i = n.first; i < n.first + n.count; ++i)
                    if (leaf(kept[order[i]]))
                        return;
            } else if (n.left) {
                if (depth < bvh::stack_size) {
                    stack[depth++] = n.left;
                    at = n.right;
                    descended = true;
                }
            }
        }
        if (descended)
            continue;
        if (depth == 0)
            return;
        at = stack[--depth];
    }
}

}  // namespace

bool ray_hits_box(const glm::vec3& origin, const ray& r, const node& box, float limit)
{
    return box_hit(origin, r, box, limit);
}

bool intersect(const glm::vec3& origin, const glm::vec3& d, const triangle& tri, float& t)
{
    return triangle_hit(origin, d, tri, t);
}

// Any blocker will do, so the result says nothing about which is nearest. Triangles marked
// no_shadow or carrying skip_id are passed over, and a hit exactly at the limit does not count.
bool bvh::occluded(const glm::vec3& origin, const ray& r, int32_t skip_id, float limit) const
{
    if (m_nodes.empty() || m_kept.empty() || !r.valid || !finite3(origin) || !(limit > 0.0f))
        return false;
    bool blocked = false;
    walk(m_nodes, m_order, m_kept, origin, r, [limit] { return limit; },
         [&](const triangle& t) {
             float at;
             if (t.no_shadow || t.id == skip_id || !triangle_hit(origin, r.d, t, at) || !(at < limit))
                 return false;
             blocked = true;
             return true;
         });
    return blocked;
}

// no_shadow is not consulted here, so triangles that cast no shadow still show up in reflections.
hit bvh::closest_hit(const glm::vec3& origin, const glm::vec3& direction, int32_t skip_id) const
{
    hit best;
    const ray r = ray::from(direction);
    if (m_nodes.empty() || m_kept.empty() || !r.valid || !finite3(origin))
        return best;
    float nearest = far_away;
    const triangle* found = nullptr;
    walk(m_nodes, m_order, m_kept, origin, r, [&nearest] { return nearest; },
         [&](const triangle& t) {
             float at;
             // The strict comparison lets the triangle visited first win when two are equally far.
             if (t.id != skip_id && triangle_hit(origin, direction, t, at) && at < nearest) {
                 nearest = at;
                 found = &t;
             }
             // Returning false keeps the walk going, since a nearer triangle may be in a box not
             // yet visited.
             return false;
         });
    if (!found)
        return best;
    best.distance = nearest;
    best.id = found->id;
    best.hit = 1;
    best.colour = found->colour;
    if (found->one_sided) {
        const glm::vec3 p0 = vec(found->p0);
        const glm::vec3 n = cross3(vec(found->p1) - p0, vec(found->p2) - p0);
        // The normal pointing along the ray means a one-sided triangle was met from behind; it
        // still counts as a hit but shows a fixed dark colour.
        if (dot3(n, direction) > 0.0f)
            best.colour = back_face_colour;
    }
    return best;
}

// Prepares the ray on each call; for many queries along one direction, preparing it once and
// calling occluded saves that work, as receiver does with its light.
bool bvh::occluded_along(const glm::vec3& origin, const glm::vec3& direction, int32_t skip_id, float limit) const
{
    return occluded(origin, ray::from(direction), skip_id, limit);
}

}  // namespace corvin_raytrace
