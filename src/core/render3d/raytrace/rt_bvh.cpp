/*
 * Filters a triangle list down to the usable ones and arranges them in a binary tree of bounding
 * boxes that can be rebuilt, refitted in place or exported flat. build fills per-triangle arrays
 * that share one kept index, and build_node then permutes m_order so that a node's triangles form
 * one contiguous range. refit moves the boxes to new positions while the tree keeps its shape, and
 * reports whether the result is still good enough; update falls back to build when it is not. The
 * cost recorded at the end of build is the yardstick for that decision.
 */
#include "core/render3d/raytrace/raytrace.h"
#include "core/render3d/raytrace/rt_math.h"
#include "core/workers/row_pool.h"

#include <algorithm>
#include <bit>
#include <cmath>

// Building the hierarchy. The node array is a complete binary heap sized for
// leaves of at most eight triangles: with P the least power of two that
// reaches ceil(k / 8), halving any range log2(P) times leaves at most eight
// in it, so 2P - 1 slots always suffice and a node's children never need
// an index of their own. Slots the median splits do not reach stay zero.

namespace corvin_raytrace {

namespace {

// Compared with the squared length of the edge cross product, which is twice the area squared, so
// 1e-12 corresponds to an area of about 5e-7.
constexpr float min_area_squared = 1e-12f;
// Levels built as parallel tasks, one task per node, before each remaining
// task builds its whole subtree: 8 subtrees keep the pool busy.
constexpr int parallel_levels = 3;

// A node slot and the range of m_order it covers. Tasks of one level have disjoint slots and
// ranges, so they can run at once without locks.
struct task {
    uint32_t at, first, count;
};

// f(i) for i in [0, n) over the pool in up to (workers + 1) chunks.
template <typename F>
void parallel_for(row_pool* workers, int n, F f)
{
    auto chunk = [&](int first, int end) {
        for (int i = first; i < end; ++i)
            f(i);
    };
    if (!workers) {
        chunk(0, n);
        return;
    }
    workers->run(n, chunk, 1, true);
}

// Each corner is divided before the sum so that three large coordinates do not overflow on the way
// to a mean that fits.
std::array<float, 3> centroid_of(const triangle& t)
{
    std::array<float, 3> c;
    for (std::size_t a = 0; a < 3; ++a)
        c[a] = (t.p0[a] / 3.0f + t.p1[a] / 3.0f) + t.p2[a] / 3.0f;
    return c;
}

std::array<float, 6> box_of(const triangle& t)
{
    std::array<float, 6> b;
    for (std::size_t a = 0; a < 3; ++a) {
        b[a] = std::min(std::min(t.p0[a], t.p1[a]), t.p2[a]);
        b[a + 3] = std::max(std::max(t.p0[a], t.p1[a]), t.p2[a]);
    }
    return b;
}

// The box is inverted, so the first grow replaces both ends whatever the coordinates are.
void empty_box(node& n)
{
    n.box_min = {far_away, far_away, far_away};
    n.box_max = {-far_away, -far_away, -far_away};
}

void grow(node& n, const float* min, const float* max)
{
    for (std::size_t a = 0; a < 3; ++a) {
        n.box_min[a] = std::min(n.box_min[a], min[a]);
        n.box_max[a] = std::max(n.box_max[a], max[a]);
    }
}

// Half the surface area; the missing factor of two cancels out because cost divides one such area
// by another.
double area_of(const node& n)
{
    const double dx = double(n.box_max[0]) - double(n.box_min[0]);
    const double dy = double(n.box_max[1]) - double(n.box_min[1]);
    const double dz = double(n.box_max[2]) - double(n.box_min[2]);
    return dx * dy + dy * dz + dz * dx;
}

}  // namespace

// build and refit both apply this test, and refit depends on it: a triangle that becomes
// degenerate or recovers changes the kept set and forces a rebuild.
bool triangle::usable() const
{
    for (const std::array<float, 3>* p : {&p0, &p1, &p2})
        for (float v : *p)
            if (!std::isfinite(v))
                return false;
    const glm::vec3 a = vec(p0);
    const glm::vec3 n = cross3(vec(p1) - a, vec(p2) - a);
    const float area = dot3(n, n);
    if (!std::isfinite(area) || !(area > min_area_squared))
        return false;
    const std::array<float, 3> c = centroid_of(*this);
    return std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]);
}

