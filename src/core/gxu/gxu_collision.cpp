// The high-level geometry library's distance and collision queries.
//
// The segment test reads `gxu_collision_data` (32-bit words, floats by bit
// pattern): word 16 holds the directory offset when the vector has more than
// 16 words (else the directory starts at word 0); list n's directory entry is
// two words, `count` and `first`; a record is 17 words: four corners V0-V3
// (x, y, z each), the normal N, the plane offset d (N.X + d = 0 on the
// surface), and one word the queries do not read. A word at or past the end
// reads as 0.

#include "core/gxu/gxu_hle.h"

#include <bit>
#include <cmath>

namespace {

constexpr uint32_t directory_word = 16;
constexpr uint32_t record_words = 17;
constexpr uint32_t normal_word = 12;
constexpr uint32_t offset_word = 15;
constexpr double parallel_limit = 0.0001;  // |N.D| below this: the segment runs along the surface
constexpr float still_limit = 0.001f;      // squared relative speed below this: no motion

struct vec3 {
    float x, y, z;
};

vec3 sub(vec3 a, vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
vec3 cross(vec3 a, vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float dot(vec3 a, vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

// ---------------------------------------------------------------------------
// Distances
// ---------------------------------------------------------------------------

void corvin::gxu_distance_2d()
{
    const float x1 = gxu_pop_float();
    const float y1 = gxu_pop_float();
    const float x2 = gxu_pop_float();
    const float y2 = gxu_pop_float();
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    gxu_push_float(std::sqrt(dx * dx + dy * dy));
}

void corvin::gxu_distance_3d()
{
    const float x1 = gxu_pop_float();
    const float y1 = gxu_pop_float();
    const float z1 = gxu_pop_float();
    const float x2 = gxu_pop_float();
    const float y2 = gxu_pop_float();
    const float z2 = gxu_pop_float();
    const float dx = x1 - x2;
    const float dy = y1 - y2;
    const float dz = z1 - z2;
    gxu_push_float(std::sqrt(dx * dx + dy * dy + dz * dz));
}

void corvin::gxu_closest_approach()
{
    // Twelve words grouped by axis: a0, a1, b0, b1 for x, then y, then z.
    // A moves from A0 to A1 while B moves from B0 to B1.
    float start[3], end[3], motion[3];
    for (int axis = 0; axis < 3; ++axis) {
        const float a0 = gxu_pop_float();
        const float a1 = gxu_pop_float();
        const float b0 = gxu_pop_float();
        const float b1 = gxu_pop_float();
        start[axis] = a0 - b0;
        end[axis] = a1 - b1;
        motion[axis] = (a1 - a0) - (b1 - b0);
    }
    const float q = motion[0] * motion[0] + motion[1] * motion[1] + motion[2] * motion[2];
    // The offset at the moment of closest approach, clamped to the interval.
    // The weights of the unused end are multiplied in all the same.
    float ws = 1.0f, we = 0.0f;
    if (!(q < still_limit)) {
        const float t = -(motion[0] * start[0] + motion[1] * start[1] + motion[2] * start[2]) / q;
        if (t > 1.0f) {
            ws = 0.0f;
            we = 1.0f;
        } else if (!(t < 0.0f)) {
            ws = 1.0f - t;
            we = t;
        }
    }
    float r[3];
    for (int axis = 0; axis < 3; ++axis)
        r[axis] = ws * start[axis] + we * end[axis];
    gxu_push_float(std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]));
}

// ---------------------------------------------------------------------------
// Segment test against a list of four-cornered surfaces
// ---------------------------------------------------------------------------

namespace {

struct collision_words {
    const std::vector<uint32_t>& data;
    uint32_t at(uint32_t i) const { return i < data.size() ? data[i] : 0; }
    float f(uint32_t i) const { return std::bit_cast<float>(at(i)); }
    vec3 v(uint32_t i) const { return {f(i), f(i + 1), f(i + 2)}; }
};

}  // namespace

void corvin::gxu_hit_test()
{
    const vec3 p{gxu_pop_float(), gxu_pop_float(), gxu_pop_float()};
    const vec3 q{gxu_pop_float(), gxu_pop_float(), gxu_pop_float()};
    const uint32_t list = gxu_pop_u32();
    const collision_words words{gxu_collision_data};
    const uint64_t size = gxu_collision_data.size();

    const vec3 d = sub(q, p);
    const uint32_t directory = size > directory_word ? words.at(directory_word) : 0;
    const uint32_t entry = 2 * list + directory;
    if (entry >= size) {
        gxu_hit_record = 0;
        gxu_push_u32(1);
        return;
    }
    const uint32_t count = words.at(entry);
    const uint32_t first = words.at(entry + 1);
    if (count == 0) {
        gxu_hit_record = first;
        gxu_push_u32(1);
        return;
    }

    // The count comes from the game's data and is not bounded. A record
    // that starts at or past the end reads as all zeros (normal 0: taken
    // for parallel), and so do all after it, so the walk stops there; the
    // end offset is still the one the whole walk would give.
    uint32_t r = first;
    for (uint32_t i = 0; i < count && r < size; ++i, r += record_words) {
        const vec3 n = words.v(r + normal_word);
        const float denom = dot(n, d);
        if (double(denom) > -parallel_limit && double(denom) < parallel_limit)
            continue;
        const float t = -(dot(n, p) + words.f(r + offset_word)) / denom;
        if (t < 0.0f || t > 1.0f)
            continue;
        const vec3 h{t * d.x + p.x, t * d.y + p.y, t * d.z + p.z};
        // Inside when H lies on the same side of all four edges; an edge
        // value of exactly 0 counts with the non-negative side.
        int non_negative = 0;
        for (uint32_t k = 0; k < 4; ++k) {
            const vec3 vk = words.v(r + 3 * k);
            const vec3 vn = words.v(r + 3 * ((k + 1) & 3));
            if (dot(cross(sub(vn, vk), sub(h, vk)), n) >= 0.0f)
                ++non_negative;
        }
        if (non_negative == 0 || non_negative == 4) {
            gxu_hit_point = {h.x, h.y, h.z};
            gxu_hit_record = r;
            gxu_push_u32(0);
            return;
        }
    }
    gxu_hit_record = first + record_words * count;
    gxu_push_u32(1);
}

void corvin::gxu_hit_test_zero()
{
    for (int i = 0; i < 7; ++i)
        gxu_pop_u32();
    gxu_push_u32(0);
}

void corvin::gxu_read_hit_point()
{
    for (float v : gxu_hit_point)
        gxu_push_float(v);
}

void corvin::gxu_read_hit_normal()
{
    const collision_words words{gxu_collision_data};
    for (uint32_t i = 0; i < 3; ++i)
        gxu_push_u32(words.at(gxu_hit_record + normal_word + i));
}
