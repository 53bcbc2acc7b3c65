#version 450
#extension GL_GOOGLE_include_directive : require
// Eight lanes a span: every pixel of a drawing polygon takes the highest
// polygon number as its owner (and depth, unless the polygon writes none).
layout(local_size_x = 64) in;
#include "common.glsl"
layout(push_constant) uniform params { uint k_total; uint k_W; };
layout(std430, binding = 0) readonly buffer poly_buffer { uint polys[]; };
layout(std430, binding = 1) readonly buffer span_buffer { int spans[]; };
layout(std430, binding = 2) buffer owner_buffer { uint owner[]; };
layout(std430, binding = 3) buffer depth_buffer { uint depth[]; };
void main()
{
    uint t = item_number();
    uint s = t / 8u;
    if (s >= k_total)
        return;
    int lane = int(t % 8u);
    uint p = uint(spans[4u * s]);
    int row = spans[4u * s + 1u], first = spans[4u * s + 2u], last = spans[4u * s + 3u];
    if (first > last)
        return;
    uint flags = polys[p * poly_words + f_flags];
    if ((flags & flag_shadow) != 0u)
        return;
    uint v = p + 1u;
    uint row_base = uint(row) * k_W;
    if ((flags & flag_alternate) != 0u) {
        for (int x = first + ((first ^ row) & 1) + 2 * lane; x <= last; x += 16)
            atomicMax(owner[row_base + uint(x)], v);
    } else if ((flags & flag_no_depth) != 0u) {
        for (int x = first + lane; x <= last; x += 8)
            atomicMax(owner[row_base + uint(x)], v);
    } else {
        for (int x = first + lane; x <= last; x += 8) {
            atomicMax(owner[row_base + uint(x)], v);
            atomicMax(depth[row_base + uint(x)], v);
        }
    }
}
