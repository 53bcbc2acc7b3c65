// The ray tracer on a 50,000-triangle scene: a ground grid of 20,000
// triangles reaching into the distance with 2,500 small boxes standing on
// it. `rt_build` builds the hierarchy (serially, or on a pool of 3 workers
// and the caller); `rt_trace` casts, for every pixel of a 496 x 384 picture,
// a primary ray to the nearest surface and a shadow ray from there toward
// the light, over the rows on a pool of 0 or 3 workers. Reports rays a
// second.

#include "core/render3d/raytrace/raytrace.h"
#include "core/workers/row_pool.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <random>
#include <vector>

namespace {

using corvin_raytrace::triangle;
using v3 = std::array<float, 3>;

constexpr int picture_width = 496, picture_height = 384;

void quad(std::vector<triangle>& out, const v3& a, const v3& b, const v3& c, const v3& d, int32_t id)
{
    triangle t;
    t.id = id;
    t.colour = uint32_t(id) * 2654435761u & 0xFFFFFF;
    t.p0 = a, t.p1 = b, t.p2 = c;
    out.push_back(t);
    t.p1 = c, t.p2 = d;
    out.push_back(t);
}

const std::vector<triangle>& scene()
{
    static const std::vector<triangle> triangles = [] {
        std::vector<triangle> out;
        int32_t id = 0;
        for (int i = 0; i < 100; ++i)
            for (int j = 0; j < 100; ++j) {
                const float x = -50.0f + float(i), z = 2.0f + float(j);
                quad(out, {x, -2, z}, {x + 1, -2, z}, {x + 1, -2, z + 1}, {x, -2, z + 1}, id++);
            }
        std::mt19937 rng(50);
        std::uniform_real_distribution<float> px(-45.0f, 45.0f), pz(4.0f, 100.0f), size(0.3f, 1.2f);
        for (int k = 0; k < 2500; ++k) {
            const float x = px(rng), z = pz(rng), s = size(rng), y0 = -2.0f, y1 = -2.0f + 2 * s;
            const v3 c[8] = {{x, y0, z},         {x + s, y0, z},     {x + s, y0, z + s}, {x, y0, z + s},
                             {x, y1, z},         {x + s, y1, z},     {x + s, y1, z + s}, {x, y1, z + s}};
            static constexpr int faces[6][4] = {{0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6},
                                                {3, 0, 4, 7}, {4, 5, 6, 7}, {3, 2, 1, 0}};
            for (const auto& f : faces)
                quad(out, c[f[0]], c[f[1]], c[f[2]], c[f[3]], id++);
        }
        return out;
    }();
    return triangles;
}

void rt_build(benchmark::State& state)
{
    const std::vector<triangle>& triangles = scene();
    row_pool pool(int(state.range(0)));
    for (auto _ : state) {
        corvin_raytrace::bvh h(triangles, state.range(0) ? &pool : nullptr);
        benchmark::DoNotOptimize(h.nodes().data());
    }
    state.counters["triangles"] = double(triangles.size());
}
BENCHMARK(rt_build)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void rt_trace(benchmark::State& state)
{
    const corvin_raytrace::bvh h(scene(), nullptr);
    row_pool pool(int(state.range(0)));
    const corvin_raytrace::ray light = corvin_raytrace::ray::from(glm::vec3(0.35f, 0.87f, -0.35f));
    std::atomic<int64_t> rays{0}, shadowed{0};
    for (auto _ : state) {
        auto rows = [&](int first, int end) {
            int64_t cast = 0, dark = 0;
            for (int y = first; y < end; ++y)
                for (int x = 0; x < picture_width; ++x) {
                    const glm::vec3 d((float(x) + 0.5f - 248.0f) / 400.0f, (192.0f - float(y) - 0.5f) / 400.0f,
                                      1.0f);
                    const corvin_raytrace::hit seen = h.closest_hit(glm::vec3(0.0f), d, -1);
                    ++cast;
                    if (!seen.hit)
                        continue;
                    const glm::vec3 at = d * seen.distance + glm::vec3(0.0f, 0.002f, 0.0f);
                    dark += h.occluded(at, light, seen.id, corvin_raytrace::far_away);
                    ++cast;
                }
            rays += cast;
            shadowed += dark;
        };
        pool.run(picture_height, rows, 4);
    }
    state.counters["rays/s"] = benchmark::Counter(double(rays.load()), benchmark::Counter::kIsRate);
    state.counters["shadowed"] = double(shadowed.load()) / double(state.iterations());
}
BENCHMARK(rt_trace)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
