/*
 * Compares the colour pass, which applies a preset's matrix, brightness and gamma to packed
 * pixels, with a slower reference in double precision. Uniforms are made once from the three
 * settings and then used for each pixel, so the tests check the uniforms, the single-pixel
 * function and the pooled pass over an image in turn.
 */
#include "host/media/screen_filter/colour_pass.h"

#include "core/workers/row_pool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using namespace screen_filter;

// The shader in double precision, from the preset table's own numbers.
uint32_t reference(int preset, int brightness, int gamma, uint32_t pixel)
{
    const crt_preset& p = crt_colours(preset);
    // Brightness is a percentage scaled in linear light: 50 gives 0.5^2.2, about 0.218.
    const double g = std::pow(brightness / 100.0, 2.2);
    // An exponent of 0 selects the piecewise sRGB curve. A gamma other than 100 always decodes
    // with a power, starting from 2.2 if the preset has none: gamma 200 gives 1.1.
    double e = p.exponent;
    if (gamma != 100)
        e = (e > 0 ? e : 2.2) / (gamma / 100.0);
    double lin[3];
    for (int c = 0; c < 3; ++c) {
        const double v = ((pixel >> (16 - 8 * c)) & 0xFF) / 255.0;
        lin[c] = e > 0 ? std::pow(v, e) : (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
    }
    uint32_t out = 0;
    for (int r = 0; r < 3; ++r) {
        double o = 0;
        for (int c = 0; c < 3; ++c)
            o += double(p.matrix[std::size_t(r)][std::size_t(c)]) * g * lin[c];
        // Brightness above 100 can push a sum past 1; the clamp also keeps a negative sum away
        // from the fractional power.
        o = std::clamp(o, 0.0, 1.0);
        const double enc = o <= 0.0031308 ? 12.92 * o : 1.055 * std::pow(o, 1 / 2.4) - 0.055;
        out |= uint32_t(std::lround(std::clamp(enc, 0.0, 1.0) * 255.0)) << (16 - 8 * r);
    }
    return out;
}

TEST(colour_pass, uniforms)
{
    EXPECT_FALSE(colour_pass_needed(0, 100, 100));
    EXPECT_TRUE(colour_pass_needed(1, 100, 100));
    EXPECT_TRUE(colour_pass_needed(0, 99, 100));
    EXPECT_NEAR(make_colour_uniforms(0, 100, 200).u[0][3], 1.1f, 1e-6f) << "gamma 200 decodes with 2.2 / 2";
    EXPECT_NEAR(make_colour_uniforms(1, 100, 200).u[0][3], 1.25f, 1e-6f) << "the preset's own exponent halved";
    EXPECT_EQ(make_colour_uniforms(3, 100, 100).u[0][3], 0.0f) << "sRGB curve";
    EXPECT_NEAR(make_colour_uniforms(0, 50, 100).u[0][0], 0.2176f, 1e-4f) << "brightness 50 is 0.5^2.2";
    EXPECT_EQ(make_colour_uniforms(0, 50, 100).u[0][1], 0.0f);
    EXPECT_STREQ(crt_colours(9).label, "Off");
}

TEST(colour_pass, every_preset_matches_the_double_reference)
{
    struct row {
        int preset, brightness, gamma;
    };
    const row rows[] = {{0, 50, 100}, {0, 100, 200}, {1, 100, 100}, {2, 120, 80},
                        {3, 100, 100}, {4, 150, 100}, {5, 90, 150}, {7, 100, 50}};
    std::mt19937 rng(7);
    for (const row& r : rows) {
        const colour_uniforms u = make_colour_uniforms(r.preset, r.brightness, r.gamma);
        for (int i = 0; i < 4000; ++i) {
            // The first 256 pixels are greys at each level, such as 0x808080 for 128; the rest are
            // random colours that repeat from run to run through the fixed seed.
            const uint32_t pixel = i < 256 ? uint32_t(i) * 0x010101u : rng() & 0xFFFFFFu;
            const uint32_t got = colour_pixel(u, pixel), want = reference(r.preset, r.brightness, r.gamma, pixel);
            for (int c = 0; c < 3; ++c) {
                // A difference of one step per channel is allowed, since the two sides can round
                // to neighbouring values.
                const int d = int((got >> (8 * c)) & 0xFF) - int((want >> (8 * c)) & 0xFF);
                ASSERT_LE(std::abs(d), 1) << "preset " << r.preset << " pixel " << std::hex << pixel;
            }
        }
    }
}

TEST(colour_pass, off_is_the_identity_and_the_pass_keeps_the_top_byte)
{
    const colour_uniforms u = make_colour_uniforms(0, 100, 100);
    // The modulo keeps the product out of the top byte: 255 * 0x010203 overflows 24 bits and wraps
    // to 0x0100FD.
    for (uint32_t v = 0; v < 256; ++v)
        ASSERT_EQ(colour_pixel(u, 0xAB000000u | v * 0x010203u % 0x1000000u), 0xAB000000u | v * 0x010203u % 0x1000000u);
    row_pool pool(2);
    colour_pass pass;
    // Rows are 64 pixels apart but 60 wide, so index 62 lies in the first row's padding.
    std::vector<uint32_t> pixels(64 * 10, 0x00808080u);
    // Neutral settings make apply return false and leave the pixels as they were.
    EXPECT_FALSE(pass.apply(pool, pixels.data(), 60, 10, 64, 0, 100, 100));
    EXPECT_EQ(pixels[0], 0x00808080u);
    ASSERT_TRUE(pass.apply(pool, pixels.data(), 60, 10, 64, 0, 50, 100));
    EXPECT_EQ(pixels[0], reference(0, 50, 100, 0x808080u));
    EXPECT_EQ(pixels[62], 0x00808080u) << "beyond the width is left alone";
}

}  // namespace
