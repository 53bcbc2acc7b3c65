/*
 * Checks the multiplicative screen mask built from a brightness per row, colour stripes and a
 * darkening towards the corners. A row profile is computed first, a scale is derived from it, and
 * both go into filling the packed pixels, in bands on a pool or in one call. Expected values are
 * worked out from the formulas at picture heights where the scanline effect is absent, partial and
 * full.
 */
#include "host/media/screen_filter/mask.h"

#include "core/workers/row_pool.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace screen_filter;

// Channel 0 is red in bits 16 to 23, 1 is green and 2 is blue.
uint32_t channel(uint32_t p, int c) { return (p >> (16 - 8 * c)) & 0xFF; }

TEST(mask, up_to_576_rows_have_no_scanlines_but_crt_keeps_stripes_and_corners)
{
    for (int mode : {filter_scanlines, filter_crt}) {
        const std::vector<float> rows = row_profile(576, mode);
        for (float r : rows)
            ASSERT_FLOAT_EQ(r, 1.0f) << "mode " << mode;
    }
    row_pool pool(2);
    const int w = 768, h = 576;
    const std::vector<uint32_t> scan = build_mask(pool, w, h, filter_scanlines, false);
    EXPECT_EQ(scan[0], 0xFFFFFFFFu);
    EXPECT_EQ(scan[std::size_t(h / 2 * w + w / 2)], 0xFFFFFFFFu);

    const std::vector<uint32_t> crt = build_mask(pool, w, h, filter_crt, false);
    // Centre column 384: 384 mod 3 = 0, red carried, green and blue at 0.78;
    // q is tiny there, so the corner factor is ~1.
    const uint32_t centre = crt[std::size_t(h / 2 * w + 384)];
    EXPECT_EQ(channel(centre, 0), 255u);
    EXPECT_EQ(channel(centre, 1), uint32_t(0.78f * 255.0f + 0.5f));
    EXPECT_EQ(centre >> 24, 0xFFu);
    // Corner pixel (0, 0): u = v = -(1 - 1/768) and -(1 - 1/576), q ~ 0.996,
    // f = 1 - 0.22 q^2.
    const float u = 0.5f / float(w) * 2.0f - 1.0f, v = 0.5f / float(h) * 2.0f - 1.0f;
    // Here q squared is about 0.994 and f about 0.781, so red is 199.2 before rounding and is
    // stored as 199, under the limit of 201 below.
    const float q = (u * u + v * v) * 0.5f;
    const float f = 1.0f - 0.22f * q * q;
    EXPECT_EQ(channel(crt[0], 0), uint32_t(f * 255.0f + 0.5f));
    EXPECT_EQ(channel(crt[0], 1), uint32_t(0.78f * f * 255.0f + 0.5f));
    EXPECT_LT(channel(crt[0], 0), 201u) << "the corner is about 0.78 bright";
}

TEST(mask, at_768_rows_even_rows_are_darkened_by_the_strength_and_odd_rows_not)
{
    struct row {
        int mode;
        float strength;
    };
    for (const row r : {row{filter_scanlines, 0.2f}, row{filter_crt, 0.15f}}) {
        const std::vector<float> rows = row_profile(768, r.mode);
        // At two rows a line both rows sit at the same sine height, phases 1/4 and 3/4, so the
        // sine alone could not tell them apart; the parity of the row decides.
        for (int i = 0; i < 768; ++i)
            ASSERT_NEAR(rows[std::size_t(i)], (i & 1) ? 1.0f : 1.0f - r.strength, 1e-6f) << "row " << i;
    }
}

TEST(mask, at_full_strength_rows_follow_the_sine_of_the_phase)
{
    const std::vector<float> rows = row_profile(1152, filter_scanlines);  // 3 rows an arcade line
    const float pi = 3.14159265f;
    // The phases 1/6, 1/2 and 5/6 have sines 0.5, 1 and 0.5, which gives 0.7, 1 and 0.7: the
    // middle row stays bright.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(rows[std::size_t(i)], 1.0f - (1.0f - std::sin((float(i) + 0.5f) / 3.0f * pi)) * 0.6f, 1e-6f);
    EXPECT_FLOAT_EQ(rows[3], rows[0]);
}

TEST(mask, the_doubling_scale_keeps_the_mean_and_caps_at_1_4)
{
    // No darkening at all: u = 1, the doubled blend halves the mask.
    EXPECT_FLOAT_EQ(mask_scale(row_profile(384, filter_scanlines), filter_scanlines, 512, 384, true), 127.5f);
    EXPECT_FLOAT_EQ(mask_scale(row_profile(384, filter_scanlines), filter_scanlines, 512, 384, false), 255.0f);
    // Full scanlines at 3 rows a line: mean over the sampled rows 0, 3, ...
    // (all at phase 1/6, sin = 0.5, r = 0.7): u = 1 / 0.7 > 1.4 caps.
    EXPECT_FLOAT_EQ(mask_scale(row_profile(1152, filter_scanlines), filter_scanlines, 512, 1152, true), 178.5f);
    const std::vector<float> rows = row_profile(1152, filter_crt);
    const float scale = mask_scale(rows, filter_crt, 1536, 1152, true);
    EXPECT_GT(scale, 127.5f);
    EXPECT_LE(scale, 178.5f);
}

TEST(mask, bands_on_the_pool_equal_one_pass)
{
    row_pool pool(3);
    // Neither size divides by 2 or 3, so stripes and scanlines end mid-pattern and the rows can't
    // split into three equal bands.
    const int w = 301, h = 913;
    const std::vector<uint32_t> pooled = build_mask(pool, w, h, filter_crt, true);
    const std::vector<float> rows = row_profile(h, filter_crt);
    std::vector<uint32_t> single(std::size_t(w) * h);
    // The scale comes from the whole profile and is passed in; computed per band it could differ
    // from band to band and show as steps in brightness.
    screen_filter_rows(rows, filter_crt, w, h, mask_scale(rows, filter_crt, w, h, true), 0, h, single.data());
    EXPECT_EQ(pooled, single);
}

}  // namespace
