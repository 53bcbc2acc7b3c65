/*
 * Builds a fixed set of quads and runs it through the board's own gathering and drawing paths,
 * timing both and leaving the comparison in gpu_check_result. make() appends quads with their
 * points, link() joins them, and check_gpu3d points quad_list at the result. Each drawing gathers
 * the scene afresh, because drawing uses up the gathered state. The check borrows the board's live
 * view, switches and frame size, so they are saved first and put back afterwards.
 */
#include "core/board/corvin.h"
#include "core/render3d/gpu/gpu_check.h"
#include "core/render3d/gpu/gpu_compare.h"
#include "core/render3d/raster/raster_job.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

// The start-up check: before the host trusts a GPU it draws one synthetic
// scene of 1,124 quads both ways (sixty bands, a sheared grid, blended
// shadows and a cloud of small quads that make many edges and lines) and
// compares the pictures. The scene comes from integer hashes, so it is the
// same on every machine.

namespace render3d {

// Leaves the corner pointers null, because points may still grow and move its elements. Exactly
// four points go in per quad, which lets link() find them by position.
void gpu3d_test_scene::add_quad(float x, float y, float width, float height, float shear, uint32_t colour,
                                uint32_t object)
{
    const float xs[4] = {x, x + width, x + width + shear, x + shear};
    const float ys[4] = {y, y, y + height, y + height};
    quad_t q;
    for (int k = 0; k < 4; ++k) {
        point_t p;
        p.screen_xf = xs[k];
        p.screen_yf = ys[k];
        p.screen_x = truncate_to_int(xs[k]);
        p.screen_y = truncate_to_int(ys[k]);
        points.push_back(p);
    }
    q.colour = colour;
    q.object = object;
    q.receiver = -1;
    quads.push_back(q);
}

// Quad i owns points 4i to 4i + 3, so quad 2 gets points 8 to 11. Growing points afterwards could
// leave these pointers dangling.
void gpu3d_test_scene::link()
{
    for (std::size_t i = 0; i < quads.size(); ++i)
        for (std::size_t k = 0; k < 4; ++k)
            quads[i].corners[k] = &points[4 * i + k];
}

gpu3d_test_scene gpu3d_test_scene::make(int32_t width, int32_t height)
{
    gpu3d_test_scene scene;
    const float W = float(width), H = float(height);
    uint32_t s = 0x01234567;
    // One step of a 32-bit linear generator, its top 24 bits scaled to the range from 0 up to, but
    // not including, 1. It reads s without advancing it, so each loop must step s itself.
    auto u = [&s](uint32_t k, uint32_t a) { return float(double((s * k + a) >> 8) / 16777216.0); };
    constexpr uint32_t k1 = 158984081, a1 = uint32_t(-1426500812);
    constexpr uint32_t k2 = 0xAF490A95, a2 = uint32_t(-775096599);
    constexpr uint32_t k3 = 389569705, a3 = 1196435762;
    constexpr uint32_t k4 = 1664525, a4 = 1013904223;

    for (int i = 0; i < 60; ++i) {
        scene.add_quad(u(k1, a1) * W, (0.2f + 0.2f * u(k2, a2)) * H, (0.05f + 0.1f * u(k3, a3)) * W,
                       4.0f + 0.1f * H * u(k4, a4), 0.0f, s & 0x7F7F7F, 0x10000);
        s = s * k1 + a1;
    }
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            // Runs from -4 to 3, so columns lean left, stand upright at c = 4, then lean right: at
            // W = 640 the shear goes from -51.2 to 38.4 pixels.
            const int i = c - 4;
            scene.add_quad((0.18f * float(c) - 0.2f) * W, (0.4f + 0.075f * float(r)) * H, 0.18f * W, 0.075f * H,
                           0.02f * float(i) * W, uint32_t(0x405064 + 0x010101 * r + i), 0x10000);
        }
    for (int i = 0; i < 16; ++i) {
        scene.add_quad((0.3f + 0.4f * u(k3, a3)) * W, (0.78f + 0.05f * u(k4, a4)) * H, 0.03f * W, 0.02f * H, 0.0f,
                       0x01202020, 0x90000);
        s = s * k3 + a3;
    }
    // Odd and even m form two clusters: at W = 640 a left edge lies within 38.4 pixels of 256 or
    // of 384, so the small quads overlap heavily.
    for (int m = 16; m < 1000; ++m) {
        const uint32_t colour = s & 0x7F7F7F;
        const float shear = (u(k4, a4) - 0.5f) * 6.0f;
        const float h = (0.006f + 0.02f * u(k3, a3)) * H;
        const uint32_t next = 1649599747u - s * 1432516515u;
        const float x = (float(double(next >> 8) / 16777216.0) - 0.5f) * 0.12f * W + ((m & 1) ? 0.4f : 0.6f) * W;
        const float y = (0.25f + 0.55f * u(k1, a1)) * H;
        const float w = (0.004f + 0.012f * u(k2, a2)) * W;
        scene.add_quad(x, y, w, h, shear, colour, 0x90000);
        s = next;
    }
    // Moving the scene keeps these pointers good, as a moved vector hands over its storage; a copy
    // would still point into the first scene's points.
    scene.link();
    return scene;
}

}  // namespace render3d

