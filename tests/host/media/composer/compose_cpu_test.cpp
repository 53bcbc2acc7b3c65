/*
 * Checks the CPU compositor on pictures of a few pixels whose result can be worked out by hand,
 * then the self-test that judges the GPU against it. The tests build a gpu_parts with its layers
 * and an ordered list of draw commands, pass it to compose_cpu() and look at single output pixels.
 * The self-test cases need no GPU: compare_trial() gets two made-up pictures, and admit_composer()
 * gets a lambda in place of the real trial.
 */
#include "host/media/composer/compose_cpu.h"
#include "host/media/composer/self_test.h"

#include <gtest/gtest.h>

namespace {

using namespace composer;

// Commands run in order, so the fill at index 0 lies under the layer at index 1, and tests adjust
// them by those indices. The layer is given a pointer into `pixels`, so the caller's vector has to
// outlive the composition.
gpu_parts one_layer(const std::vector<uint32_t>& pixels, int w, int h)
{
    gpu_parts p;
    p.layers[1] = {pixels.data(), w, h, w, 1};
    draw_command fill;
    fill.destination = {0, 0, float(w), float(h)};
    fill.clip_x1 = w;
    fill.colour = 0x102030;
    p.commands.push_back(fill);
    draw_command c;
    c.layer = 1;
    c.source = {0, 0, float(w), float(h)};
    c.destination = {0, 0, float(w), float(h)};
    c.clip_x1 = w;
    p.commands.push_back(c);
    return p;
}

TEST(compose_cpu, transparency_byte_blends_the_layer_over_the_picture)
{
    struct row {
        uint32_t layer, expected;
    };
    // Red in the third row: (128 x 127 + 16 x 128 + 127) / 255 = 18431 / 255 = 72. Adding 127
    // before the division rounds to nearest.
    const row rows[] = {
        {0xFF80C0E0u, 0x102030u},  // 0xFF leaves the picture below untouched
        {0x0080C0E0u, 0x80C0E0u},  // 0x00 covers
        // 0x80: (s x 127 + d x 128) / 255 per channel, rounded
        {0x8080C0E0u, ((0x80u * 127 + 0x10u * 128 + 127) / 255) << 16 | ((0xC0u * 127 + 0x20u * 128 + 127) / 255) << 8 |
                          ((0xE0u * 127 + 0x30u * 128 + 127) / 255)},
    };
    for (const row& r : rows) {
        const std::vector<uint32_t> pixels(4, r.layer);
        EXPECT_EQ(compose_cpu(one_layer(pixels, 2, 2), 2, 2)[3], r.expected) << std::hex << r.layer;
    }
}

TEST(compose_cpu, column_clips_and_nearest_enlargement)
{
    const std::vector<uint32_t> pixels{0x000001, 0x000002, 0x000003, 0x000004};  // 2 x 2
    gpu_parts p = one_layer(pixels, 2, 2);
    // At 3x, output columns 0 to 2 come from source column 0 and columns 3 to 5 from column 1. The
    // clip's end is exclusive, so 1 to 5 leaves columns 1 to 4 drawn.
    p.commands[1].destination = {0, 0, 6, 6};  // 3x
    p.commands[1].clip_x0 = 1;
    p.commands[1].clip_x1 = 5;
    p.commands[0].destination = {0, 0, 6, 6};
    p.commands[0].clip_x1 = 6;
    const std::vector<uint32_t> out = compose_cpu(p, 6, 6);
    EXPECT_EQ(out[0], 0x102030u) << "left of the clip";
    EXPECT_EQ(out[1], 1u);
    EXPECT_EQ(out[2], 1u);
    EXPECT_EQ(out[3], 2u);
    EXPECT_EQ(out[4], 2u);
    EXPECT_EQ(out[5], 0x102030u) << "right of the clip";
    // Row 3, column 4 maps back to source row 1, column 1, which holds 4.
    EXPECT_EQ(out[3 * 6 + 4], 4u);
}

TEST(compose_cpu, a_missing_layer_draws_nothing_and_fills_only_their_rectangle)
{
    gpu_parts p;
    draw_command fill;
    fill.destination = {1, 1, 2, 1};
    fill.clip_x1 = 4;
    fill.colour = 0xFFABCDEF;
    p.commands.push_back(fill);
    draw_command none;
    none.layer = 4;
    none.destination = {0, 0, 4, 4};
    none.clip_x1 = 4;
    p.commands.push_back(none);
    const std::vector<uint32_t> out = compose_cpu(p, 4, 3);
    // The 2 x 1 fill at (1, 1) covers indices 5 and 6 of the 4-wide picture, and its colour's top
    // byte is dropped.
    EXPECT_EQ(out, (std::vector<uint32_t>{0, 0, 0, 0, 0, 0xABCDEF, 0xABCDEF, 0, 0, 0, 0, 0}));
}

TEST(self_test, a_trial_passes_with_64_beyond_rounding_and_fails_with_65)
{
    const std::size_t total = std::size_t(self_test_width) * self_test_height;
    for (std::size_t beyond : {std::size_t(64), std::size_t(65)}) {
        std::vector<uint32_t> cpu(total, 0x404040), gpu(total, 0x404040);
        for (std::size_t i = 0; i < beyond; ++i)
            gpu[i] = 0x404049;   // 9 away
        // This pixel is 1 away, so it counts as differing but not as beyond rounding. With 64
        // beyond, the kept line reports 65 differing; with 65 beyond, the failure counts those 65
        // alone, not the 66 that differ.
        gpu[total - 1] = 0x414040;  // rounding only
        std::string reason;
        std::vector<std::string> lines;
        const bool passed = compare_trial(gpu, cpu, reason, [&](const std::string& l) { lines.push_back(l); });
        EXPECT_EQ(passed, beyond == 64);
        if (passed) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0], "pictures put together on the GPU: 65 of 36288 pixels differ from the CPU's by "
                                "rounding (64 by more than 8, up to 64 kept): kept\n");
        } else {
            EXPECT_EQ(reason, "65 of 36288 pixels differ from the CPU's by more than rounding");
        }
    }
}

TEST(self_test, admission_reasons)
{
    int tests = 0;
    auto test = [&](std::string& reason) {
        ++tests;
        reason = "failed";
        return false;
    };
    // A true first argument or a false second one settles the answer without running the trial,
    // which the zero count below confirms.
    EXPECT_EQ(admit_composer(true, true, test).reason, "CV_CPU_2D");
    EXPECT_EQ(admit_composer(false, false, test).reason, "this renderer can't");
    EXPECT_EQ(tests, 0);
    const admission a = admit_composer(false, true, test);
    EXPECT_FALSE(a.on);
    EXPECT_EQ(a.reason, "failed");
    EXPECT_TRUE(admit_composer(false, true, [](std::string&) { return true; }).on);
}

}  // namespace
