#version 450
#extension GL_GOOGLE_include_directive : require
// The resolve with ray tracing: as `pixels`, but a receiving owner's colour
// is first darkened where it lies in shadow, warmed by the lamps it sees and
// mixed with what its mirror ray meets; at half resolution from its block's
// words when they hold the result, else traced where the CPU would have:
// at the first pixel of the block its polygon draws (the CPU keeps one
// result per block and polygon), or at the pixel itself at full resolution.
layout(local_size_x = 8, local_size_y = 8) in;
#include "common.glsl"
#include "fdiv.glsl"
#include "fsqrt.glsl"
layout(push_constant) uniform params { uint k_W; uint k_y0; uint k_rows; uint k_half; uint k_count; uint k_first; };
layout(std430, binding = 0) readonly buffer poly_buffer { uint polys[]; };
layout(std430, binding = 1) readonly buffer owner_buffer { uint owner[]; };
layout(std430, binding = 2) readonly buffer shade_buffer { uint shade[]; };
layout(std430, binding = 3) readonly buffer index_buffer { uint indices[]; };
layout(std430, binding = 4) readonly buffer receiver_buffer { uint receivers[]; };
layout(std430, binding = 5) readonly buffer batch_buffer { uint batches[]; };
layout(std430, binding = 6) readonly buffer node_buffer { uint nodes[]; };
layout(std430, binding = 7) readonly buffer triangle_buffer { uint tris[]; };
layout(std430, binding = 8) buffer res_buffer { uint res[]; };
layout(std430, binding = 9) buffer kind_buffer { uint kind[]; };
layout(std430, binding = 10) readonly buffer span_buffer { int spans[]; };
#include "rt.glsl"

// The first pixel of polygon p in the 2 x 2 block of (x, row), in drawing
// order: the block's upper row first, left to right.
vec2 first_in_block(uint p, uint x, uint row)
{
    uint base = p * poly_words;
    vec2 here = vec2(float(x) + 0.5, float(row) + 0.5);
    int left = int(x & ~1u), top = int(max(row & ~1u, k_y0));
    if ((polys[base + f_flags] & flag_gpu_rows) == 0u) {
        // The spans the CPU made for it, anywhere in its own range.
        uint first = polys[base + f_span_base], count = polys[base + f_rows];
        int best_y = 0x7FFFFFFF, best_x = 0x7FFFFFFF;
        for (uint k = first; k < first + count; ++k) {
            int y = spans[4u * k + 1u];
            int a = max(spans[4u * k + 2u], left), last = spans[4u * k + 3u];
            if (y < top || y > int(row) || a > last || a > left + 1)
                continue;
            if (y < best_y || (y == best_y && a < best_x)) {
                best_y = y;
                best_x = a;
            }
        }
        return best_y != 0x7FFFFFFF ? vec2(float(best_x) + 0.5, float(best_y) + 0.5) : here;
    }
    int first_row = int(polys[base + f_first_row]), rows = int(polys[base + f_rows]);
    for (uint y = uint(top); y <= row; ++y) {
        int i = int(y) - first_row;
        if (i < 0 || i >= rows)
            continue;
        uint slot = k_first + polys[base + f_span_base] + 2u * uint(i);
        int best = 0x7FFFFFFF;
        for (uint k = 0u; k < 2u; ++k) {
            int a = max(spans[4u * (slot + k) + 2u], left), last = spans[4u * (slot + k) + 3u];
            if (a <= last && a <= left + 1)
                best = min(best, a);
        }
        if (best != 0x7FFFFFFF)
            return vec2(float(best) + 0.5, float(y) + 0.5);
    }
    return here;
}

uint traced_colour(uint p, uint c, uint x, uint row)
{
    int ri = int(indices[p]);
    if (ri < 0)
        return c;
    uint rb = uint(ri) * receiver_words;
    uint mode = receivers[rb + 40u];
    uint bb = receivers[rb + 39u] * batch_words;
    uint w0 = 0u, w1 = 0u;
    if (k_half != 0u) {
        uint word = k_count + 2u * ((row / 2u) * ((k_W + 1u) / 2u) + x / 2u);
        w0 = indices[word];
        w1 = indices[word + 1u];
    }
    vec2 at = vec2(float(x) + 0.5, float(row) + 0.5);
    vec2 first = k_half != 0u ? first_in_block(p, x, row) : at;
    vec2 s_at = (k_half & 2u) != 0u ? first : at;  // shadow and glow
    vec2 r_at = (k_half & 1u) != 0u ? first : at;  // reflection
    uint g = c;
    if ((mode & mode_shadows) != 0u) {
        bool dark = (w0 & block_shadow_wanted) != 0u ? (w0 & block_shadowed) != 0u : in_shadow(rb, bb, s_at.x, s_at.y);
        if (dark)
            g = darken(c);
    }
    if (batches[bb + 6u] != 0u) {
        float t = (w0 & block_glow) != 0u ? uintBitsToFloat(w1) : glow(rb, bb, s_at.x, s_at.y);
        g = add_glow(g, t);
    }
    if ((mode & mode_reflect) != 0u) {
        uint colour = w0 & 0xFFFFFFu;
        bool found = (w0 & block_reflection_wanted) != 0u ? (w0 & block_reflection_found) != 0u
                                                           : reflection(rb, bb, r_at.x, r_at.y, colour);
        if (found)
            g = mix_colour(g, colour, (mode & mode_strong) != 0u ? 96u : 64u);
    }
    return g;
}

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
        uint c = o != 0u ? traced_colour(o - 1u, polys[(o - 1u) * poly_words + f_colour], px, row) : 0u;
        if (sh == no_shade) {
            value = c;
        } else {
            uint s = (polys[sh * poly_words + f_colour] >> 1u) & 0x7F7F7Fu;
            if (o != 0u) {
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