row_pool* bvh::shared_workers() { return &row_pool::shared(); }

bvh::bvh(std::span<const triangle> triangles, row_pool* workers) { build(triangles, workers); }

void bvh::build(std::span<const triangle> triangles, row_pool* workers)
{
    m_span_size = triangles.size();
    m_kept.clear();
    m_centroids.clear();
    m_boxes.clear();
    m_input_index.clear();
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        const triangle& t = triangles[i];
        if (!t.usable())
            continue;
        m_kept.push_back(t);
        m_centroids.push_back(centroid_of(t));
        m_boxes.push_back(box_of(t));
        m_input_index.push_back(uint32_t(i));
    }
    const uint32_t k = uint32_t(m_kept.size());
    // m_order starts as the identity and stays a permutation of the kept indices; the splits
    // reorder it while the per-triangle arrays stay put.
    m_order.resize(k);
    for (uint32_t i = 0; i < k; ++i)
        m_order[i] = i;

    // With 20 kept triangles there are 3 leaves, rounded up to 4, so 7 slots; the ranges halve
    // from 20 to 10 to 5.
    std::size_t slots = 1;
    if (k > leaf_size) {
        const uint32_t leaves = (k + leaf_size - 1) / leaf_size;
        slots = 2 * std::size_t(std::bit_ceil(leaves)) - 1;
    }
    // Every slot is zeroed, also on a rebuild, because cost, refit and the walk take a zero count
    // with a zero left to mean an unused slot.
    m_nodes.assign(slots, node{});

    // Both branches call build_node with the same slot and range for each node, so the choice
    // affects speed and not the tree.
    if (k <= serial_build_limit) {
        build_subtree(0, 0, k);
    } else {
        std::vector<task> tasks{{0, 0, k}};
        // Bytes rather than vector<bool>, whose packed bits would make parallel writes to
        // neighbouring entries a data race.
        std::vector<uint8_t> split;
        for (int level = 0; level < parallel_levels; ++level) {
            split.assign(tasks.size(), 0);
            parallel_for(workers, int(tasks.size()), [&](int i) {
                const task& t = tasks[std::size_t(i)];
                split[std::size_t(i)] = build_node(t.at, t.first, t.count) ? 1 : 0;
            });
            std::vector<task> next;
            // The children are queued after the whole level has finished, since a parent's split
            // must have reordered its range before either half is read. Nodes that became leaves
            // drop out here.
            for (std::size_t i = 0; i < tasks.size(); ++i) {
                if (!split[i])
                    continue;
                const task& t = tasks[i];
                const uint32_t half = t.count / 2;
                next.push_back({2 * t.at + 1, t.first, half});
                next.push_back({2 * t.at + 2, t.first + half, t.count - half});
            }
            tasks.swap(next);
        }
        parallel_for(workers, int(tasks.size()), [&](int i) {
            const task& t = tasks[std::size_t(i)];
            build_subtree(t.at, t.first, t.count);
        });
    }
    m_build_cost = cost();
}

void bvh::build_subtree(uint32_t at, uint32_t f, uint32_t c)
{
    if (!build_node(at, f, c))
        return;
    const uint32_t half = c / 2;
    build_subtree(2 * at + 1, f, half);
    build_subtree(2 * at + 2, f + half, c - half);
}

// Boxes the range and either makes it a leaf, returning false, or partitions it and returns true;
// the caller then has to build both children.
bool bvh::build_node(uint32_t at, uint32_t f, uint32_t c)
{
    node& n = m_nodes[at];
    empty_box(n);
    std::array<float, 3> lo{far_away, far_away, far_away}, hi{-far_away, -far_away, -far_away};
    for (uint32_t i = f; i < f + c; ++i) {
        const uint32_t t = m_order[i];
        const std::array<float, 6>& b = m_boxes[t];
        grow(n, &b[0], &b[3]);
        for (std::size_t a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], m_centroids[t][a]);
            hi[a] = std::max(hi[a], m_centroids[t][a]);
        }
    }
    if (c <= leaf_size) {
        n.first = f;
        n.count = c;
        return false;
    }
    // The split axis is the one along which the centroids spread widest. Box sizes are not used,
    // as one huge triangle would distort them.
    const float ex = hi[0] - lo[0], ey = hi[1] - lo[1], ez = hi[2] - lo[2];
    const std::size_t axis = (ex > ey && ex > ez) ? 0 : (ey > ez ? 1 : 2);
    const uint32_t half = c / 2;
    // The median by (centroid on the axis, kept index): a total order, so
    // each half holds the same triangles whatever the selection does.
    auto before = [&](uint32_t a, uint32_t b) {
        const float ca = m_centroids[a][axis], cb = m_centroids[b][axis];
        return ca < cb || (ca == cb && a < b);
    };
    uint32_t* range = m_order.data() + f;
    std::nth_element(range, range + half, range + c, before);
    n.first = 0;
    n.count = 0;
    n.left = 2 * at + 1;
    n.right = 2 * at + 2;
    return true;
}

