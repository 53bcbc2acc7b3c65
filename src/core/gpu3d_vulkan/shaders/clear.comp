#version 450
#extension GL_GOOGLE_include_directive : require
// Clears the per-pixel words of the rows drawn: no owner, no depth, no shade.
layout(local_size_x = 64) in;
#include "common.glsl"
layout(push_constant) uniform params { uint k_off; uint k_n; };
layout(std430, binding = 0) buffer owner_buffer { uint owner[]; };
layout(std430, binding = 1) buffer depth_buffer { uint depth[]; };
layout(std430, binding = 2) buffer shade_buffer { uint shade[]; };
void main()
{
    uint t = item_number();
    if (t >= k_n)
        return;
    owner[k_off + t] = 0u;
    depth[k_off + t] = 0u;
    shade[k_off + t] = no_shade;
}
