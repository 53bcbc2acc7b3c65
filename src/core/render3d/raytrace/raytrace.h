#pragma once

// The ray tracer's scene: the triangles of one batch in view space (eye at
// the origin, looking along +z), their bounding-volume hierarchy in heap
// layout, the shadow and nearest-hit queries over it, the lamps of a batch,
// the colour operations of the traced shading, and the flat records that
// carry all of it to a GPU unchanged. Single precision throughout, in a
// fixed order of operations (see rt_math.h): a GPU kernel that repeats the
// arithmetic must land on the same bits.

#include "core/render3d/geometry.h"

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class row_pool;

namespace corvin_raytrace {

// The largest finite float: "no limit" for a ray and the empty box's bound.
inline constexpr float far_away = 3.4028235e38f;

// A ray's direction with what the box test needs of it.
struct ray {
    glm::vec3 d{0.0f};
    glm::vec3 inverse{0.0f};     // 1 / component, 0 for a parallel component
    std::array<uint8_t, 3> parallel{};  // |component| < 1e-8
    uint8_t valid = 0;           // finite, |d|^2 >= 1e-12

    static ray from(const glm::vec3& d);
};

// One node of the hierarchy, uploaded to the GPU as it is. Node n's children
// are 2n + 1 and 2n + 2; a leaf has a non-zero count; unused slots are zero.
struct node {
    std::array<float, 3> box_min{};
    std::array<float, 3> box_max{};
    uint32_t first = 0;  // into the triangle order
    uint32_t count = 0;  // non-zero: a leaf of that many triangles
    uint32_t left = 0;
    uint32_t right = 0;
};
static_assert(sizeof(node) == 40);

// The answer of closest_hit.
struct hit {
    float distance = 0.0f;  // along the direction as given
    int32_t id = 0;
    uint32_t colour = 0;
    uint8_t hit = 0;
};
static_assert(sizeof(hit) == 16);

// One lamp of a batch: where it shines from, the quad it belongs to (a
// triangle id, which never lights itself) and its intensity.
struct lamp {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    int32_t owner = 0;
    float intensity = 0.0f;
};
static_assert(sizeof(lamp) == 20);

inline constexpr std::size_t max_lamps = 64;
inline constexpr float lamp_range = 16.0f;

// GPU records, little-endian, at the offsets the kernels read.
struct gpu_triangle {
    std::array<float, 3> p0, p1, p2;
    int32_t id;
    uint32_t bits;  // colour AND 0xFFFFFF, one_sided << 24, no_shadow << 25
};
static_assert(sizeof(gpu_triangle) == 44);

struct gpu_receiver_triangle {
    std::array<float, 3> p0, p1, p2;
    std::array<float, 2> s0, e1, e2;
    std::array<float, 3> n;
    float inverse_area;  // 0: not traced
};
static_assert(sizeof(gpu_receiver_triangle) == 76);

struct gpu_receiver {
    std::array<gpu_receiver_triangle, 2> triangles;
    int32_t id;
    int32_t batch;
    int32_t mode;  // bit 0 shadows; 2 strong, 4 weak reflection
    std::array<float, 3> mirror;
};
static_assert(sizeof(gpu_receiver) == 176);

struct gpu_batch_rt {
    std::array<float, 3> light;
    int32_t first_node;      // in the frame's node array
    int32_t first_triangle;  // in the frame's GPU triangles
    int32_t node_count;      // 0: no hierarchy for this batch
    int32_t lamp_count;      // at most 64
    std::array<lamp, max_lamps> lamps;
};
static_assert(sizeof(gpu_batch_rt) == 1308);

// The hierarchy over the usable triangles of a span. Leaves hold at most
// eight triangles; nodes split at the median centroid along their widest
// centroid axis. Larger scenes build their upper levels as parallel tasks on
// a worker pool; every task owns its node slots and its range of the order,
// so the result is the serial build's.
class bvh {
public:
    static constexpr uint32_t leaf_size = 8;
    static constexpr std::size_t serial_build_limit = 8191;  // more usable triangles build in parallel
    static constexpr int stack_size = 64;

    bvh() = default;
    // `workers`: the pool a large build spreads over; null builds on the
    // calling thread alone.
    explicit bvh(std::span<const triangle> triangles, row_pool* workers = shared_workers());

    // Refits when it can, else builds anew in place; true when refitted.
    bool update(std::span<const triangle> triangles, row_pool* workers = shared_workers());
    // Takes the span's new corners into the same tree. Refused when the span
    // differs in size or in which triangles are usable, or when the tree
    // would cost more than twice what it cost when built.
    bool refit(std::span<const triangle> triangles);
    // Surface-area cost of the tree, relative to the root's area.
    double cost() const;

    // True at the first triangle that casts shadows, is not `skip_id` and
    // lies within (1e-4, limit) along the ray.
    bool occluded(const glm::vec3& origin, const ray& r, int32_t skip_id, float limit) const;
    // The nearest triangle other than `skip_id` along `direction`.
    hit closest_hit(const glm::vec3& origin, const glm::vec3& direction, int32_t skip_id) const;
    // `occluded` with the ray set up from a direction.
    bool occluded_along(const glm::vec3& origin, const glm::vec3& direction, int32_t skip_id, float limit) const;

    // Appends the nodes unchanged and the kept triangles in the tree's order,
    // so that a leaf's first and count index the appended triangles.
    void export_gpu(std::vector<node>& nodes_out, std::vector<gpu_triangle>& triangles_out) const;

    static row_pool* shared_workers();

