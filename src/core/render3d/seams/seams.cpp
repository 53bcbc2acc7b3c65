#include "core/board/corvin.h"
#include "core/render3d/seams.h"

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

// Seams of blended pictures, the board's side. While a picture between two
// logic frames is drawn, each selected ground object leaves one seam record
// per open edge; at the end of the batch, edges of different objects that
// run side by side with a step between them are paired through buckets of
// direction, offset and position along the edge, and each step is closed
// with a quad that sorts behind everything else.

using namespace render3d;

namespace {

// An object seen this much smaller than its distance leaves no seams.
constexpr float seam_distance_limit = 16000.0f;
// Directions that count as the same.
constexpr float parallel_cosine = 0.999f;
// Buckets: 0.01 radian of direction, 4 widths across, 512 widths along.
constexpr float angle_step = 0.01f;
constexpr float offset_widths = 4.0f;
constexpr float cell_widths = 512.0f;
// Below this planar x part an edge is entered under its reversed direction
// too, so that nearly upright edges meet whichever way they were flipped.
constexpr float upright_x = 0.02f;
// An edge longer than this many cells is no road border; it is left out of
// the search rather than filling the buckets.
constexpr int64_t most_cells = 4096;
// Bucket numbers stay within what the key's fields can take apart.
constexpr double bucket_limit = 1099511627776.0;  // 2^40

glm::vec3 vec(const std::array<float, 3>& a) { return {a[0], a[1], a[2]}; }

int64_t bucket(double v)
{
    return int64_t(std::clamp(std::round(v), -bucket_limit, bucket_limit));
}

int64_t cell(double v)
{
    return int64_t(std::clamp(std::floor(v), -bucket_limit, bucket_limit));
}

uint64_t seam_key(int64_t angle, int64_t offset, int64_t cell)
{
    return uint64_t(angle) << 48 | (uint64_t(offset) << 24 & 0xFFFFFF000000ull) | (uint64_t(cell) & 0xFFFFFF);
}

// Where one seam sits in the buckets.
struct seam_place {
    int64_t angle = 0, offset = 0, first_cell = 0, last_cell = -1;
};

// The plane across a seam's direction and the edge's unit direction in it,
// flipped to point right (or up when upright).
struct planar_edge {
    glm::vec3 e1, e2;
    glm::vec2 u;
};

planar_edge planar(const seam_record& s)
{
    const glm::vec3 n = vec(s.direction);
    glm::vec3 e1 = glm::cross(n, glm::vec3(0.0f, 0.0f, 1.0f));
    if (glm::length(e1) < 0.1f)
        e1 = glm::cross(n, glm::vec3(1.0f, 0.0f, 0.0f));
    e1 = glm::normalize(e1);
    const glm::vec3 e2 = glm::cross(n, e1);
    const glm::vec3 edge = vec(s.b) - vec(s.a);
    glm::vec2 u = glm::normalize(glm::vec2(glm::dot(edge, e1), glm::dot(edge, e2)));
    if (u.x < 0.0f || (u.x == 0.0f && u.y < 0.0f))
        u = -u;
    return {e1, e2, u};
}

using bucket_entry = std::pair<uint64_t, uint32_t>;

// Enters a seam under its direction `u` in the plane, its offset across it
// and every cell it spans; false (nothing entered) when it spans too many.
bool bucket_seam(const seam_record& s, uint32_t index, const planar_edge& p, const glm::vec2& u,
                 std::vector<bucket_entry>& entries, seam_place& place)
{
    const glm::vec2 pa(glm::dot(vec(s.a), p.e1), glm::dot(vec(s.a), p.e2));
    const glm::vec2 pb(glm::dot(vec(s.b), p.e1), glm::dot(vec(s.b), p.e2));
    const float across = glm::dot(pa, glm::vec2(-u.y, u.x));
    const float along_a = glm::dot(pa, u), along_b = glm::dot(pb, u);
    place.angle = bucket(double(std::atan2(u.y, u.x)) / double(angle_step));
    place.offset = bucket(double(across) / double(offset_widths * s.width));
    const double span = double(cell_widths * s.width);
    place.first_cell = cell((double(std::min(along_a, along_b)) - double(s.width)) / span);
    place.last_cell = cell((double(std::max(along_a, along_b)) + double(s.width)) / span);
    if (place.last_cell - place.first_cell >= most_cells)
        return false;
    for (int64_t c = place.first_cell; c <= place.last_cell; ++c)
        entries.emplace_back(seam_key(place.angle, place.offset, c), index);
    return true;
}

bool usable(const seam_record& s)
{
    const glm::vec3 edge = vec(s.b) - vec(s.a);
    return std::fabs(glm::dot(vec(s.direction), edge)) < s.width && s.width < glm::length(edge);
}

struct pairing {
    uint32_t k;
    float gap, lo, hi;
};

// Whether k runs beside j with a step between them; the step and the
// stretch of j's edge they share.
bool pairs_with(const seam_record& j, const seam_record& k, pairing& out)
{
    const glm::vec3 dj = vec(j.direction);
    if (j.serial == k.serial || glm::dot(vec(k.direction), dj) < parallel_cosine)
        return false;
    const glm::vec3 aj = vec(j.a);
    const glm::vec3 edge = vec(j.b) - aj;
    const float reach = glm::length(edge);
    const glm::vec3 e = edge / reach;
    const float tolerance = std::max(j.width, k.width);
    for (const glm::vec3& x : {vec(k.a), vec(k.b)}) {
        glm::vec3 v = x - aj;
        v -= glm::dot(v, dj) * dj;
        const glm::vec3 off = v - glm::dot(v, e) * e;
        if (!(glm::dot(off, off) <= tolerance * tolerance))
            return false;
    }
    const float ta = glm::dot(vec(k.a) - aj, e), tb = glm::dot(vec(k.b) - aj, e);
    const float lo = std::clamp(std::min(ta, tb), 0.0f, reach);
    const float hi = std::clamp(std::max(ta, tb), 0.0f, reach);
    const float gap = glm::dot(dj, vec(k.a) - aj);
    if (!(hi - lo > tolerance && std::fabs(gap) > tolerance))
        return false;
    out.gap = gap;
    out.lo = lo;
    out.hi = hi;
    return true;
}

// A nearer pairing of j on the same side covers part of this one.
bool hidden_by_nearer(const std::vector<pairing>& all, const pairing& p)
{
    for (const pairing& o : all) {
        if (&o == &p || (o.gap > 0.0f) != (p.gap > 0.0f))
            continue;
        if (std::fabs(o.gap) < std::fabs(p.gap) && o.hi > p.lo && p.hi > o.lo)
            return true;
    }
    return false;
}

}  // namespace

