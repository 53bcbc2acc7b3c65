/*
 * Checks the reduction of a picture by a whole factor, where an output pixel is the truncated mean
 * of an n x n block. true_mean() works the answer out by plain division, and the tests compare
 * downscale_rows() and the pooled downscale_frame() with it. The 3x3 case gets the closest look:
 * its division by 9 can be done as a multiplication and a shift, so the tests go through all
 * possible channel sums.
 */
#include "host/media/frame_textures/downscale.h"

#include "core/common/bitmap.h"
#include "core/workers/row_pool.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace frame_textures;

// The truncated mean of each channel of an n x n block.
uint32_t true_mean(const bitmap_rgb32& src, int n, int x, int y)
{
    uint64_t sums[3] = {};
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const uint32_t p = src.pix(y * n + j, x * n + i);
            sums[0] += (p >> 16) & 0xFF;
            sums[1] += (p >> 8) & 0xFF;
            sums[2] += p & 0xFF;
        }
    const uint64_t area = uint64_t(n) * uint64_t(n);
    return uint32_t((sums[0] / area) << 16 | (sums[1] / area) << 8 | (sums[2] / area));
}

bitmap_rgb32 random_picture(int w, int h, unsigned seed)
{
    std::mt19937 rng(seed);
    bitmap_rgb32 b(w, h);
    for (uint32_t& p : b.pixels)
        p = rng();  // the top byte too: it must not leak into the output
    return b;
}

TEST(downscale, the_3x3_ninth_is_exact_for_every_channel_sum)
{
    // 7282 x 9 is 65538, slightly over 65536, so the product runs a little high. At the largest
    // sum, 2295, the excess is under 0.008, too little to lift a quotient to the next whole
    // number, as that takes at least 1/9.
    for (uint32_t sum = 0; sum <= 9 * 255; ++sum)
        ASSERT_EQ((sum * 7282) >> 16, sum / 9) << "sum " << sum;
}

// Every channel sum 0..2295 reached through real 3x3 blocks: the block's
// nine red values add to `sum`, green to 2295 - sum, blue to sum / 2.
TEST(downscale, the_3x3_path_gives_the_truncated_mean_for_every_sum)
{
    const int blocks = 9 * 255 + 1;
    bitmap_rgb32 src(3 * blocks, 3);
    for (int b = 0; b < blocks; ++b) {
        // Block 14 has a red sum of 14: 14 / 9 = 1 with 5 left over, so five pixels get 2 and four
        // get 1.
        const int sums[3] = {b, 9 * 255 - b, b / 2};
        for (int k = 0; k < 9; ++k) {
            uint32_t p = 0;
            for (int c = 0; c < 3; ++c) {
                // Spread the sum over nine bytes, each at most 255.
                const int share = sums[c] / 9 + (k < sums[c] % 9 ? 1 : 0);
                p |= uint32_t(share) << (16 - 8 * c);
            }
            // The nine pixels fill the block row by row. The non-zero top byte would show up in
            // the comparison if it reached the output.
            src.pix(k / 3, 3 * b + k % 3) = p | 0xAB000000u;
        }
    }
    std::vector<uint32_t> dst(static_cast<std::size_t>(blocks));
    downscale_rows(3, blocks, src.width, src.pixels.data(), dst.data(), blocks, 0, 1);
    for (int b = 0; b < blocks; ++b)
        ASSERT_EQ(dst[std::size_t(b)], true_mean(src, 3, b, 0)) << "block " << b;
    // Worked out without true_mean(), as a check on both: green's sum is 0, and blue's is 1147,
    // which gives 127.
    EXPECT_EQ(dst[std::size_t(blocks - 1)], 0x00FF0000u | uint32_t(0) << 8 | 127u);  // red 2295 / 9 = 255
}

TEST(downscale, every_factor_gives_the_truncated_mean_of_random_blocks)
{
    row_pool pool(3);
    for (int n : {2, 3, 4, 5, 8}) {
        const int ow = 37, oh = 23;
        // One spare column makes the source stride differ from ow x n, so code that took one for
        // the other would drift further with each row.
        const bitmap_rgb32 src = random_picture(ow * n + 1, oh * n, unsigned(n));  // stride wider than needed
        std::vector<uint32_t> dst(std::size_t(ow + 3) * oh, 0xDEADBEEF);
        downscale_frame(pool, n, ow, oh, src, dst.data(), ow + 3);
        for (int y = 0; y < oh; ++y)
            for (int x = 0; x < ow; ++x)
                ASSERT_EQ(dst[std::size_t(y * (ow + 3) + x)], true_mean(src, n, x, y))
                    << "n " << n << " at " << x << "," << y;
        // Index 37 is the first of row 0's three padding pixels.
        EXPECT_EQ(dst[std::size_t(ow)], 0xDEADBEEFu) << "the stride's padding is left alone";
    }
}

TEST(downscale, white_stays_white_and_alpha_is_dropped)
{
    for (int n : {2, 3, 4}) {
        // White has no room for error: a mean that came out even slightly low would truncate to
        // 254.
        const bitmap_rgb32 src(2 * n, n, 0xFFFFFFFFu);
        uint32_t dst[2] = {};
        downscale_rows(n, 2, src.width, src.pixels.data(), dst, 2, 0, 1);
        EXPECT_EQ(dst[0], 0x00FFFFFFu) << n;
        EXPECT_EQ(dst[1], 0x00FFFFFFu) << n;
    }
}

}  // namespace
