// A batch of 50,000 decoded quads through the four-plane clipper and the
// quad ordering, as a draw-distance-heavy viewport gives them: most inside
// the view, many crossing one or more planes, some wholly outside. Reports
// quads a second (quads handed to the clipper) and the pieces drawn.

#include "core/board/corvin.h"
#include "core/game_api/registry.h"
#include "support/busy_board.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace {

const game::cabinet_inputs bench_inputs{};
game::video_profile bench_video;
const game::profile bench_profile{"cvbench3d", "Bench 3D", "cvbench3d", "", "", std::nullopt, std::nullopt, 0, 8.0};
const bool registered = [] {
    game::register_game({&bench_profile, &bench_inputs, &bench_video, nullptr, nullptr, nullptr, nullptr});
    return true;
}();

constexpr int batch_quads = 50000;

struct scene {
    std::unique_ptr<corvin> board;
    std::vector<corvin::quad_t> source;  // corners in the point buffer's first slots
    corvin::point_t* free_points = nullptr;
};

scene make_scene()
{
    scene s{bench_support::small_board("cvbench3d"), {}, nullptr};
    corvin& b = *s.board;
    b.view.set_viewport(248, 192, 0, 495, 0, 383);
    b.view.set_projection(4 * 100.0f, 4 * 100.0f);
    b.view.set_centre(0, 0);

    std::mt19937 rng(1);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_real_distribution<float> far(8.0f, 800.0f);
    b.check_capacity(4 * batch_quads, 0);
    for (int i = 0; i < batch_quads; ++i) {
        // Centres spread a little past the view (x within about 0.62 z of
        // the centre line, y within 0.48 z); quads from half a unit to a
        // quarter of their distance across, so that many cross a plane.
        const float z = far(rng);
        const float cx = unit(rng) * 0.7f * z, cy = unit(rng) * 0.55f * z;
        const float size = (0.5f + 0.5f * (unit(rng) + 1.0f)) * 0.125f * z;
        corvin::quad_t q;
        const float dx[4] = {-1, 1, 1, -1}, dy[4] = {-1, -1, 1, 1};
        for (int k = 0; k < 4; ++k) {
            corvin::point_t* p = b.point_cursor++;
            *p = corvin::point_t{};
            p->x = cx + dx[k] * size;
            p->y = cy + dy[k] * size;
            p->z = z + unit(rng) * size;
            b.view.project(*p);
            q.corners[k] = p;
        }
        q.depth = z;
        q.colour = rng() & 0xFFFFFF;
        q.late = rng() % 50 == 0;
        s.source.push_back(q);
    }
    s.free_points = b.point_cursor;
    return s;
}

void BM_clip_and_order_50000_quads(benchmark::State& state)
{
    scene s = make_scene();
    corvin& b = *s.board;
    std::size_t kept = 0;
    for (auto _ : state) {
        b.point_cursor = s.free_points;
        b.quad_cursor = b.quad_batch_start = b.quads.get();
        for (const corvin::quad_t& q : s.source)
            b.clip_quad(0, q, 0);
        b.order_quads();
        kept = b.quad_list_size;
        benchmark::DoNotOptimize(b.quad_list[0]);
    }
    state.counters["quads_per_second"] =
        benchmark::Counter(double(state.iterations()) * batch_quads, benchmark::Counter::kIsRate);
    state.counters["quads_drawn"] = double(kept);
}
BENCHMARK(BM_clip_and_order_50000_quads)->Unit(benchmark::kMillisecond);

}  // namespace
