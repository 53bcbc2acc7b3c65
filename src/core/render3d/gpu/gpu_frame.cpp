#include "core/board/corvin.h"
#include "core/render3d/gpu/gpu_compare.h"
#include "core/render3d/raytrace/raytrace.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

// The GPU frame: the gathered records go through the host's `gpu3d`, into
// its render target when it can, else into the picture in memory. Any
// failure hands the frame to the CPU, which redraws it from the gathered
// batches, so no frame is lost. Since the GPU must draw exactly the CPU's
// picture, the first large frames after a start (and every n-th frame when
// asked) are drawn both ways and compared pixel for pixel.

using render3d::gpu_difference;
using render3d::gpu_rounding_limit;

namespace {

constexpr std::size_t strict_min_polygons = 200;  // more than 14,328 bytes of records
constexpr uint64_t strict_every = 60;

double ms_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

bool corvin::gpu3d_usable()
{
    if (gpu_renderer && gpu_on) {
        // Traced effects go to the GPU only when it traces them; else the
        // CPU draws such frames, without counting a GPU failure.
        if (rt_shadows_on() || rt_reflections_on())
            return rt_on_gpu();
        return true;
    }
    return false;
}

// The start of a frame's 3D in the composition: nothing is kept for it.
void corvin::stamp_3d_frame() {}

void corvin::reset_gpu3d_frame_stats()
{
    gpu_stats = {};
}

// A new screen size draws the next frames on the GPU and the CPU both, to
// compare them, unless the comparison is switched off.
void corvin::reset_gpu3d_checks()
{
    static const bool no_verify = std::getenv("CV_G3_NO_VERIFY") != nullptr;
    gpu3d_checks = no_verify ? 0 : 3;
}

// The batches' own triangles and light come back with them when they were
// traced, so that the CPU traces what the GPU would have.
void corvin::draw_gpu_batches_on_cpu(bitmap_rgb32& target)
{
    const view_t saved = view;
    const bool saved_keep = keep_batches;
    const bool traced = rt_shadows || rt_reflections;
    keep_batches = false;
    bvh_count = 0;
    for (const gpu_batch& b : gpu_batches) {
        if (b.quad_count == 0)
            continue;
        std::copy(gpu_quads.begin() + std::ptrdiff_t(b.first_quad),
                  gpu_quads.begin() + std::ptrdiff_t(b.first_quad + b.quad_count), quad_list.get());
        view = b.view;
        if (traced)
            triangle_list = b.triangles;
        raster_quads(target, &view, int(b.quad_count), traced ? &b.light : nullptr);
    }
    if (traced)
        triangle_list.clear();
    view = saved;
    keep_batches = saved_keep;
    picture_drawn[0] = true;
}

void corvin::release_cpu_3d_buffers()
{
    const double bytes = double((gpu_compare.pixels.capacity() * 4 + 16383) / 16384 * 16384) +
                         double(pixel_owner.capacity() * sizeof(int32_t));
    gpu_compare = bitmap_rgb32{};
    std::vector<int32_t>().swap(pixel_owner);
    owner_width = 0;
    std::fprintf(stderr, "the 3D on the GPU: the CPU's drawing buffers let go (%.1f MB; made again if it draws)\n",
                 bytes / 1e6);
}

void corvin::release_cpu_3d_buffers_if_unchecked()
{
    if (gpu_check_period <= 0)
        release_cpu_3d_buffers();
}

void corvin::draw_3d_gpu(bitmap_rgb32& target)
{
    gpu_gathering = false;
    // The gathered frame goes to the GPU now: walks after it (the overlay
    // objects) draw their batches on the CPU over the GPU's picture.
    keep_batches = false;
    const auto start = std::chrono::steady_clock::now();
    const bool aborted = gpu_abort;
    const uint64_t n = gpu_polygons.size();
    const bool rt = rt_shadows || rt_reflections;

    bool strict = false, plain = false;
    const bool period_due = gpu_check_period > 0 && gpu_frames % uint64_t(gpu_check_period) == 0;
    if (gpu3d_checks > 0 && !aborted) {
        strict = n >= strict_min_polygons && gpu_frames % strict_every == 0;
        plain = !strict && period_due;
    } else if (gpu3d_checks <= 0) {
        plain = period_due && !aborted;
    }
    const bool compared = strict || plain;
    if (compared)
        gpu_compare = target;

    auto stats = [&](bool on_gpu, double gpu_ms) {
        gpu_stats.on_gpu = on_gpu;
        gpu_stats.ms_3d = ms_since(start) + gpu_gather_ms;
        gpu_stats.gpu_ms = gpu_ms;
        gpu_stats.gather_ms = gpu_gather_ms;
        gpu_stats.polygons = n;
        gpu_quads.clear();
    };
    auto cpu_fallback = [&] {
        ++gpu_counters.cpu_fallbacks;
        draw_gpu_batches_on_cpu(target);
        stats(false, 0.0);
    };
    // Without a renderer (taken away since the frame was gathered) the
    // CPU draws the gathered batches as for a failed picture.
    if (aborted || !gpu_renderer) {
        cpu_fallback();
        return;
    }

    const uint64_t slots = 2 * uint64_t(gpu_rows_total);
    const int32_t W = target.width, H = target.height;
    bool memory_path = true;
    if ((!rt || gpu_renderer->has_rt_target()) && gpu_to_texture && gpu_display_target && !compared) {
        if (n == 0) {
            memory_path = false;
        } else if (gpu_renderer->make_targets(W, H, 2) &&
                   gpu_renderer->draw_to_target(gpu_polygons.data(), n, gpu_spans.data(), gpu_spans.size(), slots, W,
                                                H, gpu_row_min, gpu_row_max, gpu_target_index)) {
            *gpu_display_target = gpu_target_index;
            gpu_target_index = (gpu_target_index + 1) % 2;
            ++gpu_frames;
            ++gpu_counters.target_frames;
            picture_drawn[1] = true;
            stats(true, 0.0);
            return;
        } else {
            std::fprintf(stderr, "the 3D on the GPU: drawing into the renderer's texture failed: the pictures come "
                                 "back to the CPU from now on\n");
            gpu_to_texture = false;
        }
    }

    double gpu_ms = 0.0;
    if (memory_path && n > 0) {
        const std::size_t bytes = target.pixels.size() * sizeof(uint32_t);
        bool ok;
        if (rt) {
            gpu3d::rt_scene scene;
            scene.receiver_index = gpu_receiver_index.data();
            scene.receivers = gpu_receivers.data();
            scene.receiver_count = gpu_receivers.size();
            scene.batches = gpu_rt_batches.data();
            scene.batch_count = gpu_rt_batches.size();
            scene.nodes = gpu_nodes.data();
            scene.node_count = gpu_nodes.size();
            scene.triangles = gpu_triangles.data();
            scene.triangle_count = gpu_triangles.size();
            // As on the CPU: the half-resolution switches hold for whatever
            // is traced (glow follows the shadows' switch even with
            // shadows off).
            scene.half_reflections = rt_half_reflections;
            scene.half_shadows = rt_half_shadows;
            ok = gpu_renderer->draw_rt(gpu_polygons.data(), n, gpu_spans.data(), gpu_spans.size(), slots,
                                       target.pixels.data(), bytes, W, H, gpu_row_min, gpu_row_max, &scene, &gpu_ms);
        } else {
            ok = gpu_renderer->draw(gpu_polygons.data(), n, gpu_spans.data(), gpu_spans.size(), slots,
                                    target.pixels.data(), bytes, W, H, gpu_row_min, gpu_row_max, &gpu_ms);
        }
        if (!ok) {
            ++gpu_failures;
            std::fprintf(stderr, "the 3D on the GPU: a picture failed: drawn by the CPU\n");
            cpu_fallback();
            return;
        }
    }

    ++gpu_frames;
    picture_drawn[1] = true;
    if (scaled && gpu_shadow_row_max >= gpu_shadow_row_min)
        mark_translucent_rows(gpu_shadow_row_min, gpu_shadow_row_max);
    if (!compared) {
        stats(true, gpu_ms);
        return;
    }

    draw_gpu_batches_on_cpu(gpu_compare);
    ++gpu_counters.compared;
    const gpu_difference d = render3d::compare_pictures(gpu_compare, target);
    if (d.differ > 0)
        ++gpu_counters.compared_differ;
    if (plain) {
        if (d.differ > 0)
            render3d::print_gpu_difference(frame_count, d, gpu_compare, target);
        stats(true, gpu_ms);
        return;
    }

    gpu_check_result_t r = d;
    const int64_t P = int64_t(W) * H;
    render3d::inject_gpu_difference(r, P);
    if (r.differ == 0) {
        if (--gpu3d_checks <= 0) {
            std::fprintf(stderr, "the 3D on the GPU: the game's pictures checked against the CPU's, pixel for pixel\n");
            if (gpu_check_period <= 0)
                release_cpu_3d_buffers();
        }
        stats(true, gpu_ms);
        return;
    }
    render3d::print_gpu_difference(frame_count, r, gpu_compare, target);
    if (render3d::gpu_beyond_limits(r, P, gpu_lenient)) {
        target.pixels = gpu_compare.pixels;
        ++gpu_failures;
        ++gpu_counters.check_failures;
        gpu3d_checks = 0;
        std::fprintf(stderr,
                     "the 3D on the GPU: its picture isn't the CPU's (%lld pixels differ, %lld drawn on one only, "
                     "%lld by more than %d): the CPU's 3D from now on\n",
                     static_cast<long long>(r.differ), static_cast<long long>(r.one_side),
                     static_cast<long long>(r.beyond), gpu_rounding_limit);
    } else {
        std::fprintf(stderr,
                     "the 3D on the GPU: %lld of %d x %d pixels differ by rounding (%lld drawn on one only, %lld by "
                     "more than %d, colours by %d at most): keeping the GPU\n",
                     static_cast<long long>(r.differ), W, H, static_cast<long long>(r.one_side),
                     static_cast<long long>(r.beyond), gpu_rounding_limit, r.max_delta);
        if (--gpu3d_checks <= 0) {
            std::fprintf(stderr, "the 3D on the GPU: the game's pictures checked against the CPU's\n");
            if (gpu_check_period <= 0)
                release_cpu_3d_buffers();
        }
    }
    stats(true, gpu_ms);
}