bool corvin::keeps_seams(uint32_t polygon) const
{
    if (!blend_active || !(blend_weight < 1.0f) || !video_profile)
        return false;
    const game::video_profile& vp = *video_profile;
    const bool in_range = std::any_of(vp.interpolated_polygon_ranges.begin(), vp.interpolated_polygon_ranges.end(),
                                      [&](const game::address_range& r) { return polygon >= r.first && polygon < r.end; });
    return in_range && std::find(vp.listed_objects.begin(), vp.listed_objects.end(), polygon) == vp.listed_objects.end();
}

const std::vector<seam_edge>& corvin::seam_edges_for(const uint32_t* data, std::size_t first, std::size_t length,
                                                     uint32_t polygon_limit, uint32_t key)
{
    auto found = seam_edges.find(key);
    if (found == seam_edges.end())
        found = seam_edges.emplace(key, find_open_edges(data, first, length, polygon_limit)).first;
    return found->second;
}

void corvin::record_seams(const std::vector<seam_edge>& edges, const std::vector<std::pair<int32_t, uint32_t>>& colours,
                          bool turn, bool late)
{
    auto to_view = [&](const glm::vec3& v) {
        point_t p;
        p.x = v.x;
        p.y = v.y;
        p.z = v.z;
        view.transform_point(p);
        if (turn || free_camera.on)
            turn_and_free_camera(p, turn);
        return glm::vec3(p.x, p.y, p.z);
    };
    const glm::vec3 origin = to_view(glm::vec3(0.0f));
    const float scale = glm::length(to_view(glm::vec3(1.0f, 0.0f, 0.0f)) - origin);
    if (!(seam_distance_limit * scale >= glm::length(origin)))
        return;
    const uint32_t serial = object_serial++;
    auto put = [](const glm::vec3& v) { return std::array<float, 3>{v.x, v.y, v.z}; };
    for (const seam_edge& edge : edges) {
        seam_record r;
        r.a = put(to_view(vec(edge.a)));
        r.b = put(to_view(vec(edge.b)));
        r.centre = put(to_view(vec(edge.centre)));
        r.direction = put(glm::normalize(to_view(-vec(edge.normal)) - origin));
        r.width = 2.0f * scale;
        const auto c = std::lower_bound(colours.begin(), colours.end(), std::pair<int32_t, uint32_t>(edge.polygon, 0));
        r.colour = c != colours.end() && c->first == edge.polygon ? int64_t(c->second) : -1;
        r.serial = serial;
        r.polygon = edge.polygon;
        r.late = late ? 1 : 0;
        pending_seams.push_back(r);
    }
}

