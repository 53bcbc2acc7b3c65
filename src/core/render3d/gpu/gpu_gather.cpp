/*
 * Turns each batch of quads into records in vectors shared by the whole frame. gpu_frame_start
 * empties them, then gather_gpu_batch appends one batch at a time, calling gather_rt_batch first
 * when tracing is on. Records refer to each other by position: a span names its polygon, a polygon
 * its batch, and gpu_receiver_index runs parallel to the polygons, so nothing may be inserted or
 * dropped out of step. The quad pointers and view are kept too, for a redraw on the CPU.
 */
#include "core/board/corvin.h"
#include "core/render3d/raster/raster_job.h"
#include "core/render3d/raytrace/raytrace.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <tuple>

// Gathering for the GPU: where the CPU would draw a batch, its sorted quads
// become flat polygon records in drawing order. At higher scales the GPU
// finds a polygon's spans itself from the float corners, so only its row
// range is worked out here; at the native scale the board's own edge walk
// makes the spans, and lines are stepped here into spans too. With traced
// effects each batch also leaves its hierarchy, triangles and lamps, and
// each receiving quad a receiver record, for the kernels to trace the same
// rays the CPU would.

using namespace render3d;

namespace {

constexpr uint32_t inverted_colour = 0x80000000;
constexpr uint32_t polygon_address_bits = 0x7FFFFF;
constexpr float vertex_limit = 10000000.0f;

bool switch_present(const char* name) { return std::getenv(name) != nullptr; }

// Read from the steady clock, so only the difference between two calls has a meaning.
int64_t wall_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Lets edge_walk_spans, which takes a plain function and a context pointer, append to the frame's
// spans. The row range starts inverted, so row_max < row_min afterwards means that no span
// arrived.
struct span_sink {
    std::vector<gpu3d::span>& spans;
    int32_t polygon;
    int32_t row_min = 0x40000000, row_max = -1;
    static void add(void* context, int32_t row, int32_t first, int32_t last)
    {
        span_sink& s = *static_cast<span_sink*>(context);
        s.spans.push_back({s.polygon, row, first, last});
        s.row_min = std::min(s.row_min, row);
        s.row_max = std::max(s.row_max, row);
    }
};

}  // namespace

void corvin::gpu_frame_start()
{
    gpu_polygons.clear();
    gpu_spans.clear();
    gpu_receiver_index.clear();
    gpu_receivers.clear();
    gpu_rt_batches.clear();
    gpu_nodes.clear();
    gpu_triangles.clear();
    gpu_batches.clear();
    gpu_quads.clear();
    gpu_rows_total = 0;
    // Inverted ranges let the first min and max set both ends; a shadow range still inverted at
    // drawing time means that the frame has no shadow rows to mark.
    gpu_row_min = gpu_shadow_row_min = 0x40000000;
    gpu_row_max = gpu_shadow_row_max = -1;
    gpu_abort = false;
    gpu_gather_ms = 0.0;
    gpu_gathering = keep_batches;
}

