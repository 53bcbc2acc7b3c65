#include "core/board/corvin.h"

// Clipping a quad against the four view planes. Each plane splits the quad
// into at most two pieces (a quad and a triangle, or two triangles), which go
// on to the next plane; what is inside all four lands in the quad buffer.
// Every piece keeps the whole data block of its quad.

using namespace render3d;

uint32_t corvin::clip_outcodes(int& plane, const std::array<point_t*, 4>& corners) const
{
    for (int p = plane; p < plane_count; ++p) {
        uint32_t outside = 0;
        for (int k = 0; k < 4; ++k) {
            if (view.outside(p, *corners[k]))
                outside |= 1u << k;
        }
        if (outside) {
            plane = p;
            return outside;
        }
    }
    plane = plane_count;
    return 0;
}

void corvin::clip_quad(int plane, const quad_t& quad, uint32_t outcodes)
{
    constexpr uint32_t all_outside = 15;
    if (outcodes == 0)
        outcodes = clip_outcodes(plane, quad.corners);
    if (plane >= plane_count) {
        store_quad(quad);
        return;
    }
    if (outcodes == all_outside)
        return;

    // Turn the corners so that C0 is outside and C3, the one before it, inside.
    auto out = [&](int k) { return (outcodes >> (k & 3)) & 1; };
    int k = 0;
    while (!out(k) || out(k + 3))
        ++k;
    std::array<point_t*, 4> c;
    for (int j = 0; j < 4; ++j)
        c[j] = quad.corners[(j + k) & 3];
    const bool out1 = out(k + 1);
    const bool out2 = out(k + 2);

    check_capacity(4, 0);
    auto cut = [&](const point_t* a, const point_t* b) {
        point_t* n = point_cursor++;
        view.clip_edge(plane, *n, *a, *b);
        return n;
    };
    quad_t first = quad;
    quad_t second = quad;
    bool two = false;
    if (out1 && out2) {
        point_t* n1 = cut(c[2], c[3]);
        point_t* n2 = cut(c[3], c[0]);
        first.corners = {n1, c[3], n2, n2};
    } else if (out1) {
        point_t* n1 = cut(c[1], c[2]);
        point_t* n2 = cut(c[3], c[0]);
        first.corners = {n1, c[2], c[3], n2};
    } else if (out2) {
        point_t* n1 = cut(c[0], c[1]);
        point_t* n2 = cut(c[1], c[2]);
        point_t* n3 = cut(c[2], c[3]);
        point_t* n4 = cut(c[3], c[0]);
        first.corners = {n1, c[1], n2, n2};
        second.corners = {n3, c[3], n4, n4};
        two = true;
    } else {
        point_t* n1 = cut(c[0], c[1]);
        point_t* n2 = cut(c[3], c[0]);
        first.corners = {n1, c[1], c[2], c[3]};
        second.corners = {c[3], n2, n1, n1};
        two = true;
    }
    clip_quad(plane + 1, first, 0);
    if (two)
        clip_quad(plane + 1, second, 0);
}
