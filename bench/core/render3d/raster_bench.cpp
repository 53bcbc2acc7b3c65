// A picture of about 5,000 textured quads through the whole 3D path (walk,
// object decode, clipping, ordering, rasterising) at scales 1, 2 and 4, on
// a pool of 1, 2 or 4 workers besides the caller. The scene: a ground grid
// reaching into the distance and a field of cubes standing on it, one
// colour word per polygon, a few shadow polygons. Reports pictures a second
// and the quads drawn per picture.

#include "core/board/corvin.h"
#include "core/game_api/registry.h"
#include "core/workers/row_pool.h"
#include "support/busy_board.h"
#include "support/smoke_run.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

const game::cabinet_inputs bench_inputs{};
game::video_profile bench_video;
const game::profile bench_profile{"cvbenchraster", "Bench raster", "cvbenchraster", "", "", std::nullopt,
                                  std::nullopt, 0, 8.0};
const bool registered = [] {
    game::register_game({&bench_profile, &bench_inputs, &bench_video, nullptr, nullptr, nullptr, nullptr});
    return true;
}();

// Polygon header bits.
constexpr uint32_t quad_type = 1;
constexpr uint32_t link_both = 2 << 8;  // the next polygon keeps A and B
constexpr uint32_t link_none = 0 << 8;
constexpr uint32_t advance = 1u << 12;
constexpr uint32_t shadow = 1u << 13;
constexpr uint32_t double_sided = 1u << 14;
constexpr uint32_t texture0 = 0x40000;

struct words {
    std::vector<uint32_t> w;
    void f(float x) { w.push_back(std::bit_cast<uint32_t>(x)); }
    void v(float x, float y, float z)
    {
        f(x);
        f(y);
        f(z);
    }
    void polygon(uint32_t header, float nx, float ny, float nz, const float a[3], const float b[3])
    {
        w.push_back(header);
        v(nx, ny, nz);
        v(a[0], a[1], a[2]);
        v(b[0], b[1], b[2]);
    }
};

// One strip of the ground: `count` quads along x, each its own colour.
std::vector<uint32_t> ground_strip(int count, float width, float depth)
{
    words o;
    o.v(0, 0, 0);
    o.v(0, 0, depth);
    for (int i = 1; i <= count; ++i) {
        const float a[3] = {width * float(i), 0, 0}, b[3] = {width * float(i), 0, depth};
        o.polygon(quad_type | link_both | advance | double_sided | (i % 23 == 0 ? shadow : 0), 0, 1, 0, a, b);
    }
    o.w.push_back(0);
    return o.w;
}

// A cube from -1 to 1, each face drawn on its own.
std::vector<uint32_t> cube()
{
    words o;
    o.v(0, 0, 0);
    o.v(0, 0, 0);
    for (int axis = 0; axis < 3; ++axis)
        for (float sign : {-1.0f, 1.0f}) {
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            const float du[4] = {-1, 1, 1, -1}, dv[4] = {-1, -1, 1, 1};
            float c[4][3];
            for (int k = 0; k < 4; ++k) {
                c[k][axis] = sign;
                c[k][u] = du[k];
                c[k][v] = dv[k];
            }
            if (sign < 0)
                std::swap(c[1], c[3]);
            float n[3] = {0, 0, 0};
            n[axis] = sign;
            o.polygon(quad_type | link_none, n[0], n[1], n[2], c[1], c[0]);
            o.polygon(quad_type | link_both | advance, n[0], n[1], n[2], c[2], c[3]);
        }
    o.w.push_back(0);
    return o.w;
}

struct list_out {
    corvin& b;
    uint32_t at = 0;
    void word(uint16_t w) { b.list_banks[0][at++ & 0x7FFF] = w; }
    void u32(uint32_t v)
    {
        word(uint16_t(v));
        word(uint16_t(v >> 16));
    }
    void f32(float v) { u32(std::bit_cast<uint32_t>(v)); }
    void matrix(float yaw, float x, float y, float z)
    {
        const float c = std::cos(yaw), s = std::sin(yaw);
        u32(11);
        for (float m : {c, 0.0f, -s, 0.0f, 1.0f, 0.0f, s, 0.0f, c, x, y, z})
            f32(m);
    }
    void object(uint32_t texture, uint32_t polygon)
    {
        u32(1);
        u32(texture);
        u32(polygon);
        u32(0);
    }
};

