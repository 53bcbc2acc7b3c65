/*
 * Reduces a picture by averaging square blocks, with the output rows shared out over a thread
 * pool. Each band goes through one dispatcher that picks a routine for its factor: packed sums for
 * 2 and 3, a plain loop over the channels for the rest. Bands write separate output rows and only
 * read the source, so they need no locking. The row routines check no sizes, so the source must
 * hold n times the output's width and height.
 */
#include "host/media/frame_textures/downscale.h"

#include "core/common/bitmap.h"
#include "core/workers/row_pool.h"

#include <cstddef>

namespace frame_textures {

namespace {

constexpr uint32_t green_mask = 0x0000FF00u;
// Red and blue can share a word because 8 empty bits lie above each: nine blues add up to at most
// 2295, far below the 65536 where they would run into red.
constexpr uint32_t red_blue_mask = 0x00FF00FFu;
// 7282 / 65536 stands for 1/9: for every sum up to 9 x 255 the product
// shifted down by 16 is the sum divided by 9, rounded down.
constexpr uint32_t ninth = 7282;

void rows_2x2(int out_width, int src_stride, const uint32_t* src, uint32_t* dst, int dst_stride, int first, int end)
{
    for (int y = first; y < end; ++y) {
        const uint32_t* a = src + std::size_t(2 * y) * std::size_t(src_stride);
        const uint32_t* b = a + src_stride;
        uint32_t* out = dst + std::size_t(y) * std::size_t(dst_stride);
        for (int x = 0; x < out_width; ++x) {
            const uint32_t p0 = a[2 * x], p1 = a[2 * x + 1], p2 = b[2 * x], p3 = b[2 * x + 1];
            const uint32_t g = (p0 & green_mask) + (p1 & green_mask) + (p2 & green_mask) + (p3 & green_mask);
            const uint32_t rb =
                (p0 & red_blue_mask) + (p1 & red_blue_mask) + (p2 & red_blue_mask) + (p3 & red_blue_mask);
            // The shift divides all sums by 4 and the masks drop the remainders, which would
            // otherwise land in the neighbouring channel's bits. Blues of 10, 20, 30 and 41 add up
            // to 101 and give 25.
            out[x] = ((g >> 2) & green_mask) | ((rb >> 2) & red_blue_mask);
        }
    }
}

void rows_3x3(int out_width, int src_stride, const uint32_t* src, uint32_t* dst, int dst_stride, int first, int end)
{
    for (int y = first; y < end; ++y) {
        const uint32_t* rows[3];
        rows[0] = src + std::size_t(3 * y) * std::size_t(src_stride);
        rows[1] = rows[0] + src_stride;
        rows[2] = rows[1] + src_stride;
        uint32_t* out = dst + std::size_t(y) * std::size_t(dst_stride);
        for (int x = 0; x < out_width; ++x) {
            uint32_t g = 0, rb = 0;
            for (const uint32_t* row : rows)
                for (int i = 0; i < 3; ++i) {
                    const uint32_t p = row[3 * x + i];
                    g += p & green_mask;
                    rb += p & red_blue_mask;
                }
            const uint32_t blue = ((rb & 0xFFFFu) * ninth) >> 16;
            // The red sum is multiplied from bit 0, so the quotient already lands at bit 16, where
            // red belongs, and the mask just removes the fraction. A sum of 2295 gives 0xFF01FE,
            // which becomes 0xFF0000.
            const uint32_t red = ((rb >> 16) * ninth) & 0xFFFF0000u;
            // Green was summed 8 bits up, so it is moved down for the division and back
            // afterwards, which leaves the low byte clear for blue.
            const uint32_t green = (((g >> 8) * ninth) >> 16) << 8;
            out[x] = red | green | blue;
        }
    }
}

// Works for any n from 1; at n = 1 it copies the pixels with the top byte cleared. The channel
// sums fit 32 bits up to n = 4104.
void rows_n(int n, int out_width, int src_stride, const uint32_t* src, uint32_t* dst, int dst_stride, int first,
            int end)
{
    const uint32_t area = uint32_t(n) * uint32_t(n);
    for (int y = first; y < end; ++y) {
        uint32_t* out = dst + std::size_t(y) * std::size_t(dst_stride);
        for (int x = 0; x < out_width; ++x) {
            uint32_t r = 0, g = 0, b = 0;
            for (int j = 0; j < n; ++j) {
                const uint32_t* row = src + std::size_t(y * n + j) * std::size_t(src_stride) + std::size_t(x * n);
                for (int i = 0; i < n; ++i) {
                    r += (row[i] >> 16) & 0xFF;
                    g += (row[i] >> 8) & 0xFF;
                    b += row[i] & 0xFF;
                }
            }
            out[x] = (r / area) << 16 | (g / area) << 8 | (b / area);
        }
    }
}

}  // namespace

void downscale_rows(int n, int out_width, int src_stride, const uint32_t* src, uint32_t* dst, int dst_stride,
                    int first, int end)
{
    if (n == 2)
        rows_2x2(out_width, src_stride, src, dst, dst_stride, first, end);
    else if (n == 3)
        rows_3x3(out_width, src_stride, src, dst, dst_stride, first, end);
    else
        rows_n(n, out_width, src_stride, src, dst, dst_stride, first, end);
}

void downscale_frame(row_pool& pool, int n, int out_width, int out_height, const bitmap_rgb32& src, uint32_t* dst,
                     int dst_stride)
{
    // Besides empty pictures this stops n = 0, which would reach rows_n and divide by zero.
    if (n < 1 || out_width <= 0 || out_height <= 0)
        return;
    const uint32_t* pixels = src.pixels.data();
    // The stride is the source's real width, so a source wider than n x out_width is read
    // correctly and its extra columns are ignored.
    const int stride = src.width;
    // The band function refers to this call's locals, so it relies on the pool finishing all bands
    // before run returns.
    pool.run(out_height, [&](int first, int end) {
        downscale_rows(n, out_width, stride, pixels, dst, dst_stride, first, end);
    });
}

}  // namespace frame_textures
