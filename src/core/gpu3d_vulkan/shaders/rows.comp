#version 450
#extension GL_GOOGLE_include_directive : require
// One row of one gpu_rows polygon: where the row's pixel-centre line
// crosses the polygon's edges, paired left to right into at most two spans.
layout(local_size_x = 64) in;
#include "common.glsl"
#include "fdiv.glsl"
layout(push_constant) uniform params { uint k_total; uint k_jobs; uint k_first; };
layout(std430, binding = 0) readonly buffer poly_buffer { uint polys[]; };
layout(std430, binding = 1) readonly buffer jobpoly_buffer { uint jobpoly[]; };
layout(std430, binding = 2) readonly buffer jobbase_buffer { uint jobbase[]; };
layout(std430, binding = 3) buffer span_buffer { int spans[]; };

int ceil_to_int(float v)
{
    if (!(v > -2147483648.0 && v < 2147483648.0))
        return int(0x80000000u);
    return int(ceil(v));
}

void write_span(uint slot, int p, int y, int first, int last)
{
    spans[4u * slot] = p;
    spans[4u * slot + 1u] = y;
    spans[4u * slot + 2u] = first;
    spans[4u * slot + 3u] = last;
}

void main()
{
    uint t = item_number();
    if (t >= k_total)
        return;
    uint lo = 0u, hi = k_jobs - 1u;
    while (lo < hi) {
        uint mid = (lo + hi + 1u) / 2u;
        if (jobbase[mid] <= t)
            lo = mid;
        else
            hi = mid - 1u;
    }
    uint i = t - jobbase[lo];
    uint p = jobpoly[lo];
    uint base = p * poly_words;
    int y = int(polys[base + f_first_row]) + int(i);
    uint slot = k_first + polys[base + f_span_base] + 2u * i;
    write_span(slot, int(p), y, 1, 0);
    write_span(slot + 1u, int(p), y, 1, 0);

    precise float c = float(y) + 0.5;
    float cross[4];
    int n = 0;
    for (uint e = 0u; e < 4u; ++e) {
        uint a = e, b = (e + 1u) & 3u;
        float xa = uintBitsToFloat(polys[base + a]), ya = uintBitsToFloat(polys[base + 4u + a]);
        float xb = uintBitsToFloat(polys[base + b]), yb = uintBitsToFloat(polys[base + 4u + b]);
        if (ya == yb)
            continue;
        float xt = ya < yb ? xa : xb, yt = ya < yb ? ya : yb;
        float xu = ya < yb ? xb : xa, yu = ya < yb ? yb : ya;
        if (!(yt <= c && c < yu))
            continue;
        precise float dx = xu - xt;
        precise float dy = yu - yt;
        precise float num = (c - yt) * dx;
        precise float x = xt + exact_div(num, dy);
        cross[n++] = x;
    }
    if (n < 2)
        return;
    for (int k = 1; k < n; ++k) {
        float v = cross[k];
        int j = k;
        for (; j > 0 && cross[j - 1] > v; --j)
            cross[j] = cross[j - 1];
        cross[j] = v;
    }
    int clip_x0 = int(polys[base + f_clip_x0]), clip_x1 = int(polys[base + f_clip_x1]);
    for (int k = 0; k + 1 < n; k += 2) {
        precise float left = cross[k] - 0.5;
        precise float right = cross[k + 1] - 0.5;
        int first = max(ceil_to_int(left), clip_x0);
        int last = min(ceil_to_int(right) - 1, clip_x1);
        write_span(slot + uint(k / 2), int(p), y, first, last);
    }
}