constexpr uint32_t strip_at = 0x100, cube_at = 0x1000;

std::unique_ptr<corvin> make_scene()
{
    std::unique_ptr<corvin> board = bench_support::small_board("cvbenchraster");
    corvin& b = *board;
    auto put = [&](uint32_t index, const std::vector<uint32_t>& w) {
        std::vector<uint8_t>& rom = b.roms.polygons;
        rom.resize(std::max(rom.size(), (index + w.size()) * 4));
        for (std::size_t k = 0; k < w.size(); ++k)
            for (int i = 0; i < 4; ++i)
                rom[(index + k) * 4 + std::size_t(i)] = uint8_t(w[k] >> (8 * i));
    };
    put(strip_at, ground_strip(50, 0.8f, 2.0f));
    put(cube_at, cube());
    std::mt19937 rng(5);
    for (uint32_t i = 0; i < 0x400; ++i)
        b.texture_ram[i] = uint16_t((1 + rng() % 200) | (i % 3 ? 0 : 1u << 10));
    for (uint32_t i = 0; i < 256; ++i)
        b.palette_ram[4096 + i] = uint16_t(rng() & 0x7FFF);
    for (uint32_t i = 0; i < 3 * 0x2000; ++i)
        b.colour_ram[i] = uint16_t((i % 256) * 31 / 255 << 3);
    b.view.lights[0] = {0.3f, 0.7f, 0.0f, 0};

    list_out l{b};
    // Viewport, projection, light vector.
    l.u32(3);
    l.u32(0);
    for (int v : {248, 422 - 192, 0, 422 - 383, 495, 422 - 0}) {
        l.word(uint16_t(v));
        l.word(0);
    }
    l.u32(9);
    l.f32(110);
    l.f32(110);
    l.u32(10);
    l.f32(-0.4f);
    l.f32(-0.8f);
    l.f32(0.45f);
    // The ground: 60 strips of 50 quads, 40 units wide, from z = 4 on.
    for (int row = 0; row < 60; ++row) {
        l.matrix(0, -20, -3, 4 + 2.0f * float(row));
        l.object(texture0 + uint32_t(row) * 7, strip_at);
    }
    // 800 cubes standing on it, turned at random.
    std::uniform_real_distribution<float> x(-20, 20), z(8, 124), yaw(0, 3.14159f);
    for (int i = 0; i < 800; ++i) {
        l.matrix(yaw(rng), x(rng), -2, z(rng));
        l.object(texture0 + 0x200 + uint32_t(i % 64) * 6, cube_at);
    }
    l.u32(0xFF);
    b.list_control[1] = 0x1F;
    return board;
}

void BM_picture_of_5000_quads(benchmark::State& state)
{
    const int scale = int(state.range(0));
    row_pool pool(int(state.range(1)));
    std::unique_ptr<corvin> board = make_scene();
    corvin& b = *board;
    b.tiles.pool = &pool;
    b.set_scale(scale);
    bitmap_rgb32& picture = b.screen;
    const rectangle all{0, picture.width - 1, 0, picture.height - 1};
    for (auto _ : state) {
        b.begin_3d_frame(picture);
        b.walk_display_list(picture, all, corvin::walk_main);
        benchmark::DoNotOptimize(picture.pixels.data());
    }
    state.counters["pictures_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["quads_drawn"] = double(b.frame_quads);
}
BENCHMARK(BM_picture_of_5000_quads)
    ->ArgNames({"scale", "workers"})
    ->ArgsProduct({{1, 2, 4}, {0, 1, 2, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Apply(bench_support::once_in_smoke_run);

}  // namespace
