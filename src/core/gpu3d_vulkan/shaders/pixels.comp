#version 450
#extension GL_GOOGLE_include_directive : require
// Four pixels a thread: the colour of each pixel's owner, halved with the
// shadow over it, and a code telling the merge how to write it (0 nothing,
// 1 copy, 2 blend with the picture beneath).
layout(local_size_x = 8, local_size_y = 8) in;
#include "common.glsl"
layout(push_constant) uniform params { uint k_W; uint k_y0; uint k_rows; };
layout(std430, binding = 0) readonly buffer poly_buffer { uint polys[]; };
layout(std430, binding = 1) readonly buffer owner_buffer { uint owner[]; };
layout(std430, binding = 2) readonly buffer shade_buffer { uint shade[]; };
layout(std430, binding = 3) buffer res_buffer { uint res[]; };
layout(std430, binding = 4) buffer kind_buffer { uint kind[]; };
void main()
{
    uint q = (k_W + 3u) / 4u;
    uint x = gl_GlobalInvocationID.x, y = gl_GlobalInvocationID.y;
    if (x >= q || y >= k_rows)
        return;
    uint row = k_y0 + y;
    uint codes = 0u;
    for (uint b = 0u; b < 4u; ++b) {
        uint px = 4u * x + b;
        if (px >= k_W)
            break;
        uint at = row * k_W + px;
        uint o = owner[at], sh = shade[at];
        if (o == 0u && sh == no_shade)
            continue;
        uint code = 1u, value;
        if (sh == no_shade) {
            value = polys[(o - 1u) * poly_words + f_colour];
        } else {
            uint s = (polys[sh * poly_words + f_colour] >> 1u) & 0x7F7F7Fu;
            if (o != 0u) {
                uint c = polys[(o - 1u) * poly_words + f_colour];
                // A colour already marked as darkened is darkened only once.
                value = (c & 0x01000000u) != 0u ? c : (0x01000000u | (((c >> 1u) & 0x7F7F7Fu) + s));
            } else {
                value = s;
                code = 2u;
            }
        }
        res[y * k_W + px] = value;
        codes |= code << (8u * b);
    }
    kind[y * q + x] = codes;
}
