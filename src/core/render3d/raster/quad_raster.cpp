#include "core/board/corvin.h"
#include "core/render3d/raster/pixel_fill.h"
#include "core/render3d/raster/raster_job.h"
#include "core/render3d/raytrace/raytrace.h"

#include <algorithm>
#include <cmath>

// One quad into the picture. At the native scale the board's own rule: an
// integer edge walk in 16.16 fixed point down two chains of corners. At
// higher scales the pixel-centre rule on the float screen positions: a row
// is covered where its centre lies between the edges, a column where its
// centre does. Shadow polygons draw every other pixel at the native scale
// and halve what lies beneath at higher ones, marking it so that a pixel is
// never darkened twice; a quad collapsed to two screen points is a line.

using namespace render3d;

namespace {

constexpr uint32_t inverted_colour = 0x80000000;  // the colour word is stored complemented
constexpr uint32_t colour_bits = 0x00FFFFFF;

// Writes the spans of one quad: solid, shadow, or shadow with the owner
// test (the quads of this call that may be darkened are marked).
struct span_writer {
    raster_job& job;
    uint32_t colour;
    bool shadow;
    bool scaled;
    int32_t* owner = nullptr;  // the owner buffer while the owner test is on
    int32_t owner_width = 0;
    int32_t epoch = 0;
    const uint8_t* receives = nullptr;

    uint32_t* row_pixels(int32_t row) const { return job.picture.row(row); }

    void solid(int32_t row, int32_t a, int32_t b) const
    {
        if (job.shading) {
            uint32_t* px = row_pixels(row);
            for (int32_t x = a; x <= b; ++x)
                px[x] = job.shading->shade(colour, x, row);
            return;
        }
        fill_words(row_pixels(row) + a, b - a + 1, colour);
    }

    // Halves a pixel toward the shadow colour once; a shadow over nothing
    // keeps the shadow's half for the board to mix with what lies beneath.
    static void darken(uint32_t& p, uint32_t half_shadow)
    {
        if (p == empty_pixel)
            p = half_shadow + shadow_over_nothing;
        else if (!(p & shadowed_bit))
            p = half_shadow + ((p >> 1) & half_mask) + shadowed_bit;
    }

    void shadow_span(int32_t row, int32_t a, int32_t b) const
    {
        uint32_t* px = row_pixels(row);
        if (!scaled) {
            for (int32_t x = a + ((row ^ a) & 1); x <= b; x += 2)
                px[x] = colour & colour_bits;
            return;
        }
        job.note_shadow_row(row);
        const uint32_t h = (colour >> 1) & half_mask;
        for (int32_t x = a; x <= b; ++x)
            darken(px[x], h);
    }

