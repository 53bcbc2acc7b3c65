#include "core/render3d/seams.h"

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

// The open edges of an object: the borders of its nearly level polygons
// that no other polygon of the object shares or lies along. Only these can
// open into a gap against a neighbouring object when the two are drawn with
// separately blended poses. Found once per object; the cost is quadratic in
// its polygons.

namespace render3d {

namespace {

constexpr std::size_t vertex_words = 6;  // the first two vertices
constexpr std::size_t record_words = 10;
constexpr uint32_t type_bits = 0x3;
constexpr uint32_t type_triangle = 2;
constexpr int link_shift = 8;
// A polygon is nearly level when its normal is this close to vertical.
constexpr float level_cosine = 0.95f;

struct face {
    std::array<glm::vec3, 4> c;  // P1, P0, A, B
    glm::vec3 normal;
    int32_t number;
};

glm::vec3 word_vec(const uint32_t* w)
{
    return {std::bit_cast<float>(w[0]), std::bit_cast<float>(w[1]), std::bit_cast<float>(w[2])};
}

std::array<float, 3> arr(const glm::vec3& v) { return {v.x, v.y, v.z}; }

bool near(const glm::vec3& p, const glm::vec3& q)
{
    const glm::vec3 d = p - q;
    return glm::dot(d, d) <= seam_tolerance * seam_tolerance;
}

// The polygons as the object decoder draws them: each record with a link
// draws the kept points P1, P0 and its new A and B.
std::vector<face> object_faces(const uint32_t* data, std::size_t first, std::size_t length, uint32_t polygon_limit)
{
    std::vector<face> faces;
    if (first > length || length - first < vertex_words)
        return faces;
    glm::vec3 p0 = word_vec(data + first);
    glm::vec3 p1 = word_vec(data + first + 3);
    std::size_t x = first + vertex_words;
    for (uint64_t i = 0; polygon_limit == 0 || i < polygon_limit; ++i) {
        if (x >= length || length - x < record_words)
            break;
        const uint32_t header = data[x];
        if ((header & type_bits) == 0)
            break;
        const glm::vec3 a = word_vec(data + x + 4);
        const glm::vec3 b = (header & type_bits) == type_triangle ? a : word_vec(data + x + 7);
        const uint32_t link = (header >> link_shift) & 3;
        if (link != 0)
            faces.push_back({{p1, p0, a, b}, word_vec(data + x + 1), int32_t(i)});
        switch (link) {
        case 1: p1 = a; break;
        case 3: p0 = b; break;
        default:
            p0 = a;
            p1 = b;
            break;
        }
        x += record_words;
    }
    return faces;
}

bool level(const glm::vec3& n)
{
    const float length = glm::length(n);
    return length > 0.0f && std::fabs(n.y) >= level_cosine * length;
}

// Some other face has an edge whose ends both lie near this edge's ends.
bool shared(const std::vector<face>& faces, std::size_t self, const glm::vec3& e0, const glm::vec3& e1)
{
    for (std::size_t o = 0; o < faces.size(); ++o) {
        if (o == self)
            continue;
        const std::array<glm::vec3, 4>& c = faces[o].c;
        for (int m = 0; m < 4; ++m) {
            const glm::vec3& f0 = c[std::size_t(m)];
            const glm::vec3& f1 = c[std::size_t((m + 1) & 3)];
            if ((near(e0, f0) && near(e1, f1)) || (near(e0, f1) && near(e1, f0)))
                return true;
        }
    }
    return false;
}

// The stretches of the edge from e0 (direction d, `length` long) that no
// other face lying along its vertical plane covers.
std::vector<std::pair<float, float>> uncovered(const std::vector<face>& faces, std::size_t self, const glm::vec3& e0,
                                               const glm::vec3& d, const glm::vec3& across, float length)
{
    std::vector<std::pair<float, float>> covers;
    for (std::size_t o = 0; o < faces.size(); ++o) {
        if (o == self)
            continue;
        bool in_plane = true;
        bool at_height = false;
        float lo = 0.0f, hi = 0.0f;
        for (std::size_t k = 0; k < 4; ++k) {
            const glm::vec3 v = faces[o].c[k] - e0;
            in_plane = in_plane && std::fabs(glm::dot(v, across)) <= seam_tolerance;
            at_height = at_height || std::fabs(v.y) <= seam_tolerance;
            const float t = glm::dot(v, d);
            lo = k == 0 ? t : std::min(lo, t);
            hi = k == 0 ? t : std::max(hi, t);
        }
        if (in_plane && at_height && hi > lo)
            covers.emplace_back(lo, hi);
    }
    std::sort(covers.begin(), covers.end());
    std::vector<std::pair<float, float>> open;
    float from = 0.0f;
    for (const auto& [lo, hi] : covers) {
        if (lo > from) {
            const float to = std::min(lo, length);
            if (to - from > seam_tolerance)
                open.emplace_back(from, to);
        }
        from = std::max(from, hi);
        if (from >= length)
            break;
    }
    if (length - from > seam_tolerance)
        open.emplace_back(from, length);
    return open;
}

}  // namespace

void add_seam_edge(std::vector<seam_edge>& edges, const std::array<float, 3>& a, const std::array<float, 3>& b,
                   const std::array<float, 3>& centre, const std::array<float, 3>& normal, int32_t polygon)
{
    edges.push_back({a, b, centre, normal, polygon});
}

std::vector<seam_edge> find_open_edges(const uint32_t* data, std::size_t first, std::size_t length,
                                       uint32_t polygon_limit)
{
    const std::vector<face> faces = object_faces(data, first, length, polygon_limit);
    std::vector<seam_edge> edges;
    for (std::size_t q = 0; q < faces.size(); ++q) {
        const face& f = faces[q];
        if (!level(f.normal))
            continue;
        const glm::vec3 centre = (f.c[0] + f.c[1] + f.c[2] + f.c[3]) / 4.0f;
        const glm::vec3 unit_normal = f.normal / glm::length(f.normal);
        for (std::size_t k = 0; k < 4; ++k) {
            const glm::vec3& e0 = f.c[k];
            const glm::vec3& e1 = f.c[(k + 1) & 3];
            const float length = glm::length(e1 - e0);
            if (!(length >= seam_tolerance) || shared(faces, q, e0, e1))
                continue;
            const glm::vec3 d = (e1 - e0) / length;
            // Across the edge, level: the normal of the vertical plane
            // through it. An edge standing upright has none.
            const float flat = std::sqrt(d.x * d.x + d.z * d.z);
            if (!(flat > 0.0f))
                continue;
            const glm::vec3 across(-d.z / flat, 0.0f, d.x / flat);
            for (const auto& [lo, hi] : uncovered(faces, q, e0, d, across, length))
                add_seam_edge(edges, arr(e0 + lo * d), arr(e0 + hi * d), arr(centre), arr(unit_normal), f.number);
        }
    }
    return edges;
}

}  // namespace render3d
