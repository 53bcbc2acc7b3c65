#include "core/board/corvin.h"
#include "core/render3d/raster/raster_job.h"
#include "core/render3d/raytrace/raytrace.h"
#include "core/workers/row_pool.h"

#include <algorithm>
#include <cstdint>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

// A batch is one viewport's quads. Flushing it orders the quads and draws
// them (or leaves them gathered for the GPU); drawing splits the picture's
// rows into jobs on the worker pool, each job drawing every quad in list
// order within its own rows, so every pixel sees the quads in the order a
// single thread would draw them.

using namespace render3d;

namespace {

// The owner test: per pixel, which quad of this draw wrote it last. Values
// of earlier draws fall below the epoch, so the buffer is cleared only when
// the picture changes size or the values would overflow.
constexpr int64_t owner_value_limit = 0x7FFFFFFC;
constexpr uint32_t polygon_address_bits = 0x7FFFFF;
// Rows are cut into up to four jobs a thread so that uneven rows balance.
constexpr int rows_grain = 4;

bool switch_present(const char* name) { return std::getenv(name) != nullptr; }

// The rows a quad can touch, wide enough to hold both the pixel-centre
// rows of its float corners and the rows of its whole-pixel corners (a
// quad that collapses to a line is drawn from those). A job whose rows
// miss this span can pass the quad by without reading its corners again.
struct row_span {
    int32_t first, last;
};

row_span rows_touched(const corvin::quad_t& q)
{
    float ymin = q.corners[0]->screen_yf, ymax = ymin;
    int32_t imin = q.corners[0]->screen_y, imax = imin;
    for (int k = 1; k < 4; ++k) {
        ymin = std::min(ymin, q.corners[k]->screen_yf);
        ymax = std::max(ymax, q.corners[k]->screen_yf);
        imin = std::min(imin, q.corners[k]->screen_y);
        imax = std::max(imax, q.corners[k]->screen_y);
    }
    for (int k = 0; k < 4; ++k)
        if (!(q.corners[k]->screen_yf > -coordinate_limit && q.corners[k]->screen_yf < coordinate_limit))
            return {INT32_MIN, INT32_MAX};
    return {std::min(int32_t(std::floor(ymin)) - 1, imin), std::max(int32_t(std::ceil(ymax)) + 1, imax)};
}

// CV_PICK "x,y,frame": which quads change that pixel in that frame.
struct pick_switch {
    int32_t x = -1, y = -1;
    uint32_t frame = 0;
    pick_switch()
    {
        const char* text = std::getenv("CV_PICK");
        int px = -1, py = -1;
        unsigned f = 0;
        if (text && std::sscanf(text, "%d,%d,%u", &px, &py, &f) == 3) {
            x = px;
            y = py;
            frame = f;
        }
    }
    bool active(int32_t width, int32_t height, uint64_t frame_count) const
    {
        // A pick outside the picture names no pixel and stays off.
        return x >= 0 && x < width && y >= 0 && y < height && uint32_t(frame_count) == frame;
    }
};

void print_pick(const corvin::quad_t& q, int index, int count)
{
    std::fprintf(stderr, "pick: quad %d/%d obj %06x col %06x z %.2f:", index, count, q.object, q.colour & 0xFFFFFF,
                 double(q.depth));
    for (const corvin::point_t* p : q.corners)
        std::fprintf(stderr, " (%d,%d z%.2f)", p->screen_x, p->screen_y, double(p->z));
    std::fputc('\n', stderr);
}

}  // namespace

void corvin::flush_batch(bitmap_rgb32& target, const rectangle& clip)
{
    // Seams close the steps between ground objects of a replayed blended
    // picture; elsewhere there are none to close.
    if (!pending_seams.empty()) {
        if (smooth_replay && blend_active)
            build_seams();
        pending_seams.clear();
    }
    if (quad_cursor != quad_batch_start) {
        order_quads();
        draw_batch(target, clip);
    }
    triangle_list.clear();
    begin_batch();
}