// Returns the gathering time of the whole frame so far in milliseconds, not of this batch alone. A
// batch is recorded even for a count of zero.
double corvin::gather_gpu_batch(const view_t& v, int count)
{
    const int64_t start = wall_ns();
    static const bool no_shadow_depth = switch_present("CV_NO_SHADOW_DEPTH");
    static const bool log_gpu = switch_present("CV_LOG_GPU3D");
    // Without a profile the floor is 0; no unsigned address is below that, so no polygon counts as
    // under the floor and depth_mode stays off.
    const uint32_t floor = video_profile ? video_profile->object_polygon_floor : 0;
    const bool depth_mode = hires_raster && scaled && !no_shadow_depth && floor != 0;
    const int32_t group = int32_t(gpu_batches.size());

    gpu_batch& batch = gpu_batches.emplace_back();
    batch.clip_x0 = v.clip_x0;
    batch.clip_x1 = v.clip_x1;
    batch.clip_y0 = v.clip_y0;
    batch.clip_y1 = v.clip_y1;
    batch.first_quad = gpu_quads.size();
    batch.quad_count = uint64_t(std::max(count, 0));
    batch.view = v;
    const bool traced = rt_shadows || rt_reflections;
    bool traced_batch = false, lamps_present = false;
    // Has to come before the loop: the receivers added there need batch.light and the lamp flag.
    if (traced)
        std::tie(traced_batch, lamps_present) = gather_rt_batch(batch, v, count);
    // Stores pointers, so the quads must outlive the frame's drawing. All go in before the loop
    // can skip one or abort, which gives the CPU fallback the full batch.
    gpu_quads.insert(gpu_quads.end(), quad_list.get(), quad_list.get() + std::max(count, 0));
    // The receiver of a polygon record about to be appended (-1: none).
    auto receiver_of = [&](const quad_t& q, bool shadow_bits) {
        if (!traced)
            return;
        int32_t index = -1;
        if (traced_batch && !shadow_bits && q.receiver != -1 && (rt_shadows || q.reflect != 0)) {
            // The index is taken before add_gpu_receiver appends its one record, so it names that
            // record.
            index = int32_t(gpu_receivers.size());
            add_gpu_receiver(q, batch.light, group, lamps_present);
        }
        // Pushed for untraced polygons too, as -1, to keep one entry per polygon record.
        gpu_receiver_index.push_back(index);
    };

    auto widen = [this](int32_t lo, int32_t hi, bool shadow) {
        gpu_row_min = std::min(gpu_row_min, lo);
        gpu_row_max = std::max(gpu_row_max, hi);
        if (shadow) {
            gpu_shadow_row_min = std::min(gpu_shadow_row_min, lo);
            gpu_shadow_row_max = std::max(gpu_shadow_row_max, hi);
        }
    };

    for (int i = 0; i < count && !gpu_abort && v.clip_y1 >= v.clip_y0; ++i) {
        const quad_t& q = *quad_list[i];
        const uint32_t raw = q.colour;
        // Bit 31 marks a complemented colour, and undoing it flips bit 24 as well: raw 0xFEDFDFDF
        // has R false, but decodes to 0x01202020 with U true. Without bit 31 the two always agree.
        const uint32_t decoded = (raw & inverted_colour) ? ~raw : raw;
        const bool R = (raw & shadow_polygon_bit) != 0;
        const bool U = (decoded & shadow_polygon_bit) != 0;
        // The position this quad's record will take. A quad skipped below appends no record, so
        // the next one reuses the number.
        const int32_t index = int32_t(gpu_polygons.size());

        // Corners on exactly two screen points make a line.
        const point_t& c0 = *q.corners[0];
        if (const point_t* other = line_end(q)) {
            int32_t xa = c0.screen_x, ya = c0.screen_y, xb = other->screen_x, yb = other->screen_y;
            if (!clip_line(v.clip_x0, v.clip_x1, v.clip_y0, v.clip_y1, xa, ya, xb, yb))
                continue;
            const std::size_t first_span = gpu_spans.size();
            // A translucent line keeps only pixels where x and y are both even or both odd, so its
            // neighbours on a row lie two apart: on row 3, pixels 1, 3 and 5 merge into one span
            // from 1 to 5.
            const int32_t step = U ? 2 : 1;
            int32_t lo = 0x40000000, hi = -1;
            step_line(xa, ya, xb, yb, [&](int32_t x, int32_t y) {
                if (x >= 0 && x < frame_width && y >= 0 && y < frame_height && (!U || ((x ^ y) & 1) == 0)) {
                    // Looks only at spans added for this line, so it can't extend the previous
                    // polygon's last one. The pointer is fetched anew for each pixel because
                    // push_back may move the vector.
                    gpu3d::span* last = gpu_spans.size() > first_span ? &gpu_spans.back() : nullptr;
                    if (last && last->row == y && x == last->last + step)
                        last->last = x;
                    else if (last && last->row == y && x == last->first - step)
                        last->first = x;
                    else
                        gpu_spans.push_back({index, y, x, x});
                    lo = std::min(lo, y);
                    hi = std::max(hi, y);
                }
            });
            if (gpu_spans.size() == first_span)
                continue;
            gpu3d::polygon line{};
            line.colour = decoded & ~shadow_polygon_bit;
            line.flags = gpu3d::no_depth | (U ? gpu3d::alternate : 0);
            line.group = group;
            gpu_polygons.push_back(line);
            receiver_of(q, true);
            widen(lo, hi, false);
            continue;
        }

        const bool L = (q.object & polygon_address_bits) < floor;
        // In depth mode the raw shadow bit decides first, otherwise only the decoded one counts.
        // With a floor of 0x80000, colour 0x01202020 on object 0x90000 gives shadow with
        // shadow_depth, on object 0x10000 shadow with own_group. Outside depth mode that second
        // quad gets shadow with own_group when scaled, and alternate with own_group at native
        // scale.
        uint32_t flags;
        if (depth_mode && R && !L)
            flags = gpu3d::shadow | gpu3d::shadow_depth;
        else if (depth_mode && R)
            flags = U ? gpu3d::shadow | gpu3d::own_group : gpu3d::own_group;
        else if (!U)
            flags = L ? gpu3d::own_group : 0;
        else
            flags = (scaled ? gpu3d::shadow : gpu3d::alternate) | (L ? gpu3d::own_group : 0);
        gpu3d::polygon p{};
        p.colour = (flags & gpu3d::alternate) ? decoded & 0xFFFFFF : decoded;
        p.flags = flags;
        p.group = group;
        p.clip_x0 = v.clip_x0;
        p.clip_x1 = v.clip_x1;
        p.clip_y0 = v.clip_y0;
        p.clip_y1 = v.clip_y1;

        int32_t lo, hi;
        if (hires_raster) {
            bool out_of_range = false;
            for (int k = 0; k < 4; ++k) {
                p.x[k] = q.corners[k]->screen_xf;
                p.y[k] = q.corners[k]->screen_yf;
                // Written as a negated comparison so that NaN, which fails every comparison,
                // counts as out of range too.
                if (!(std::fabs(p.x[k]) < vertex_limit) || !(std::fabs(p.y[k]) < vertex_limit))
                    out_of_range = true;
            }
            if (out_of_range) {
                // One such vertex gives up the whole frame, not just this quad: later batches add
                // no polygons, and draw_3d_gpu has the CPU draw everything.
                gpu_abort = true;
                if (log_gpu)
                    std::fprintf(stderr, "gpu3d: a vertex out of range (frame %llu, obj %06x: %g,%g %g,%g %g,%g %g,%g)\n",
                                 static_cast<unsigned long long>(frame_count), q.object, double(p.x[0]),
                                 double(p.y[0]), double(p.x[1]), double(p.y[1]), double(p.x[2]), double(p.y[2]),
                                 double(p.x[3]), double(p.y[3]));
                break;
            }
            const float ymin = std::min({p.y[0], p.y[1], p.y[2], p.y[3]});
            const float ymax = std::max({p.y[0], p.y[1], p.y[2], p.y[3]});
            // Keeps the rows whose centre lies between the corners' extremes: 10.2 to 12.7 gives
            // rows 10 to 12, with centres 10.5 to 12.5. From 10.6 to 11.4 no centre is met, so lo
            // = 11, hi = 10 and the quad is skipped.
            lo = std::max(ceil_to_int(ymin - 0.5f), v.clip_y0);
            hi = std::min(ceil_to_int(ymax - 0.5f) - 1, v.clip_y1);
            if (hi < lo)
                continue;
            p.flags |= gpu3d::gpu_rows;
            p.first_row = lo;
            p.rows = hi - lo + 1;
            // Reserves two slots per row, matching the slot count draw_3d_gpu passes on: after a
            // first polygon of 3 rows the next one starts at slot 6.
            p.span_base = int32_t(2 * gpu_rows_total);
            gpu_rows_total += uint32_t(p.rows);
        } else {
            span_sink sink{gpu_spans, index};
            const std::size_t first_span = gpu_spans.size();
            edge_walk_spans(v, q, &span_sink::add, &sink);
            if (sink.row_max < sink.row_min)
                continue;
            lo = sink.row_min;
            hi = sink.row_max;
            if (traced) {
                // Where a traced polygon's own spans lie, for the tracing
                // to find the first pixel it draws in a block.
                p.span_base = int32_t(first_span);
                p.rows = int32_t(gpu_spans.size() - first_span);
            }
        }
        widen(lo, hi, (p.flags & gpu3d::shadow) != 0);
        gpu_polygons.push_back(p);
        // A shadow-style quad is drawn without tracing, whichever of its
        // two shadow bits is set.
        receiver_of(q, R || U);
    }
    gpu_gather_ms += double(wall_ns() - start) / 1e6;
    return gpu_gather_ms;
}

