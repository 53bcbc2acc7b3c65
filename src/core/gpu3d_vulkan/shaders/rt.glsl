// The ray tracer's queries, the CPU's arithmetic step for step: every float
// operation is single and correctly rounded (`precise` keeps the compiler
// from fusing or reordering), dot products add x, then y, then z, divisions
// and square roots are done on the bits. The includer declares the
// `receivers`, `batches`, `nodes` and `tris` buffers (records as words).

const float far_away = 3.4028235e38;
const uint receiver_words = 44u;  // two triangles of 19 words, id, batch, mode, mirror
const uint batch_words = 327u;    // light, first node, first triangle, nodes, lamps, 64 lamps of 5
const uint node_words = 10u;
const uint triangle_words = 11u;
const uint one_sided_bit = 0x1000000u, no_shadow_bit = 0x2000000u;
const uint mode_shadows = 1u, mode_strong = 2u, mode_reflect = 6u;

bool is_nan(float v) { return (floatBitsToUint(v) & 0x7FFFFFFFu) > 0x7F800000u; }
bool is_finite(float v) { return (floatBitsToUint(v) & 0x7F800000u) != 0x7F800000u; }
bool finite3(vec3 v) { return is_finite(v.x) && is_finite(v.y) && is_finite(v.z); }
// The CPU's std::min and std::max, including which side a NaN comes from.
float min_of(float a, float b) { return b < a ? b : a; }
float max_of(float a, float b) { return a < b ? b : a; }

float dot3(vec3 a, vec3 b)
{
    precise float x = a.x * b.x;
    precise float y = a.y * b.y;
    precise float z = a.z * b.z;
    precise float xy = x + y;
    precise float r = xy + z;
    return r;
}
vec3 cross3(vec3 a, vec3 b)
{
    precise float a1 = a.y * b.z;
    precise float b1 = a.z * b.y;
    precise float a2 = a.z * b.x;
    precise float b2 = a.x * b.z;
    precise float a3 = a.x * b.y;
    precise float b3 = a.y * b.x;
    precise vec3 r = vec3(a1 - b1, a2 - b2, a3 - b3);
    return r;
}
vec3 div3(vec3 v, float s)
{
    precise vec3 r = vec3(exact_div(v.x, s), exact_div(v.y, s), exact_div(v.z, s));
    return r;
}
float length3(vec3 v) { return exact_sqrt(dot3(v, v)); }

vec3 node3(uint at) { return vec3(uintBitsToFloat(nodes[at]), uintBitsToFloat(nodes[at + 1u]), uintBitsToFloat(nodes[at + 2u])); }
vec3 tri3(uint at) { return vec3(uintBitsToFloat(tris[at]), uintBitsToFloat(tris[at + 1u]), uintBitsToFloat(tris[at + 2u])); }
vec3 rec3(uint at)
{
    return vec3(uintBitsToFloat(receivers[at]), uintBitsToFloat(receivers[at + 1u]), uintBitsToFloat(receivers[at + 2u]));
}
float recf(uint at) { return uintBitsToFloat(receivers[at]); }
vec3 batch3(uint at)
{
    return vec3(uintBitsToFloat(batches[at]), uintBitsToFloat(batches[at + 1u]), uintBitsToFloat(batches[at + 2u]));
}

struct ray_t {
    vec3 d;
    vec3 inv;  // 1 / component, 0 where parallel
    bvec3 parallel;
    bool valid;
};

ray_t ray_from(vec3 d)
{
    ray_t r;
    r.d = d;
    for (int a = 0; a < 3; ++a) {
        r.parallel[a] = abs(d[a]) < 1e-8;
        r.inv[a] = r.parallel[a] ? 0.0 : exact_div(1.0, d[a]);
    }
    r.valid = finite3(d) && dot3(d, d) >= 1e-12;
    return r;
}

bool box_hit(vec3 o, ray_t r, uint nb, float limit)
{
    precise float near = 0.0;
    precise float far = limit;
    for (int a = 0; a < 3; ++a) {
        float lo = uintBitsToFloat(nodes[nb + uint(a)]), hi = uintBitsToFloat(nodes[nb + 3u + uint(a)]);
        if (r.parallel[a]) {
            if (o[a] < lo || o[a] > hi)
                return false;
            continue;
        }
        precise float t1 = (lo - o[a]) * r.inv[a];
        precise float t2 = (hi - o[a]) * r.inv[a];
        near = max_of(near, min_of(t1, t2));
        far = min_of(far, max_of(t1, t2));
        if (near > far)
            return false;
    }
    return far > 1e-4;
}