    std::size_t span_size() const { return m_span_size; }
    double build_cost() const { return m_build_cost; }
    const std::vector<triangle>& kept() const { return m_kept; }
    const std::vector<uint32_t>& input_index() const { return m_input_index; }
    const std::vector<uint32_t>& order() const { return m_order; }
    const std::vector<node>& nodes() const { return m_nodes; }

private:
    void build(std::span<const triangle> triangles, row_pool* workers);
    // Box of order[f, f + c); a leaf below nine triangles, else the median
    // split into its two children. True when it split.
    bool build_node(uint32_t at, uint32_t f, uint32_t c);
    void build_subtree(uint32_t at, uint32_t f, uint32_t c);
    void union_of_triangles(node& n) const;

    uint64_t m_span_size = 0;
    double m_build_cost = 0.0;
    std::vector<triangle> m_kept;
    std::vector<std::array<float, 3>> m_centroids;
    std::vector<std::array<float, 6>> m_boxes;  // min x, y, z, max x, y, z
    std::vector<uint32_t> m_input_index;
    std::vector<uint32_t> m_order;
    std::vector<node> m_nodes;
};

// The slab test over [0, limit]: hit when the box's far end lies beyond 1e-4.
bool ray_hits_box(const glm::vec3& origin, const ray& r, const node& box, float limit);
// Moller-Trumbore: the distance t along `d` when the triangle is hit at
// t > 1e-4.
bool intersect(const glm::vec3& origin, const glm::vec3& d, const triangle& tri, float& t);

// One screen triangle of a receiving quad: its view corners, where they lie
// on the picture, and its normal turned toward the eye. An inverse area of 0
// marks a triangle the queries skip (degenerate on screen or in view space,
// or reaching behind the eye).
struct receiver_triangle {
    glm::vec3 p0{0.0f}, p1{0.0f}, p2{0.0f};
    glm::vec2 s0{0.0f}, s1{0.0f}, s2{0.0f};
    glm::vec2 e1{0.0f}, e2{0.0f};
    glm::vec3 n{0.0f};
    float inverse_area = 0.0f;
    uint8_t lit = 0;  // n . L > 1e-4
};

// Where a screen position lands on a receiver, in view space.
struct surface_point {
    glm::vec3 at{0.0f};
    glm::vec3 n{0.0f};
};

// A quad that receives traced shadows, reflections or glow: its two
// triangles (0, 1, 2) and (0, 2, 3) map picture positions back into view
// space, perspective-correct, so that every pixel traces from the point of
// the surface it shows.
class receiver {
public:
    receiver(const std::array<glm::vec3, 4>& view, const std::array<glm::vec2, 4>& screen, const glm::vec3& light,
             int32_t id, const std::array<float, 3>& mirror);

    // The first triangle holding the picture position (a margin of 0.01 in
    // its screen weights); with `lit_only` unlit triangles are passed over.
    bool locate(float x, float y, bool lit_only, surface_point& out) const;
    bool in_shadow(const bvh& scene, float x, float y) const;
    hit reflection(const bvh& scene, float x, float y) const;
    // Warm light the lamps in range throw on the position.
    float glow(const bvh& scene, float x, float y, std::span<const lamp> lamps) const;

    // The GPU's record; a triangle's inverse area goes across only when the
    // kernels can use it (lit, reflecting, or lamps in the batch).
    void export_gpu(gpu_receiver& out, int32_t batch, int32_t mode, bool lamps_present) const;

    const std::array<receiver_triangle, 2>& triangles() const { return m_triangles; }
    const glm::vec3& mirror() const { return m_mirror; }
    int32_t id() const { return m_id; }

private:
    std::array<receiver_triangle, 2> m_triangles;
    glm::vec3 m_mirror{0.0f};  // unit, or zero: reflect about the surface
    ray m_light;
    int32_t m_id = -1;
};

// Per-pixel shading of one receiving quad as one drawing thread sees it:
// shadow darkening, lamp glow and reflection on the span colour. With the
// half-resolution switches each result is kept per 2 x 2 block of the
// picture (entry x / 2, keyed by y / 2), so a block is traced once, at the
// first of its pixels the quad draws.
class receiver_shading {
public:
    static constexpr int mode_shadows = 1;
    static constexpr int mode_strong_reflection = 2;
    static constexpr int mode_weak_reflection = 4;

    receiver_shading(const bvh& scene, const receiver& surface, std::span<const lamp> lamps, int mode,
                     int32_t picture_width, bool half_shadows, bool half_reflections);

    uint32_t shade(uint32_t colour, int32_t x, int32_t y);

private:
    template <typename T>
    struct entry {
        int32_t key = -1;
        T value{};
    };

    const bvh& m_scene;
    const receiver& m_surface;
    std::span<const lamp> m_lamps;
    int m_mode;
    std::vector<entry<uint8_t>> m_shadow_cache;
    std::vector<entry<float>> m_glow_cache;
    std::vector<entry<hit>> m_reflection_cache;
};

// The lamps among a batch's triangle pairs: single lamp quads first, then one
// lamp per lamp group in the order the groups appear; beyond 64 only the 64
// nearest the eye, nearest first.
std::vector<lamp> collect_lamps(std::span<const triangle> triangles);

// An environment switch of the ray tracer: on only for exactly "1".
bool switch_on(const char* value);

// Colour operations on 0x00RRGGBB; the first argument's top byte is kept.
uint32_t darken(uint32_t colour);
uint32_t add_glow(uint32_t colour, float t);
uint32_t mix(uint32_t colour, uint32_t reflected, uint32_t w);

}  // namespace corvin_raytrace