    void span(int32_t row, int32_t a, int32_t b) const
    {
        if (b < a)
            return;
        if (!owner) {
            shadow ? shadow_span(row, a, b) : solid(row, a, b);
            return;
        }
        int32_t* own = owner + std::size_t(row) * std::size_t(owner_width);
        if (job.owner_tested) {
            // A car's shadow darkens what no quad of this call drew and
            // what the game lets it fall on, never the car itself.
            uint32_t* px = row_pixels(row);
            const uint32_t h = (colour >> 1) & half_mask;
            bool wrote = false;
            for (int32_t x = a; x <= b; ++x) {
                uint32_t& p = px[x];
                if (p == empty_pixel) {
                    p = h + shadow_over_nothing;
                    wrote = true;
                } else if (!(p & shadowed_bit)) {
                    const int32_t k = own[x] - epoch - 1;
                    if (k < 0 || receives[k]) {
                        p = h + ((p >> 1) & half_mask) + shadowed_bit;
                        wrote = true;
                    }
                }
            }
            if (wrote)
                job.note_shadow_row(row);
            return;
        }
        if (shadow) {
            shadow_span(row, a, b);
            return;
        }
        fill_words(reinterpret_cast<uint32_t*>(own + a), b - a + 1, uint32_t(epoch + job.quad_index + 1));
        solid(row, a, b);
    }
};

// One row from x values in 16.16, clipped to the job's columns.
template <class W>
void fixed_span(const W& w, int32_t row, int64_t xa, int64_t xb)
{
    const int32_t a = int32_t(std::max<int64_t>(w.job.clip_x0, xa >> 16));
    const int32_t b = int32_t(std::min<int64_t>(w.job.clip_x1, xb >> 16));
    w.span(row, a, b);
}

// A single row from `first` to `last` (16.16), not reordered.
template <class W>
void fill_flat_quad(const W& w, int64_t row, int64_t first, int64_t last)
{
    if (row < w.job.view.clip_y0 || row > w.job.view.clip_y1)
        return;
    fixed_span(w, int32_t(row), first, last);
}

// One chain of corners from the top vertex, in one direction round the quad.
struct chain {
    int dir = 1;
    int next = 0;
    int64_t x = 0;
    int64_t step = 0;
};

// Rows are counted in 64 bits: a game may put corners at both ends of the
// int range, whose distance an int does not hold. Within a section the x
// values stay between the edge's two ends, the steps being truncated.
template <class W>
void edge_walk(const W& w, const render3d::quad_t& q)
{
    int64_t xs[4];
    int64_t ys[4];
    for (int k = 0; k < 4; ++k) {
        xs[k] = int64_t(q.corners[k]->screen_x) * 65536;
        ys[k] = q.corners[k]->screen_y;
    }
    int top = 0;
    int64_t ymax = ys[0];
    for (int k = 1; k < 4; ++k) {
        if (ys[k] < ys[top])
            top = k;
        ymax = std::max(ymax, ys[k]);
    }
    const int64_t ymin = ys[top];
    const view_t& v = w.job.view;
    if (ymin == ymax) {
        fill_flat_quad(w, ymin, *std::min_element(xs, xs + 4), *std::max_element(xs, xs + 4));
        return;
    }
    if (ymin > v.clip_y1 || v.clip_y0 >= ymax)
        return;
    const int64_t end_row = std::min<int64_t>(ymax, v.clip_y1);

    // An edge starts at its upper vertex's x; corners at or above the row
    // it starts on are stepped over.
    auto start = [&](chain& c, int from, int64_t row) {
        int vertex = from;
        int n = (vertex + c.dir) & 3;
        for (int guard = 0; guard < 3 && ys[n] <= row; ++guard) {
            vertex = n;
            n = (vertex + c.dir) & 3;
        }
        c.next = n;
        c.x = xs[vertex];
        const int64_t dy = ys[n] - ys[vertex];
        c.step = dy > 0 ? (xs[n] - xs[vertex]) / dy : 0;
    };
    chain down{-1};  // through decreasing corner indices
    chain up{1};
    int64_t y = ymin;
    start(down, top, y);
    start(up, top, y);
    while (y < ymax) {
        const int64_t section_end = std::min(ys[down.next], ys[up.next]);
        if (y < v.clip_y0) {
            // Rows above the view only advance the edges (exactly, the
            // steps being whole numbers).
            const int64_t skip = std::min<int64_t>(section_end, v.clip_y0) - y;
            down.x += down.step * skip;
            up.x += up.step * skip;
            y += skip;
        }
        for (; y < section_end; ++y) {
            if (y > end_row)
                return;
            fixed_span(w, int32_t(y), std::min(down.x, up.x), std::max(down.x, up.x));
            down.x += down.step;
            up.x += up.step;
        }
        for (chain* c : {&down, &up}) {
            if (ys[c->next] != y)
                continue;
            if (y < ymax)
                start(*c, c->next, y);
            else
                c->x = xs[c->next];
        }
    }
    // The last row: the two chains' ends in a fixed order, drawn for quads
    // whose decreasing chain is the left one.
    if (ymax == end_row)
        fill_flat_quad(w, ymax, down.x, up.x);
}

// The pixel-centre rule on the float screen positions.
void scan_quad_centres(const span_writer& w, const render3d::quad_t& q)
{
    const view_t& v = w.job.view;
    float xs[4], ys[4];
    float ymin = q.corners[0]->screen_yf, ymax = ymin;
    for (int k = 0; k < 4; ++k) {
        xs[k] = q.corners[k]->screen_xf;
        ys[k] = q.corners[k]->screen_yf;
        ymin = std::min(ymin, ys[k]);
        ymax = std::max(ymax, ys[k]);
    }
    const int32_t first = std::max(ceil_to_held_int(ymin - 0.5f), v.clip_y0);
    const int32_t last = std::min(ceil_to_held_int(ymax - 0.5f) - 1, v.clip_y1);
    if (first > last)
        return;

    struct edge {
        float x_top, y_top, y_bottom, dx, dy;
    };
    edge edges[4];
    int count = 0;
    for (int k = 1; k <= 4; ++k) {
        const int a = k - 1, b = k & 3;
        if (ys[a] == ys[b])
            continue;
        const int t = ys[a] < ys[b] ? a : b;
        const int u = t == a ? b : a;
        edges[count++] = {xs[t], ys[t], ys[u], xs[u] - xs[t], ys[u] - ys[t]};
    }
    for (int32_t r = first; r <= last; ++r) {
        const float yc = float(r) + 0.5f;
        float cross[4];
        int n = 0;
        for (int e = 0; e < count; ++e) {
            const edge& g = edges[e];
            if (g.y_top <= yc && yc < g.y_bottom)
                cross[n++] = g.x_top + (yc - g.y_top) * g.dx / g.dy;
        }
        if (n < 2)
            continue;
        for (int i = 1; i < n; ++i) {  // at most four crossings
            const float v = cross[i];
            int j = i;
            for (; j > 0 && cross[j - 1] > v; --j)
                cross[j] = cross[j - 1];
            cross[j] = v;
        }
        for (int p = 0; p + 1 < n; p += 2) {
            const int32_t a = std::max(ceil_to_held_int(cross[p] - 0.5f), w.job.clip_x0);
            const int32_t b = std::min(ceil_to_held_int(cross[p + 1] - 0.5f) - 1, w.job.clip_x1);
            w.span(r, a, b);
        }
    }
}

// The edge walk's spans handed on instead of drawn (the GPU's gathering).
struct span_collector {
    struct {
        const view_t& view;
        int32_t clip_x0, clip_x1;
    } job;
    void (*out)(void*, int32_t, int32_t, int32_t);
    void* context;
    void span(int32_t row, int32_t a, int32_t b) const
    {
        if (b >= a)
            out(context, row, a, b);
    }
};

}  // namespace

