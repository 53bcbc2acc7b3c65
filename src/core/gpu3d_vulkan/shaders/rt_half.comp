#version 450
#extension GL_GOOGLE_include_directive : require
// One thread a 2 x 2 block of the picture: when one receiving polygon owns
// every pixel of the block that is drawn, its traced results are found
// once, at the centre of the block's first pixel, and kept in two words
// after the per-polygon receiver indices for the resolve to use.
layout(local_size_x = 8, local_size_y = 8) in;
#include "common.glsl"
#include "fdiv.glsl"
#include "fsqrt.glsl"
layout(push_constant) uniform params { uint k_W; uint k_H; uint k_y0; uint k_y1; uint k_count; uint k_mode; };
layout(std430, binding = 0) readonly buffer owner_buffer { uint owner[]; };
layout(std430, binding = 1) readonly buffer receiver_buffer { uint receivers[]; };
layout(std430, binding = 2) readonly buffer batch_buffer { uint batches[]; };
layout(std430, binding = 3) readonly buffer node_buffer { uint nodes[]; };
layout(std430, binding = 4) readonly buffer triangle_buffer { uint tris[]; };
layout(std430, binding = 5) buffer index_buffer { uint indices[]; };
#include "rt.glsl"

void main()
{
    uint blocks_x = (k_W + 1u) / 2u;
    uint bx = gl_GlobalInvocationID.x, by = gl_GlobalInvocationID.y;
    if (bx >= blocks_x || by >= (k_H + 1u) / 2u)
        return;
    uint top = max(2u * by, k_y0);
    uint bottom = min(min(2u * by + 1u, k_y1), k_H - 1u);
    if (top > bottom || top > 2u * by + 1u)
        return;
    uint word = k_count + 2u * (by * blocks_x + bx);
    uint x0 = 2u * bx, x1 = min(2u * bx + 1u, k_W - 1u);
    uint o = owner[top * k_W + x0];
    bool uniform_owner = o != 0u;
    for (uint y = top; y <= bottom; ++y)
        for (uint x = x0; x <= x1; ++x)
            uniform_owner = uniform_owner && owner[y * k_W + x] == o;
    int ri = uniform_owner ? int(indices[o - 1u]) : -1;
    if (ri < 0) {
        indices[word] = 0u;
        indices[word + 1u] = 0u;
        return;
    }
    uint rb = uint(ri) * receiver_words;
    uint mode = receivers[rb + 40u];
    uint bb = receivers[rb + 39u] * batch_words;
    bool lamps = batches[bb + 6u] != 0u;
    bool reflect = (mode & mode_reflect) != 0u && (k_mode & 1u) != 0u;
    bool shadow = (mode & mode_shadows) != 0u && (k_mode & 2u) != 0u;
    bool lit = lamps && (k_mode & 2u) != 0u;
    float cx = float(x0) + 0.5, cy = float(top) + 0.5;
    uint w0 = 0u;
    float t = 0.0;
    if (shadow) {
        w0 |= block_shadow_wanted;
        if (in_shadow(rb, bb, cx, cy))
            w0 |= block_shadowed;
    }
    if (lit) {
        w0 |= block_glow;
        t = glow(rb, bb, cx, cy);
    }
    if (reflect) {
        w0 |= block_reflection_wanted;
        uint colour;
        if (reflection(rb, bb, cx, cy, colour))
            w0 |= block_reflection_found | (colour & 0xFFFFFFu);
    }
    indices[word] = w0;
    indices[word + 1u] = floatBitsToUint(t);
}