// Moller-Trumbore; t is the distance along d.
bool triangle_hit(vec3 o, vec3 d, uint tb, out float t)
{
    t = 0.0;
    vec3 p0 = tri3(tb), p1 = tri3(tb + 3u), p2 = tri3(tb + 6u);
    precise vec3 e1 = p1 - p0;
    precise vec3 e2 = p2 - p0;
    precise vec3 p = cross3(d, e2);
    precise float det = dot3(e1, p);
    if (!is_finite(det) || abs(det) < 1e-8)
        return false;
    precise vec3 s = o - p0;
    precise float u = exact_div(dot3(s, p), det);
    if (is_nan(u) || u < 0.0 || u > 1.0)
        return false;
    precise vec3 q = cross3(s, e1);
    precise float v = exact_div(dot3(d, q), det);
    precise float uv = u + v;
    if (is_nan(v) || is_nan(uv) || v < 0.0 || uv > 1.0)
        return false;
    precise float hit = exact_div(dot3(e2, q), det);
    if (is_nan(hit) || hit <= 1e-4 || !is_finite(hit))
        return false;
    t = hit;
    return true;
}

// The walk of both queries: depth first from the root, the right child
// next and the left one stacked; a full stack passes a node's children by.
// A shadow ray (`any_hit`) ends at the first triangle that casts shadows
// within the fixed limit; else the nearest hit so far bounds the boxes.
// Returns the hit triangle's first word, or 0xFFFFFFFF.
uint walk(vec3 o, ray_t r, int skip, float limit, uint bb, bool any_hit)
{
    uint first_node = batches[bb + 3u], first_tri = batches[bb + 4u];
    precise float bound = limit;
    uint found = 0xFFFFFFFFu;
    uint stack[64];
    int depth = 0;
    uint at = 0u;
    for (;;) {
        uint nb = (first_node + at) * node_words;
        bool descended = false;
        if (box_hit(o, r, nb, bound)) {
            uint count = nodes[nb + 7u];
            if (count != 0u) {
                uint first = nodes[nb + 6u];
                for (uint i = first; i < first + count; ++i) {
                    uint tb = (first_tri + i) * triangle_words;
                    if ((any_hit && (tris[tb + 10u] & no_shadow_bit) != 0u) || int(tris[tb + 9u]) == skip)
                        continue;
                    float t;
                    if (!triangle_hit(o, r.d, tb, t) || !(t < bound))
                        continue;
                    if (any_hit)
                        return tb;
                    bound = t;
                    found = tb;
                }
            } else if (nodes[nb + 8u] != 0u && depth < 64) {
                stack[depth++] = nodes[nb + 8u];
                at = nodes[nb + 9u];
                descended = true;
            }
        }
        if (descended)
            continue;
        if (depth == 0)
            return found;
        at = stack[--depth];
    }
    return found;
}

bool occluded(vec3 o, ray_t r, int skip, float limit, uint bb)
{
    if (int(batches[bb + 5u]) <= 0 || !r.valid || !finite3(o) || is_nan(limit) || limit <= 0.0)
        return false;
    return walk(o, r, skip, limit, bb, true) != 0xFFFFFFFFu;
}

// The nearest triangle other than `skip` along d: its colour as seen.
bool closest_hit(vec3 o, vec3 d, int skip, uint bb, out uint colour)
{
    colour = 0u;
    ray_t r = ray_from(d);
    if (int(batches[bb + 5u]) <= 0 || !r.valid || !finite3(o))
        return false;
    uint found = walk(o, r, skip, far_away, bb, false);
    if (found == 0xFFFFFFFFu)
        return false;
    uint bits = tris[found + 10u];
    colour = bits & 0xFFFFFFu;
    if ((bits & one_sided_bit) != 0u) {
        vec3 p0 = tri3(found);
        precise vec3 e1 = tri3(found + 3u) - p0;
        precise vec3 e2 = tri3(found + 6u) - p0;
        if (dot3(cross3(e1, e2), d) > 0.0)
            colour = 0x202020u;
    }
    return true;
}

// Where a picture position lands on a receiver: the first of its two
// triangles holding it (screen weights with a margin of 0.01), the view
// point blended perspective-correct, and that triangle's normal.
bool locate(uint rb, float x, float y, bool lit_only, vec3 light, out vec3 at, out vec3 n)
{
    at = vec3(0.0);
    n = vec3(0.0);
    for (uint k = 0u; k < 2u; ++k) {
        uint tb = rb + 19u * k;
        float inv = recf(tb + 18u);
        if (inv == 0.0)
            continue;
        vec3 nn = rec3(tb + 15u);
        float facing = dot3(nn, light);
        if (lit_only && (is_nan(facing) || facing <= 1e-4))
            continue;
        precise float dx = x - recf(tb + 9u);
        precise float dy = y - recf(tb + 10u);
        float e1x = recf(tb + 11u), e1y = recf(tb + 12u), e2x = recf(tb + 13u), e2y = recf(tb + 14u);
        precise float ga = e2y * dx;
        precise float gb = e2x * dy;
        precise float g = (ga - gb) * inv;
        precise float fa = e1x * dy;
        precise float fb = e1y * dx;
        precise float f = (fa - fb) * inv;
        precise float gf = g + f;
        precise float upper = 1.0 + 0.01;
        if (g < -0.01 || f < -0.01 || gf > upper)
            continue;
        vec3 p0 = rec3(tb), p1 = rec3(tb + 3u), p2 = rec3(tb + 6u);
        precise float rest = (1.0 - g) - f;
        precise float w0 = exact_div(rest, p0.z);
        precise float w1 = exact_div(g, p1.z);
        precise float w2 = exact_div(f, p2.z);
        precise float r = (w0 + w1) + w2;
        if (!is_finite(r) || !(r > 0.0))
            continue;
        precise vec3 a0 = p0 * w0;
        precise vec3 a1 = p1 * w1;
        precise vec3 a2 = p2 * w2;
        precise vec3 sum = (a0 + a1) + a2;
        at = div3(sum, r);
        n = nn;
        return true;
    }
    return false;
}