void corvin::build_seams()
{
    const std::vector<seam_record>& seams = pending_seams;
    const uint32_t count = uint32_t(seams.size());
    std::vector<bucket_entry> entries;
    std::vector<seam_place> places(count);
    std::vector<uint8_t> valid(count, 0);
    for (uint32_t i = 0; i < count; ++i) {
        if (!usable(seams[i]))
            continue;
        const planar_edge p = planar(seams[i]);
        valid[i] = bucket_seam(seams[i], i, p, p.u, entries, places[i]);
        seam_place reversed;
        if (valid[i] && std::fabs(p.u.x) < upright_x)
            bucket_seam(seams[i], i, p, -p.u, entries, reversed);
    }
    std::sort(entries.begin(), entries.end());

    std::vector<uint32_t> candidates;
    std::vector<pairing> pairings;
    for (uint32_t j = 0; j < count; ++j) {
        if (!valid[j])
            continue;
        const seam_place& at = places[j];
        candidates.clear();
        for (int64_t da = -1; da <= 1; ++da)
            for (int64_t dof = -1; dof <= 1; ++dof)
                for (int64_t c = at.first_cell; c <= at.last_cell; ++c) {
                    const uint64_t key = seam_key(at.angle + da, at.offset + dof, c);
                    auto it = std::lower_bound(entries.begin(), entries.end(), bucket_entry(key, 0));
                    for (; it != entries.end() && it->first == key; ++it)
                        candidates.push_back(it->second);
                }
        std::sort(candidates.begin(), candidates.end());
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
        pairings.clear();
        for (uint32_t k : candidates) {
            pairing p{k, 0.0f, 0.0f, 0.0f};
            if (pairs_with(seams[j], seams[k], p))
                pairings.push_back(p);
        }
        for (const pairing& p : pairings) {
            if (p.k < j || hidden_by_nearer(pairings, p))
                continue;
            const seam_record& q = p.gap > 0.0f ? seams[j] : seams[p.k];
            const seam_record& other = p.gap > 0.0f ? seams[p.k] : seams[j];
            const int64_t colour = q.colour != -1 ? q.colour : other.colour;
            if (colour == -1)
                continue;
            draw_seam(seams[j], p.gap, p.lo, p.hi, q, uint32_t(colour));
        }
    }
    pending_seams.clear();
}

void corvin::draw_seam(const seam_record& j, float gap, float lo, float hi, const seam_record& q, uint32_t colour)
{
    const glm::vec3 a = vec(j.a);
    const glm::vec3 e = glm::normalize(vec(j.b) - a);
    const glm::vec3 down = vec(j.direction);
    const std::array<glm::vec3, 4> corner{a + lo * e, a + hi * e, a + hi * e + gap * down, a + lo * e + gap * down};
    // Seen only from the side its polygon lies on.
    const glm::vec3 m = glm::cross(corner[1] - corner[0], corner[3] - corner[0]);
    const float centre_side = glm::dot(m, vec(q.centre) - corner[0]);
    const float eye_side = -glm::dot(m, corner[0]);
    if (!((centre_side > 0.0f && eye_side > 0.0f) || (centre_side < 0.0f && eye_side < 0.0f)))
        return;

    check_capacity(4, 0);
    point_t* const first = point_cursor;
    uint32_t shared_out = 0x1F;
    quad_t quad;
    for (std::size_t k = 0; k < 4; ++k) {
        point_t& p = *point_cursor++;
        p = point_t{};
        p.x = corner[k].x;
        p.y = corner[k].y;
        p.z = corner[k].z;
        const std::array<float, 4>& c = view.clip_terms;
        const uint32_t out = (p.x < c[plane_left] * p.z ? 1u : 0u) | (p.x > c[plane_right] * p.z ? 2u : 0u) |
                             (p.y > c[plane_top] * p.z ? 4u : 0u) | (p.y < c[plane_bottom] * p.z ? 8u : 0u) |
                             (p.z <= 0.0f ? 16u : 0u);
        shared_out &= out;
        quad.corners[k] = &p;
    }
    if (shared_out) {
        point_cursor = first;
        return;
    }
    for (point_t* p : quad.corners)
        if (p->z > 0.0f)
            view.project(*p);
    quad.depth = std::numeric_limits<float>::max();
    quad.colour = colour;
    quad.object = 0;
    quad.late = q.late;
    quad.group = 0;
    quad.receiver = -1;
    quad.reflect = 0;
    quad.mirror = {};
    clip_quad(0, quad, 0);
}
