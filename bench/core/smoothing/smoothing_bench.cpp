// Capture of one logic frame with 300 objects (list copy, hash, walk) and
// the robust camera motion fit against the frame before it; the pairing and
// blending of two such frames for one picture (plain and rigid scenes).

#include "core/smoothing/blend.h"
#include "core/smoothing/capture.h"
#include "core/smoothing/motion_fit.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>

namespace {

using namespace smoothing;

constexpr int object_count = 300;

struct bank {
    std::vector<uint16_t> words = std::vector<uint16_t>(0x8000, 0);
    uint32_t at = 0;
    void u32(uint32_t v)
    {
        words[at++ & 0x7FFF] = uint16_t(v);
        words[at++ & 0x7FFF] = uint16_t(v >> 16);
    }
};

// Objects scattered in front of the camera, seen after the camera turned
// `degrees` about y and moved.
std::vector<uint16_t> scene(double degrees)
{
    bank b;
    b.u32(3);
    for (int i = 0; i < 7; ++i)
        b.u32(0);
    b.u32(9);
    b.u32(std::bit_cast<uint32_t>(1.0f));
    b.u32(std::bit_cast<uint32_t>(1.0f));
    const double t = degrees * 3.14159265358979 / 180.0;
    for (int i = 0; i < object_count; ++i) {
        const double x = std::sin(i * 1.3) * 40.0, y = std::cos(i * 0.7) * 5.0, z = 20.0 + (i % 37) * 3.0;
        const float pose[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, float(std::cos(t) * x + std::sin(t) * z + 0.5), float(y),
                                float(-std::sin(t) * x + std::cos(t) * z - 0.3)};
        b.u32(11);
        for (float f : pose)
            b.u32(std::bit_cast<uint32_t>(f));
        b.u32(1);
        b.u32(0x40000);
        b.u32(0x1000 + uint32_t(i));
        b.u32(0);
    }
    b.u32(99);
    return b.words;
}

void capture_and_fit(benchmark::State& state)
{
    const std::vector<uint16_t> earlier_words = scene(0.0), later_words = scene(2.0);
    const list_notes notes;
    logic_frame earlier;
    earlier.words = earlier_words;
    capture_objects(earlier, notes, {});
    std::vector<int32_t> pairing(earlier.objects.size());
    for (std::size_t i = 0; i < pairing.size(); ++i)
        pairing[i] = int32_t(i);
    for (auto _ : state) {
        logic_frame f;
        f.words = later_words;
        f.hash = hash_words(f.words);
        capture_objects(f, notes, {});
        f.hash = hash_extras(f.hash, f);
        f.median_move = median_move(earlier, f);

        fit_context fit;
        fit.a = &earlier;
        fit.b = &f;
        fit.pairing = &pairing;
        for (uint32_t i = 1; i < f.objects.size(); ++i)
            fit.b_index.push_back(i);
        fit.take_positions();
        fit.initial.assign(fit.b_index.size(), 1);
        const bool ok = fit_motion_robust(fit);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(fit.r);
    }
}
BENCHMARK(capture_and_fit)->Unit(benchmark::kMicrosecond);

// One picture's blend of two logic frames of 300 objects, in runs of four
// equal ids (the rigid scene pairs each run by its exhaustive assignment),
// a few moving by themselves. The rigid scene also continues a trusted
// motion, so its pair repair and predicted poses run as well.
void pair_and_blend(benchmark::State& state)
{
    const bool rigid = state.range(0) != 0;
    const list_notes notes;
    logic_frame earlier, later;
    earlier.words = scene(0.0);
    later.words = scene(2.0);
    capture_objects(earlier, notes, {});
    capture_objects(later, notes, {});
    earlier.frame = 1;
    later.frame = 2;
    for (logic_frame* f : {&earlier, &later})
        for (std::size_t i = 1; i < f->objects.size(); ++i)
            f->objects[i].models = {0x1000 + uint32_t(i / 4)};
    for (std::size_t i = 1; i < later.objects.size(); i += 29)
        later.objects[i].pose[10] += 3.0f;
    blend_settings g;
    g.rigid_scene = rigid;
    blend_state s;
    s.motion_records[0].from_frame = 0;
    s.motion_records[0].to_frame = 1;
    s.motion_records[0].trusted = true;
    s.motion_records[0].rotation = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    s.motion_record_next = 1;
    for (auto _ : state) {
        blend_slots(s, g, {earlier, later}, 0.5);
        benchmark::DoNotOptimize(s.blended_poses.data());
    }
    state.counters["blended"] = double(s.blended_count) / double(state.iterations());
}
BENCHMARK(pair_and_blend)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
