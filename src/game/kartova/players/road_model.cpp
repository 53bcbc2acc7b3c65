/*
 * Turns the road table in the data ROM into linked cross-sections. build_road_model reads the
 * rows, joins neighbours through the union-find links that group_of follows, averages the edges of
 * each group and finds the group ahead. heading and length use those averages, so they need a
 * successful build and a group's root index, which group_of supplies.
 */
#include "game/kartova/players/road_model.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <tuple>

namespace game::kv {

namespace {

// The word at this byte of the data ROM holds the road table's word offset.
constexpr std::size_t road_table_pointer = 136;
// A row takes 64 bytes, and its four points fill the first 48.
constexpr std::size_t row_words = 16;
constexpr std::size_t point_words = 3;  // x, y, z
constexpr float coordinate_limit = 100000.0f;
constexpr float link_distance = 1.0f;

struct point {
    float x = 0.0f, z = 0.0f;
};
using row_points = std::array<point, 4>;

uint32_t le32(const std::vector<uint8_t>& rom, std::size_t at)
{
    return uint32_t(rom[at]) | uint32_t(rom[at + 1]) << 8 | uint32_t(rom[at + 2]) << 16 | uint32_t(rom[at + 3]) << 24;
}

// Two rows side by side share an edge: one row's points 1 and 2 are the
// other's points 0 and 3. Points match when they round to the same units.
using edge_key = std::tuple<long, long, long, long>;

// The order of the two points counts, so callers must pass both sides of a shared edge in the same
// direction. The coordinate limit keeps the rounded values within a long.
edge_key key_of(const point& a, const point& b)
{
    return {std::lround(a.x), std::lround(a.z), std::lround(b.x), std::lround(b.z)};
}

float distance(float ax, float az, float bx, float bz) { return std::hypot(ax - bx, az - bz); }

}  // namespace

// Finds the root, then points each row on the way straight at it: with 9 leading to 5 and 5 to 2,
// both end up at 2. This shortening is why the method is not const.
int32_t road_model::group_of(int32_t row)
{
    int32_t root = row;
    while (link[std::size_t(root)] != root)
        root = link[std::size_t(root)];
    while (link[std::size_t(row)] != root) {
        const int32_t up = link[std::size_t(row)];
        link[std::size_t(row)] = root;
        row = up;
    }
    return root;
}

float road_model::heading(int32_t g) const
{
    const road_group& r = group[std::size_t(g)];
    return std::atan2(r.first_x - r.second_x, r.first_z - r.second_z);
}

float road_model::length(int32_t g) const
{
    const road_group& r = group[std::size_t(g)];
    return distance(r.first_x, r.first_z, r.second_x, r.second_z);
}

std::string build_road_model(road_model& m, const std::vector<uint8_t>& rom)
{
    if (rom.size() < road_table_pointer + 4)
        return "track data outside coprocessor ROM";
    const uint64_t table = le32(rom, road_table_pointer);

    std::vector<row_points> rows(road_model::rows);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Computed in 64 bits so that a large table offset cannot wrap round and pass the size
        // test.
        const uint64_t first_byte = (table + row_words * i) * 4;
        if (first_byte + 4 * point_words * 4 > rom.size())
            return "track data outside coprocessor ROM";
        for (std::size_t k = 0; k < 4; ++k) {
            const std::size_t at = std::size_t(first_byte + 4 * point_words * k);
            const float x = std::bit_cast<float>(le32(rom, at));
            // Skips y, which lies at byte 4; the model is flat.
            const float z = std::bit_cast<float>(le32(rom, at + 8));
            if (!std::isfinite(x) || !std::isfinite(z) || std::fabs(x) >= coordinate_limit ||
                std::fabs(z) >= coordinate_limit)
                return "invalid road coordinates";
            rows[i][k] = {x, z};
        }
    }

    for (int32_t i = 0; i < road_model::rows; ++i)
        m.link[std::size_t(i)] = i;
    // A multimap, since several rows may round to the same edge and all of them must join.
    std::multimap<edge_key, int32_t> by_outer_edge;
    for (int32_t i = 0; i < road_model::rows; ++i)
        by_outer_edge.emplace(key_of(rows[std::size_t(i)][0], rows[std::size_t(i)][3]), i);
    for (int32_t i = 0; i < road_model::rows; ++i) {
        auto [first, last] = by_outer_edge.equal_range(key_of(rows[std::size_t(i)][1], rows[std::size_t(i)][2]));
        for (auto it = first; it != last; ++it) {
            const int32_t a = m.group_of(i), b = m.group_of(it->second);
            // The lower index becomes the root. Links therefore only lead downwards and cannot
            // form a cycle.
            if (a != b)
                m.link[std::size_t(std::max(a, b))] = std::min(a, b);
        }
    }

    struct sums {
        double fx = 0, fz = 0, sx = 0, sz = 0;
    };
    std::vector<sums> sum(road_model::rows);
    // Clears counts and next links left by an earlier build, which would otherwise mix with this
    // one.
    m.group.fill({});
    for (int32_t i = 0; i < road_model::rows; ++i) {
        const row_points& p = rows[std::size_t(i)];
        const std::size_t g = std::size_t(m.group_of(i));
        // Points 0 and 1 span the first edge, 2 and 3 the second; their midpoints are summed in
        // double and divided by the row count below.
        sum[g].fx += (double(p[0].x) + p[1].x) / 2;
        sum[g].fz += (double(p[0].z) + p[1].z) / 2;
        sum[g].sx += (double(p[2].x) + p[3].x) / 2;
        sum[g].sz += (double(p[2].z) + p[3].z) / 2;
        ++m.group[g].count;
    }
    std::vector<int32_t> roots;
    for (int32_t g = 0; g < road_model::rows; ++g) {
        road_group& r = m.group[std::size_t(g)];
        // Only roots have gathered rows, so this skips the other indices.
        if (r.count == 0)
            continue;
        const sums& s = sum[std::size_t(g)];
        r.first_x = float(s.fx / r.count);
        r.first_z = float(s.fz / r.count);
        r.second_x = float(s.sx / r.count);
        r.second_z = float(s.sz / r.count);
        // Equal midpoints would leave heading without a direction.
        if (r.first_x == r.second_x && r.first_z == r.second_z)
            return "zero-length road row";
        roots.push_back(g);
    }

    for (int32_t g : roots) {
        road_group& r = m.group[std::size_t(g)];
        // Starting at the limit means only a second edge closer than 1 unit is linked. Of
        // candidates at 0.6 and 0.2 the latter wins; with none, next stays -1.
        float nearest = link_distance;
        for (int32_t h : roots) {
            if (h == g)
                continue;
            const road_group& o = m.group[std::size_t(h)];
            const float d = distance(o.second_x, o.second_z, r.first_x, r.first_z);
            if (d < nearest) {
                nearest = d;
                r.next = h;
            }
        }
    }
    return {};
}

}  // namespace game::kv
