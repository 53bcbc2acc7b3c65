#include "core/board/corvin.h"

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <queue>
#include <utility>

// Reordering inside quad groups. A depth key alone cannot order the parts of
// one car right (a wheel arch against the body beside it), so for games that
// tag their objects, the quads of each group that overlap on the screen are
// ordered by their planes: a quad lying behind another's plane is drawn
// first. Groups are small; the pairwise test is quadratic.

using namespace render3d;

namespace {

constexpr float degenerate_normal = 1e-6f;
constexpr float planar_distance = 1e-4f;
constexpr float edge_length_squared = 1e-12f;
constexpr float side_tolerance = 1e-4f;

struct member {
    corvin::quad_t* quad;
    std::array<glm::vec3, 4> c;  // view-space corners
    glm::vec3 n{0.0f};           // plane normal, the eye on its negative side
    float d = 0.0f;
    float min_x, min_y, max_x, max_y;  // screen bounds
    bool planar = false;
};

member make_member(corvin::quad_t* q)
{
    member m{q, {}, glm::vec3(0.0f), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, false};
    for (int k = 0; k < 4; ++k)
        m.c[k] = {q->corners[k]->x, q->corners[k]->y, q->corners[k]->z};
    m.min_x = m.max_x = q->corners[0]->screen_xf;
    m.min_y = m.max_y = q->corners[0]->screen_yf;
    for (int k = 1; k < 4; ++k) {
        m.min_x = std::min(m.min_x, q->corners[k]->screen_xf);
        m.max_x = std::max(m.max_x, q->corners[k]->screen_xf);
        m.min_y = std::min(m.min_y, q->corners[k]->screen_yf);
        m.max_y = std::max(m.max_y, q->corners[k]->screen_yf);
    }

    glm::vec3 n = glm::cross(m.c[1] - m.c[0], m.c[2] - m.c[0]);
    if (glm::length(n) < degenerate_normal)
        n = glm::cross(m.c[2] - m.c[0], m.c[3] - m.c[0]);
    const float length = glm::length(n);
    if (!std::isfinite(length) || !(length > degenerate_normal))
        return m;
    n /= length;
    float d = glm::dot(n, m.c[0]);
    if (d < 0.0f) {
        n = -n;
        d = -d;
    }
    m.n = n;
    m.d = d;
    m.planar = d > degenerate_normal;
    for (int k = 1; k < 4 && m.planar; ++k)
        m.planar = std::fabs(glm::dot(n, m.c[k]) - d) <= planar_distance;
    return m;
}

// Separating-axis test on the screen corners; touching counts as apart.
bool overlap_on_screen(const member& a, const member& b)
{
    if (!(a.min_x < b.max_x && b.min_x < a.max_x && a.min_y < b.max_y && b.min_y < a.max_y))
        return false;
    auto project = [](const corvin::quad_t* q, float ax, float ay, float& lo, float& hi) {
        lo = hi = ax * q->corners[0]->screen_xf + ay * q->corners[0]->screen_yf;
        for (int k = 1; k < 4; ++k) {
            const float v = ax * q->corners[k]->screen_xf + ay * q->corners[k]->screen_yf;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    };
    for (const member* m : {&a, &b}) {
        for (int k = 0; k < 4; ++k) {
            const corvin::point_t* p = m->quad->corners[(k + 3) & 3];
            const corvin::point_t* q = m->quad->corners[k];
            const float dx = q->screen_xf - p->screen_xf;
            const float dy = q->screen_yf - p->screen_yf;
            if (dx * dx + dy * dy < edge_length_squared)
                continue;
            float a_lo, a_hi, b_lo, b_hi;
            project(a.quad, -dy, dx, a_lo, a_hi);
            project(b.quad, -dy, dx, b_lo, b_hi);
            if (a_lo >= b_hi || b_lo >= a_hi)
                return false;
        }
    }
    return true;
}

// Where `other` lies against `plane`'s plane: +1 wholly behind it (away from
// the eye), -1 wholly in front, 0 straddling or in the plane.
int side_of(const member& plane, const member& other)
{
    const float eps = plane.d > 1.0f ? side_tolerance * plane.d : side_tolerance;
    bool none_in_front = true, some_behind = false, none_behind = true, some_in_front = false;
    for (const glm::vec3& c : other.c) {
        const float s = glm::dot(plane.n, c) - plane.d;
        none_in_front = none_in_front && s >= -eps;
        none_behind = none_behind && s <= eps;
        some_behind = some_behind || s > eps;
        some_in_front = some_in_front || s < -eps;
    }
    if (none_in_front && some_behind)
        return 1;
    if (none_behind && some_in_front)
        return -1;
    return 0;
}

// +1: i is drawn first, -1: j first, 0: no constraint.
int pair_order(const member& i, const member& j)
{
    if (i.quad->object == j.quad->object)
        return 1;  // parts of one object keep list order
    const int by_j = j.planar ? side_of(j, i) : 0;   // i behind j: i first
    const int by_i = i.planar ? -side_of(i, j) : 0;  // j behind i: j first
    if (by_j != 0 && by_i != 0)
        return by_j == by_i ? by_j : 0;  // contradictory verdicts give no edge
    return by_j != 0 ? by_j : by_i;
}

}  // namespace

void corvin::order_groups()
{
    if (!video_profile || !video_profile->car_slot_of)
        return;

    // (group, list position) of every quad that takes part.
    std::vector<std::pair<uint16_t, uint32_t>> joined;
    for (std::size_t k = 0; k < quad_list_size; ++k) {
        const corvin::quad_t* q = quad_list[k];
        if (q->group != 0 && q->late == 0 && !(q->colour & shadow_polygon_bit))
            joined.emplace_back(q->group, uint32_t(k));
    }
    std::stable_sort(joined.begin(), joined.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    std::vector<member> members;
    std::vector<std::vector<uint32_t>> successors;
    std::vector<uint32_t> predecessors;
    std::vector<uint32_t> order;
    for (std::size_t first = 0; first < joined.size();) {
        std::size_t end = first + 1;
        while (end < joined.size() && joined[end].first == joined[first].first)
            ++end;
        const std::size_t n = end - first;
        if (n >= 2) {
            members.clear();
            for (std::size_t k = first; k < end; ++k)
                members.push_back(make_member(quad_list[joined[k].second]));

            successors.assign(n, {});
            predecessors.assign(n, 0);
            for (uint32_t i = 0; i < n; ++i) {
                for (uint32_t j = i + 1; j < n; ++j) {
                    if (!overlap_on_screen(members[i], members[j]))
                        continue;
                    const int o = pair_order(members[i], members[j]);
                    if (o == 0)
                        continue;
                    const uint32_t from = o > 0 ? i : j;
                    const uint32_t to = o > 0 ? j : i;
                    successors[from].push_back(to);
                    ++predecessors[to];
                }
            }

            // Always the lowest-numbered record that is free to go next.
            std::priority_queue<uint32_t, std::vector<uint32_t>, std::greater<uint32_t>> ready;
            for (uint32_t i = 0; i < n; ++i) {
                if (predecessors[i] == 0)
                    ready.push(i);
            }
            order.clear();
            while (!ready.empty()) {
                const uint32_t i = ready.top();
                ready.pop();
                order.push_back(i);
                for (uint32_t s : successors[i]) {
                    if (--predecessors[s] == 0)
                        ready.push(s);
                }
            }
            // A cycle leaves the group in the order the sort gave it.
            if (order.size() == n) {
                for (std::size_t k = 0; k < n; ++k)
                    quad_list[joined[first + k].second] = members[order[k]].quad;
            }
        }
        first = end;
    }
}
