#version 450
#extension GL_GOOGLE_include_directive : require
// Eight lanes a span of a shadow polygon: a pixel that no later polygon
// covers takes the lowest shadow number that reaches it.
layout(local_size_x = 64) in;
#include "common.glsl"
layout(push_constant) uniform params { uint k_total; uint k_W; };
layout(std430, binding = 0) readonly buffer poly_buffer { uint polys[]; };
layout(std430, binding = 1) readonly buffer span_buffer { int spans[]; };
layout(std430, binding = 2) readonly buffer owner_buffer { uint owner[]; };
layout(std430, binding = 3) readonly buffer depth_buffer { uint depth[]; };
layout(std430, binding = 4) buffer shade_buffer { uint shade[]; };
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
    uint base = p * poly_words;
    uint flags = polys[base + f_flags];
    if ((flags & flag_shadow) == 0u)
        return;
    uint group = polys[base + f_group];
    uint row_base = uint(row) * k_W;
    for (int x = first + lane; x <= last; x += 8) {
        uint at = row_base + uint(x);
        if (owner[at] > p)
            continue;
        if ((flags & flag_shadow_depth) != 0u && depth[at] != 0u) {
            uint d = (depth[at] - 1u) * poly_words;
            if (polys[d + f_group] == group && (polys[d + f_flags] & flag_own_group) == 0u)
                continue;
        }
        atomicMin(shade[at], p);
    }
}