void corvin::draw_batch(bitmap_rgb32& target, const rectangle& clip)
{
    const int count = int(quad_list_size);
    frame_quads += uint64_t(count);
    if (count > 0) {
        drawn_row_min = std::min(drawn_row_min, std::max(view.clip_y0, clip.min_y));
        drawn_row_max = std::max(drawn_row_max, std::min(clip.max_y, view.clip_y1));
    }
    const int32_t saved[4] = {view.clip_x0, view.clip_x1, view.clip_y0, view.clip_y1};
    // Within the rectangle, and never outside the picture whatever the list
    // or the caller asked for.
    view.clip_x0 = std::max({view.clip_x0, clip.min_x, 0});
    view.clip_y0 = std::max({view.clip_y0, clip.min_y, 0});
    view.clip_x1 = std::min({view.clip_x1, clip.max_x, target.width - 1});
    view.clip_y1 = std::min({view.clip_y1, clip.max_y, target.height - 1});
    auto restore = [&] {
        view.clip_x0 = saved[0];
        view.clip_x1 = saved[1];
        view.clip_y0 = saved[2];
        view.clip_y1 = saved[3];
    };
    if (keep_batches) {
        if (count > 0)
            gather_gpu_batch(view, count);
        restore();
        return;
    }

    const auto start = std::chrono::steady_clock::now();
    if (!overlay_parts_walk) {
        raster_quads(target, &view, count, nullptr);
    } else {
        // The overlay as a part: note where it may draw; a shadow cannot be
        // handed over (it must darken what lies beneath), so the overlay
        // falls back to the direct pass.
        if (count > 0 && view.clip_x0 <= view.clip_x1 && view.clip_y0 <= view.clip_y1) {
            if (overlay_rect.min_x > overlay_rect.max_x || overlay_rect.min_y > overlay_rect.max_y) {
                overlay_rect = {view.clip_x0, view.clip_x1, view.clip_y0, view.clip_y1};
            } else {
                overlay_rect.min_x = std::min(overlay_rect.min_x, view.clip_x0);
                overlay_rect.min_y = std::min(overlay_rect.min_y, view.clip_y0);
                overlay_rect.max_x = std::max(overlay_rect.max_x, view.clip_x1);
                overlay_rect.max_y = std::max(overlay_rect.max_y, view.clip_y1);
            }
        }
        const bool has_shadow = std::any_of(quad_list.get(), quad_list.get() + count,
                                            [](const quad_t* q) { return (q->colour & shadow_polygon_bit) != 0; });
        if (has_shadow)
            overlay_deferred = true;
        else if (!overlay_deferred)
            raster_quads(target, &view, count, nullptr);
    }
    draw_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    restore();
}

void corvin::raster_quads(bitmap_rgb32& target, view_t* v, int count, const std::array<float, 3>* light)
{
    // The light direction (the argument, else shadow_light_dir) and the
    // batch's bounding-volume hierarchy serve ray-traced receivers.
    std::optional<corvin_raytrace::bvh> scratch;
    const corvin_raytrace::bvh* scene = nullptr;
    std::vector<corvin_raytrace::lamp> lamps;
    const std::array<float, 3> light_dir = light ? *light : shadow_light_dir(*v);
    if (!triangle_list.empty() && (rt_shadows || (rt_reflections && any_reflective_receiver(count)))) {
        scene = build_batch_bvh(scratch);
        lamps = corvin_raytrace::collect_lamps(triangle_list);
    }
    auto traced = [&](raster_job& job) {
        job.scene = scene;
        job.lamps = lamps.data();
        job.lamp_count = lamps.size();
        job.light = light_dir;
    };

    static const pick_switch pick;
    const bool picking = pick.active(target.width, target.height, frame_count);

    static const bool no_shadow_depth = switch_present("CV_NO_SHADOW_DEPTH");
    const uint32_t floor = video_profile ? video_profile->object_polygon_floor : 0;
    const bool owner_test = hires_raster && scaled && !no_shadow_depth && floor != 0;
    if (owner_test) {
        const std::size_t pixels = std::size_t(target.width) * std::size_t(target.height);
        if (owner_width == target.width && pixel_owner.size() >= pixels &&
            int64_t(owner_epoch) + owner_quads + count <= owner_value_limit) {
            owner_epoch += owner_quads + 1;
        } else {
            pixel_owner.assign(pixels, 0);
            owner_width = target.width;
            owner_epoch = 0;
        }
        owner_quads = count;
        owner_receives.resize(std::size_t(count));
        for (int i = 0; i < count; ++i)
            owner_receives[std::size_t(i)] = (quad_list[i]->object & polygon_address_bits) < floor;
        owner_test_on = 1;
    }

    static const bool serial_polys = switch_present("CV_SERIAL_POLYS");
    const bool parallel = !picking && !serial_polys && (hires_raster || scene);
    int32_t shadow_min = 0x40000000, shadow_max = -1;
    if (parallel) {
        if (count >= 1 && v->clip_y1 >= v->clip_y0) {
            const view_t whole = *v;
            std::mutex merge;
            // Each job visits every quad; the rows each quad touches are
            // worked out once here so that a job skips the quads outside
            // its own rows cheaply. The wireframe hook is asked per quad
            // and job as before, so with it every quad is visited.
            thread_local std::vector<row_span> caller_spans;
            std::vector<row_span>& spans = caller_spans;  // the jobs read the caller's
            const bool skip = !gameplay.wireframe_colour;
            if (skip) {
                spans.resize(std::size_t(count));
                for (int i = 0; i < count; ++i)
                    spans[std::size_t(i)] = rows_touched(*quad_list[i]);
            }
            auto rows = [&](int first, int end) {
                view_t part = whole;
                part.clip_y0 = whole.clip_y0 + first;
                part.clip_y1 = whole.clip_y0 + end - 1;
                raster_job job(target, part);
                traced(job);
                job.clip_y0 = whole.clip_y0;
                job.clip_y1 = whole.clip_y1;
                job.window_first = part.clip_y0;
                job.window_last = part.clip_y1;
                if (!skip) {
                    raster_rows(job, 0, count);
                } else {
                    for (int i = 0; i < count; ++i) {
                        const row_span r = spans[std::size_t(i)];
                        if (r.last >= part.clip_y0 && r.first <= part.clip_y1)
                            raster_rows(job, i, i + 1);
                    }
                }
                if (job.shadow_row_max >= job.shadow_row_min) {
                    std::lock_guard lock(merge);
                    shadow_min = std::min(shadow_min, job.shadow_row_min);
                    shadow_max = std::max(shadow_max, job.shadow_row_max);
                }
            };
            if (scene && (rt_half_shadows || rt_half_reflections)) {
                // A half-resolution receiver traces each 2 x 2 block once,
                // at the first of its pixels the quad draws: jobs take whole
                // pairs of picture rows, so that the block's first pixel is
                // the one a single thread would meet first, whatever the
                // number of workers.
                const int32_t base = whole.clip_y0 - (whole.clip_y0 & 1);
                auto pairs = [&](int first, int end) {
                    const int32_t top = std::max(whole.clip_y0, base + 2 * first);
                    const int32_t bottom = std::min(whole.clip_y1, base + 2 * end - 1);
                    rows(top - whole.clip_y0, bottom - whole.clip_y0 + 1);
                };
                tiles.workers().run((whole.clip_y1 - base) / 2 + 1, pairs, rows_grain);
            } else {
                tiles.workers().run(whole.clip_y1 - whole.clip_y0 + 1, rows, rows_grain);
            }
        }
    } else {
        raster_job job(target, *v);
        traced(job);
        if (!picking) {
            raster_rows(job, 0, count);
        } else {
            for (int i = 0; i < count; ++i) {
                const uint32_t before = target.pix(pick.y, pick.x);
                raster_rows(job, i, i + 1);
                if (target.pix(pick.y, pick.x) != before)
                    print_pick(*quad_list[i], i, count);
            }
        }
        shadow_min = job.shadow_row_min;
        shadow_max = job.shadow_row_max;
    }
    if (shadow_max >= shadow_min)
        mark_translucent_rows(shadow_min, shadow_max);
    owner_test_on = 0;
}