// Returns whether the batch has a hierarchy and whether it has lamps. A record is appended even
// when nothing is traced, so that a polygon's group also finds its entry in gpu_rt_batches.
std::pair<bool, bool> corvin::gather_rt_batch(gpu_batch& batch, const view_t& v, int count)
{
    corvin_raytrace::gpu_batch_rt& record = gpu_rt_batches.emplace_back();
    record = {};
    batch.light = shadow_light_dir(v);
    record.light = batch.light;
    // Offsets into the frame's shared vectors: if 40 nodes are there and this batch adds 25,
    // first_node is 40 and node_count 25.
    record.first_node = int32_t(gpu_nodes.size());
    record.first_triangle = int32_t(gpu_triangles.size());
    // Shadows need the hierarchy for any triangles at all, reflections alone only if some receiver
    // reflects. When it is not built node_count stays 0, and the batch gets no receivers.
    if (!triangle_list.empty() && (rt_shadows || (rt_reflections && any_reflective_receiver(count)))) {
        std::optional<corvin_raytrace::bvh> scratch;
        build_batch_bvh(scratch)->export_gpu(gpu_nodes, gpu_triangles);
        const std::vector<corvin_raytrace::lamp> lamps = corvin_raytrace::collect_lamps(triangle_list);
        record.lamp_count = int32_t(lamps.size());
        std::copy(lamps.begin(), lamps.end(), record.lamps.begin());
    }
    record.node_count = int32_t(gpu_nodes.size()) - record.first_node;
    // Kept even without a hierarchy, because draw_gpu_batches_on_cpu puts it back into
    // triangle_list.
    batch.triangles = triangle_list;
    return {record.node_count > 0, record.lamp_count > 0};
}

void corvin::add_gpu_receiver(const quad_t& q, const std::array<float, 3>& light, int32_t batch, bool lamps_present)
{
    const corvin_raytrace::receiver surface = receiver_of(q, light);
    // The quad's reflect value, 0, 2 or 4, is combined bitwise with the shadow mode, so one number
    // carries both effects.
    const int mode = (rt_shadows ? corvin_raytrace::receiver_shading::mode_shadows : 0) | int(q.reflect);
    surface.export_gpu(gpu_receivers.emplace_back(), batch, mode, lamps_present);
}