void bvh::union_of_triangles(node& n) const
{
    empty_box(n);
    for (uint32_t i = n.first; i < n.first + n.count; ++i) {
        const std::array<float, 6>& b = m_boxes[m_order[i]];
        grow(n, &b[0], &b[3]);
    }
}

// Estimates the work of a ray that enters the root: each node's area relative to the root, times
// its triangle count for a leaf. A root of area 10 over two leaves of area 6 holding 4 and 5
// triangles costs (10 + 24 + 30) / 10 = 6.4.
double bvh::cost() const
{
    if (m_nodes.empty())
        return 0.0;
    const double root = area_of(m_nodes[0]);
    if (!(root > 0.0))
        return 0.0;
    double sum = 0.0;
    for (const node& n : m_nodes) {
        // A zero left can mark an unused slot because slot 0 is the root and no node's child.
        if (n.count)
            sum += area_of(n) * double(n.count);
        else if (n.left)
            sum += area_of(n);
    }
    return sum / root;
}

// A false result from the checks on the kept set leaves the tree untouched; a false result from
// the final cost test comes after the boxes have already moved.
bool bvh::refit(std::span<const triangle> triangles)
{
    if (triangles.size() != m_span_size || m_nodes.empty())
        return false;
    std::size_t next = 0;
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        if (!triangles[i].usable())
            continue;
        // The usable triangles must sit at the same input positions as at build time, since the
        // copy below goes through m_input_index.
        if (next >= m_kept.size() || m_input_index[next] != i)
            return false;
        ++next;
    }
    if (next != m_kept.size())
        return false;
    // The whole record comes across, not just the corners: colours, flags
    // and lamps change from frame to frame while the shape of the scene
    // holds. The centroids stay those the tree was split by.
    for (std::size_t k = 0; k < m_kept.size(); ++k) {
        m_kept[k] = triangles[m_input_index[k]];
        m_boxes[k] = box_of(m_kept[k]);
    }
    // Children have higher indices than their parent, so walking backwards finishes both child
    // boxes before the parent merges them.
    for (std::size_t at = m_nodes.size(); at-- > 0;) {
        node& n = m_nodes[at];
        if (n.count) {
            union_of_triangles(n);
        } else if (n.left) {
            const node& l = m_nodes[n.left];
            const node& r = m_nodes[n.right];
            empty_box(n);
            grow(n, l.box_min.data(), l.box_max.data());
            grow(n, r.box_min.data(), r.box_max.data());
        }
    }
    return cost() <= 2.0 * m_build_cost;
}

bool bvh::update(std::span<const triangle> triangles, row_pool* workers)
{
    if (refit(triangles))
        return true;
    build(triangles, workers);
    return false;
}

// Appends to both vectors. Triangles go out in m_order, so a leaf's first and count index them
// directly, but node indices stay relative to where this hierarchy starts in each vector.
void bvh::export_gpu(std::vector<node>& nodes_out, std::vector<gpu_triangle>& triangles_out) const
{
    nodes_out.insert(nodes_out.end(), m_nodes.begin(), m_nodes.end());
    triangles_out.reserve(triangles_out.size() + m_order.size());
    for (uint32_t k : m_order) {
        const triangle& t = m_kept[k];
        // The low 24 bits carry the colour, bit 24 one_sided and bit 25 no_shadow.
        triangles_out.push_back({t.p0, t.p1, t.p2, t.id,
                                 (t.colour & 0xFFFFFF) | (t.one_sided ? 1u : 0u) << 24 | (t.no_shadow ? 1u : 0u) << 25});
    }
}

}  // namespace corvin_raytrace