bool corvin::any_reflective_receiver(int count) const
{
    for (int i = 0; i < count; ++i) {
        const quad_t& q = *quad_list[i];
        if (q.reflect && q.receiver != -1 && !(q.colour & shadow_polygon_bit))
            return true;
    }
    return false;
}

void corvin::raster_rows(raster_job& job, int first, int end)
{
    const uint32_t floor = video_profile ? video_profile->object_polygon_floor : 0;
    for (int i = first; i < end; ++i) {
        const quad_t& q = *quad_list[i];
        job.quad_index = i;
        // A shadow of an object at or above the floor (a car's) is drawn
        // with the owner test.
        job.owner_tested =
            owner_test_on && (q.colour & shadow_polygon_bit) && (q.object & polygon_address_bits) >= floor;
        raster_quad(job, q);
    }
}

std::array<float, 3> corvin::shadow_light_dir(const view_t& v) const
{
    const float lx = v.light_vector[0], ly = v.light_vector[1], lz = v.light_vector[2];
    // The light turned like the geometry and reversed: toward the light.
    float L[3] = {-(v.yaw_cos * lx - v.yaw_sin * lz), -ly, -(v.yaw_sin * lx + v.yaw_cos * lz)};
    if (free_camera.on) {
        const std::array<float, 9>& F = free_camera.rotation;
        const float m[3] = {F[0] * L[0] + F[1] * L[1] + F[2] * L[2], F[3] * L[0] + F[4] * L[1] + F[5] * L[2],
                            F[6] * L[0] + F[7] * L[1] + F[8] * L[2]};
        std::copy(m, m + 3, L);
    } else if (list_reference_on) {
        const std::array<float, 3>& N = reference_axis;
        const float d2 = 2.0f * (L[0] * N[0] + L[1] * N[1] + L[2] * N[2]);
        for (int k = 0; k < 3; ++k)
            L[k] = d2 * N[k] - L[k];
    }
    const float length = std::sqrt(L[0] * L[0] + L[1] * L[1] + L[2] * L[2]);
    if (!std::isfinite(length) || length <= 1e-6f)
        return {0.0f, 0.0f, 0.0f};
    return {L[0] / length, L[1] / length, L[2] / length};
}