void render3d::edge_walk_spans(const view_t& v, const quad_t& q, void (*out)(void*, int32_t, int32_t, int32_t),
                               void* context)
{
    edge_walk(span_collector{{v, v.clip_x0, v.clip_x1}, out, context}, q);
}

corvin_raytrace::receiver render3d::receiver_of(const quad_t& q, const std::array<float, 3>& light)
{
    std::array<glm::vec3, 4> at;
    std::array<glm::vec2, 4> screen;
    for (std::size_t k = 0; k < 4; ++k) {
        const corvin::point_t& p = *q.corners[k];
        at[k] = {p.x, p.y, p.z};
        screen[k] = {p.screen_xf, p.screen_yf};
    }
    return corvin_raytrace::receiver(at, screen, {light[0], light[1], light[2]}, q.receiver, q.mirror);
}

void corvin::raster_quad(raster_job& job, const quad_t& quad)
{
    const bool receives = job.scene && quad.receiver != -1 && !(quad.colour & shadow_polygon_bit) &&
                          (rt_shadows || quad.reflect != 0);
    if (!receives) {
        draw_quad(job, quad);
        return;
    }
    const view_t& v = job.view;
    if (!gameplay.wireframe_colour) {
        auto above = [&](const point_t* p) {
            return p->screen_y < v.clip_y0 && p->screen_yf < float(v.clip_y0) - 1.0f;
        };
        auto below = [&](const point_t* p) {
            return p->screen_y > v.clip_y1 && p->screen_yf > float(v.clip_y1) + 1.0f;
        };
        if (std::all_of(quad.corners.begin(), quad.corners.end(), above) ||
            std::all_of(quad.corners.begin(), quad.corners.end(), below))
            return;
    }
    const corvin_raytrace::receiver surface = receiver_of(quad, job.light);
    const int mode = (rt_shadows ? corvin_raytrace::receiver_shading::mode_shadows : 0) | int(quad.reflect);
    corvin_raytrace::receiver_shading shading(*job.scene, surface, {job.lamps, job.lamp_count}, mode,
                                              job.picture.width, rt_half_shadows != 0, rt_half_reflections != 0);
    job.shading = &shading;
    draw_quad(job, quad);
    job.shading = nullptr;
}

void corvin::draw_quad(raster_job& job, const quad_t& quad)
{
    uint32_t c = quad.colour;
    if (c & inverted_colour)
        c = ~c;
    const bool shadow = (c & shadow_polygon_bit) != 0;

    if (gameplay.wireframe_colour) {
        const std::optional<uint32_t> wire = gameplay.wireframe_colour(quad.object, quad.colour);
        if (!wire)
            return;
        for (int k = 1; k <= 4; ++k) {
            const point_t& a = *quad.corners[k - 1];
            const point_t& b = *quad.corners[k & 3];
            if (a.screen_x == b.screen_x && a.screen_y == b.screen_y)
                continue;
            draw_line(job.clip_x0, job.clip_x1, job.clip_y0, job.clip_y1, job, a.screen_x, a.screen_y, b.screen_x,
                      b.screen_y, false, *wire);
        }
        return;
    }

    // Corners on exactly two screen points make a line.
    const point_t& c0 = *quad.corners[0];
    if (const point_t* other = line_end(quad)) {
        draw_line(job.clip_x0, job.clip_x1, job.clip_y0, job.clip_y1, job, c0.screen_x, c0.screen_y, other->screen_x,
                  other->screen_y, shadow, c & ~shadow_polygon_bit);
        return;
    }

    span_writer w{job, c, shadow, scaled};
    if (owner_test_on) {
        w.owner = pixel_owner.data();
        w.owner_width = owner_width;
        w.epoch = owner_epoch;
        w.receives = owner_receives.data();
    }
    if (hires_raster)
        scan_quad_centres(w, quad);
    else
        edge_walk(w, quad);
}
