#pragma once

// The box filter that turns a supersampled board picture into the output
// picture: each output pixel is the truncated mean of an N x N block of
// drawn pixels, alpha byte 0. The 2x2 and 3x3 blocks add two masked words
// per pixel (green apart from red-and-blue) instead of looping over the
// channels; 3x3 divides by 9 with a multiply by 7282 / 65536, exact for
// every sum a block can reach.

#include <cstdint>

struct bitmap_rgb32;
class row_pool;

namespace frame_textures {

// Output rows [first, end) of an `out_width`-wide picture, N x N blocks of
// `src` (stride `src_stride` pixels) into `dst` (stride `dst_stride`).
void downscale_rows(int n, int out_width, int src_stride, const uint32_t* src, uint32_t* dst, int dst_stride,
                    int first, int end);

// The whole output picture (out_width x out_height) on the pool, one band
// per thread.
void downscale_frame(row_pool& pool, int n, int out_width, int out_height, const bitmap_rgb32& src, uint32_t* dst,
                     int dst_stride);

}  // namespace frame_textures