// Secondary rays leave the surface a little off it.
vec3 offset_point(vec3 at, vec3 n)
{
    precise float e = max_of(length3(at) * 1e-4, 0.002);
    precise vec3 o = at + n * e;
    return o;
}

bool in_shadow(uint rb, uint bb, float x, float y)
{
    vec3 light = batch3(bb);
    vec3 at, n;
    if (!locate(rb, x, y, true, light, at, n))
        return false;
    return occluded(offset_point(at, n), ray_from(light), int(receivers[rb + 38u]), far_away, bb);
}

bool reflection(uint rb, uint bb, float x, float y, out uint colour)
{
    colour = 0u;
    vec3 at, n;
    if (!locate(rb, x, y, false, batch3(bb), at, n))
        return false;
    float distance = length3(at);
    if (!is_finite(distance) || distance < 1e-6)
        return false;
    vec3 v = div3(at, distance);
    vec3 mirror = rec3(rb + 41u);
    vec3 N = (mirror.x != 0.0 || mirror.y != 0.0 || mirror.z != 0.0) ? mirror : n;
    precise float k = 2.0 * dot3(v, N);
    precise vec3 r = v - N * k;
    return closest_hit(offset_point(at, n), r, int(receivers[rb + 38u]), bb, colour);
}

float glow(uint rb, uint bb, float x, float y)
{
    uint lamps = batches[bb + 6u];
    vec3 at, n;
    if (lamps == 0u || !locate(rb, x, y, false, batch3(bb), at, n))
        return 0.0;
    vec3 o = offset_point(at, n);
    int id = int(receivers[rb + 38u]);
    precise float sum = 0.0;
    for (uint i = 0u; i < lamps; ++i) {
        uint lb = bb + 7u + 5u * i;
        if (int(batches[lb + 3u]) == id)
            continue;
        precise vec3 d = batch3(lb) - o;
        precise float u = length3(d);
        if (is_nan(u) || !(u > 1e-4 && u < 16.0))
            continue;
        vec3 towards = div3(d, u);
        precise float c = dot3(towards, n);
        if (is_nan(c) || !(c > 0.0))
            continue;
        if (occluded(o, ray_from(towards), id, u, bb))
            continue;
        precise float fade = 1.0 - exact_div(u, 16.0);
        precise float a = uintBitsToFloat(batches[lb + 4u]) * 2.0;
        precise float b = a * c;
        precise float ff = fade * fade;
        precise float term = b * ff;
        sum = sum + term;
    }
    return sum;
}

uint channel_of(uint c, uint shift) { return (c >> shift) & 0xFFu; }

uint darken(uint c)
{
    uint out_c = c & 0xFF000000u;
    for (uint shift = 0u; shift < 24u; shift += 8u)
        out_c |= ((channel_of(c, shift) * 128u + 127u) / 255u) << shift;
    return out_c;
}

uint add_glow(uint c, float t)
{
    precise float v = t < 0.0 ? 0.0 : (1.0 < t ? 1.0 : t);
    if (is_nan(v))
        v = 0.0;
    precise float r = 100.0 * v + 0.5;
    precise float g = 82.0 * v + 0.5;
    precise float b = 8.0 * v + 0.5;
    uint out_c = c & 0xFF000000u;
    out_c |= min(channel_of(c, 16u) + uint(int(r)), 255u) << 16u;
    out_c |= min(channel_of(c, 8u) + uint(int(g)), 255u) << 8u;
    out_c |= min(channel_of(c, 0u) + uint(int(b)), 255u);
    return out_c;
}

uint mix_colour(uint c, uint reflected, uint w)
{
    uint out_c = c & 0xFF000000u;
    for (uint shift = 0u; shift < 24u; shift += 8u)
        out_c |= ((channel_of(c, shift) * (255u - w) + channel_of(reflected, shift) * w + 127u) / 255u) << shift;
    return out_c;
}

// The half-resolution block word: what was wanted for the block and found.
const uint block_reflection_wanted = 0x80000000u, block_reflection_found = 0x40000000u;
const uint block_shadow_wanted = 0x20000000u, block_shadowed = 0x10000000u, block_glow = 0x08000000u;
