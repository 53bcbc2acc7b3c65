#pragma once

// The pixel-for-pixel comparison of the GPU's picture with the CPU's, the
// test switch that adds differences, and the limits a start-up comparison
// may not pass.

#include "core/board/corvin.h"

namespace render3d {

using gpu_difference = corvin::gpu_check_result_t;

inline constexpr int gpu_rounding_limit = 8;

gpu_difference compare_pictures(const bitmap_rgb32& cpu, const bitmap_rgb32& gpu);
// CV_GPU3D_TEST_DIFF = n adds n pixels drawn on one side only (every pixel
// when n is negative or more than the picture holds); returns how many.
int64_t inject_gpu_difference(gpu_difference& d, int64_t pixels);
bool gpu_beyond_limits(const gpu_difference& d, int64_t pixels, bool lenient);
// "gpu3d check: frame ..." for a comparison that found differences.
void print_gpu_difference(uint64_t frame, const gpu_difference& d, const bitmap_rgb32& cpu, const bitmap_rgb32& gpu);

}  // namespace render3d
