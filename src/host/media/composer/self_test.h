#pragma once

// The composer's self-test: a synthetic 252 x 144 picture as parts,
// composed on the renderer and on the CPU twice (the second time with some
// parts changed, the 3D layer only in two rectangles), compared pixel by
// pixel. A trial passes with at most 64 pixels beyond rounding.

#include "host/media/composer/gpu_parts.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace composer {

class picture_composer;

constexpr int self_test_width = 252;
constexpr int self_test_height = 144;
constexpr std::size_t self_test_beyond_allowed = 64;

// The synthetic parts and the pixel stores they point into.
struct synthetic_parts {
    std::array<std::vector<uint32_t>, part_layers> pictures;
    gpu_parts parts;
    uint32_t seed = 0;
    // Changes the large layer's rectangles, a quarter of another layer's
    // pixels and two rectangles of the 3D layer.
    void change();
};
synthetic_parts make_synthetic_parts(uint32_t seed);

// What the CPU makes of the same parts (the board's composition in the
// program; compose_cpu by default).
using cpu_composition = std::function<std::vector<uint32_t>(const gpu_parts&, int width, int height)>;

// Compares one trial; true when it passes. Logs the kept rounding line
// when pixels differ; fills `reason` when it fails.
bool compare_trial(const std::vector<uint32_t>& gpu, const std::vector<uint32_t>& cpu, std::string& reason,
                   const std::function<void(const std::string&)>& log);

bool compose_checked(picture_composer& composer, std::string& reason, const cpu_composition& cpu = {},
                     const std::function<void(const std::string&)>& log = {});

// The composer's admission at start: CV_CPU_2D set, a renderer it can't
// run on, or a failed self-test keep the pictures on the CPU, with the
// reason.
struct admission {
    bool on = false;
    std::string reason;
};
admission admit_composer(bool cv_cpu_2d, bool can_start,
                         const std::function<bool(std::string& reason)>& self_test);

}  // namespace composer