namespace {

// Tests in order, so a differing top byte wins over any colour difference; 0xFF000000 against
// 0xFF102030 is "black/coverage".
const char* difference_kind(uint32_t cpu, uint32_t gpu)
{
    if ((cpu >> 24) != (gpu >> 24))
        return "marker";
    if (((cpu & 0xFFFFFF) == 0) != ((gpu & 0xFFFFFF) == 0))
        return "black/coverage";
    return "colour";
}

}  // namespace

// A true result does not mean that the pictures match: the caller judges that from *differ or
// gpu_check_result, which are set only when differ is not null.
bool corvin::check_gpu3d(int rounds, double* cpu_ms, double* gpu_ms, int64_t* differ)
{
    if (!gpu_renderer)
        return false;
    const int32_t W = screen.width, H = screen.height;
    if (W <= 0 || H <= 0)
        return false;
    bitmap_rgb32 picture(W, H, render3d::empty_pixel);
    render3d::gpu3d_test_scene scene = render3d::gpu3d_test_scene::make(W, H);
    const int count = int(scene.quads.size());

    const view_t saved_view = view;
    const int32_t saved_checks = gpu3d_checks, saved_period = gpu_check_period;
    const bool saved_on = gpu_on, saved_texture = gpu_to_texture, saved_keep = keep_batches;
    const bool saved_shadows = rt_shadows, saved_reflections = rt_reflections;
    const int32_t saved_fw = frame_width, saved_fh = frame_height;
    const uint64_t saved_frames = gpu_frames;
    // With both at zero draw_3d_gpu makes no comparison of its own, and with gpu_to_texture off
    // its picture comes back to memory, where it can be compared.
    gpu3d_checks = 0;
    gpu_check_period = 0;
    gpu_on = true;
    gpu_to_texture = false;
    rt_shadows = rt_reflections = false;
    frame_width = W;
    frame_height = H;
    view.clip_x0 = 0;
    view.clip_y0 = 0;
    view.clip_x1 = W - 1;
    view.clip_y1 = H - 1;

    auto gather = [&] {
        for (int i = 0; i < count; ++i)
            quad_list[i] = &scene.quads[std::size_t(i)];
        // Must precede gpu_frame_start, which copies it into gpu_gathering, and is needed each
        // time because draw_3d_gpu clears it.
        keep_batches = true;
        gpu_frame_start();
        gather_gpu_batch(view, count);
    };
    auto fill = [&] { std::fill(picture.pixels.begin(), picture.pixels.end(), render3d::empty_pixel); };
    // True when the GPU drew the picture.
    auto draw_gpu = [&] {
        fill();
        gather();
        // draw_3d_gpu falls back to the CPU by itself and returns nothing, so success is read from
        // its stats and failure count. gpu_frames is put back so that test pictures don't shift
        // later periodic checks.
        const uint64_t failures = gpu_failures;
        draw_3d_gpu(picture);
        gpu_frames = saved_frames;
        return gpu_stats.on_gpu && gpu_failures == failures;
    };
    auto draw_cpu = [&] {
        fill();
        gather();
        draw_gpu_batches_on_cpu(picture);
        gpu_quads.clear();
    };
    auto since = [](std::chrono::steady_clock::time_point t) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
    };

    bool drew = draw_gpu();
    std::vector<double> cpu_times, gpu_times;
    for (int r = 0; drew && r < rounds; ++r) {
        auto t = std::chrono::steady_clock::now();
        draw_cpu();
        cpu_times.push_back(since(t));
        t = std::chrono::steady_clock::now();
        const bool ok = draw_gpu();
        gpu_times.push_back(ok ? since(t) : -1.0);
        if (!ok)
            break;
    }

    if (differ && drew) {
        draw_cpu();
        const bitmap_rgb32 cpu = picture;
        drew = draw_gpu();
        if (drew) {
            render3d::gpu_difference d = render3d::compare_pictures(cpu, picture);
            // Taken before the injection raises d.differ; the samples below come from real
            // differences only.
            const int64_t measured = d.differ;
            const int64_t injected = render3d::inject_gpu_difference(d, int64_t(W) * H);
            gpu_check_result = d;
            *differ = d.differ;
            if (render3d::gpu_beyond_limits(d, int64_t(W) * H, gpu_lenient)) {
                std::fprintf(stderr, "GPU startup mismatch samples: backend=%s size=%dx%d actual_differ=%lld injected=%lld\n",
                             gpu_renderer->name(), W, H, static_cast<long long>(measured),
                             static_cast<long long>(injected));
                // Spreads up to eight samples over the picture: 100 differing pixels give k = 107
                // / 8 = 13, so the 1st, 14th, 27th and so on are printed.
                const int64_t k = measured > 8 ? (measured + 7) / 8 : 1;
                int64_t seen = 0;
                int sample = 0;
                for (std::size_t i = 0; i < picture.pixels.size() && sample < 8; ++i) {
                    const uint32_t a = cpu.pixels[i], b = picture.pixels[i];
                    if (a == b)
                        continue;
                    if (seen++ % k != 0)
                        continue;
                    std::fprintf(stderr,
                                 "GPU startup mismatch: sample=%d x=%zu y=%zu cpu=0x%08x gpu=0x%08x xor=0x%08x kind=%s\n",
                                 sample++, i % std::size_t(W), i / std::size_t(W), a, b, a ^ b, difference_kind(a, b));
                }
                std::fflush(stderr);
            }
        }
    }

    view = saved_view;
    gpu3d_checks = saved_checks;
    gpu_check_period = saved_period;
    gpu_on = saved_on;
    gpu_to_texture = saved_texture;
    keep_batches = saved_keep;
    rt_shadows = saved_shadows;
    rt_reflections = saved_reflections;
    frame_width = saved_fw;
    frame_height = saved_fh;
    // Runs after keep_batches is restored, so gpu_gathering follows the saved value. It also
    // empties gpu_quads, whose pointers lead into the local scene.
    gpu_frame_start();
    gpu_stats = {};
    if (drew && !gpu_times.empty()) {
        std::sort(cpu_times.begin(), cpu_times.end());
        std::sort(gpu_times.begin(), gpu_times.end());
        if (cpu_ms)
            *cpu_ms = cpu_times[cpu_times.size() / 2];
        if (gpu_ms)
            *gpu_ms = gpu_times[gpu_times.size() / 2];
    }
    return drew;
}
