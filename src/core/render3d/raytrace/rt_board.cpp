#include "core/board/corvin.h"
#include "core/render3d/raytrace/raytrace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

// The board's side of ray tracing: the switches that turn the effects on,
// and the per-batch hierarchies. The first four batches of a frame keep
// their hierarchy from one frame to the next and mostly only refit it, since
// the scene of a batch usually just moved; later batches build a fresh one.

namespace {

constexpr uint32_t kept_batches = 4;

// Each switch is read once; only the exact value "1" turns it on.
bool shadows_switch()
{
    static const bool on = corvin_raytrace::switch_on(std::getenv("CV_RT_SHADOWS"));
    return on;
}
bool reflections_switch()
{
    static const bool on = corvin_raytrace::switch_on(std::getenv("CV_RT_REFLECTIONS"));
    return on;
}
bool gpu_switch()
{
    static const bool on = corvin_raytrace::switch_on(std::getenv("CV_RT_GPU"));
    return on;
}

}  // namespace

bool corvin_raytrace::switch_on(const char* value) { return value && std::strcmp(value, "1") == 0; }

bool corvin::rt_shadows_on() const
{
    return rt_host_shadows.value_or(shadows_switch()) && video_profile && video_profile->ray_tracing_allowed;
}

bool corvin::rt_reflections_on() const
{
    return rt_host_reflections.value_or(reflections_switch()) && video_profile && video_profile->ray_tracing_allowed;
}

bool corvin::rt_on_gpu() const
{
    const bool shadows = rt_shadows_on(), reflections = rt_reflections_on();
    if (!shadows && !reflections)
        return false;
    const bool host_asked =
        (rt_host_shadows.value_or(false) && shadows) || (rt_host_reflections.value_or(false) && reflections);
    if (!host_asked && !gpu_switch())
        return false;
    if (!gpu_renderer || !gpu_on)
        return false;
    if (gpu_renderer->prepare_rt())
        return true;
    static std::once_flag told;
    std::call_once(told, [this] {
        std::fprintf(stderr, "ray tracing: %s has no GPU tracing support; using the CPU\n", gpu_renderer->name());
    });
    return false;
}

void corvin::rt_frame_start()
{
    bvh_count = 0;
    rt_shadows = rt_shadows_on();
    rt_reflections = rt_reflections_on();
    rt_gpu = rt_on_gpu();
}

void corvin::rt_walk_start()
{
    bvh_count = 0;
    if (!rt_shadows && !rt_reflections)
        kept_bvhs.clear();
}

void corvin::rt_walk_end()
{
    if (kept_bvhs.size() > bvh_count)
        kept_bvhs.resize(bvh_count);
}

corvin_raytrace::bvh* corvin::build_batch_bvh(std::optional<corvin_raytrace::bvh>& scratch)
{
    const uint32_t k = bvh_count++;
    const std::span<const corvin_raytrace::triangle> scene(triangle_list);
    if (k < kept_batches) {
        if (k < kept_bvhs.size()) {
            kept_bvhs[k].update(scene);
            return &kept_bvhs[k];
        }
        return &kept_bvhs.emplace_back(scene);
    }
    scratch.reset();
    scratch.emplace(scene);
    return &*scratch;
}
