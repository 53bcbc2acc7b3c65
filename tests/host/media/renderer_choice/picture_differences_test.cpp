/*
 * Pins the numeric limits and text formats that the renderer choice depends on. Pixel differences
 * are counted first, then judged by allowances that grow with the picture but never drop below 64
 * pixels. The remaining tests cover the recorded Auto findings and the render state line. All of
 * them call plain functions with values made on the spot, so they share no state and can run in
 * any order.
 */
#include "host/media/renderer_choice/auto_findings.h"
#include "host/media/renderer_choice/picture_differences.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace renderer_choice;

TEST(picture_differences, counts_channels_and_ignores_the_top_byte)
{
    // By pixel: equal; unequal in the ignored top byte alone; red off by 2; blue off by 9; red off
    // by 255. That makes three that differ, two of them beyond 8.
    const std::vector<uint32_t> a{0x00102030, 0xFF102030, 0x00102030, 0x00102030, 0x00000000};
    const std::vector<uint32_t> b{0x00102030, 0x00102030, 0x00122030, 0x00102039, 0x00FF0000};
    const picture_difference d = count_picture_differences(a.data(), b.data(), 5, false);
    EXPECT_EQ(d.differ, 3);
    EXPECT_EQ(d.beyond, 2);  // 9 and 255 are beyond 8
    EXPECT_EQ(d.max_delta, 255);
    EXPECT_FALSE(d.failed);
    const picture_difference t = count_picture_differences(a.data(), b.data(), 5, true);
    EXPECT_EQ(t.differ, 2) << "a difference of 2 is skipped when tolerant";
}

TEST(picture_differences, the_6499_6500_boundary)
{
    struct row {
        int count, beyond;
        bool failed;
    };
    // The allowance is the larger of 64 and a hundredth of the count, rounded down: 6499 gives 64,
    // 6500 gives 65 and 20000 gives 200. Reaching it passes; one more fails.
    const row rows[] = {{6499, 64, false}, {6499, 65, true}, {6500, 65, false}, {6500, 66, true},
                        {100, 64, false},  {20000, 200, false}, {20000, 201, true}};
    for (const row& r : rows) {
        std::vector<uint32_t> a(std::size_t(r.count), 0), b(std::size_t(r.count), 0);
        // 9 is the smallest difference that counts as beyond 8.
        for (int i = 0; i < r.beyond; ++i)
            b[std::size_t(i)] = 0x000009;
        EXPECT_EQ(count_picture_differences(a.data(), b.data(), r.count, false).failed, r.failed)
            << r.count << " pixels, " << r.beyond << " beyond";
    }
    // With a count of zero the null pointers must not be read.
    const picture_difference none = count_picture_differences(nullptr, nullptr, 0, false);
    EXPECT_FALSE(none.failed);
    EXPECT_EQ(none.differ, 0);
}

TEST(picture_differences, start_check_allowances)
{
    // 100,000 pixels: 5 % coverage and 1 % beyond; the player's choice of
    // the GPU widens them to 25 % and 10 %.
    EXPECT_TRUE(start_check_passed(100000, 5000, 1000, false));
    // One limit is exceeded at a time, so neither can hide behind the other.
    EXPECT_FALSE(start_check_passed(100000, 5001, 0, false));
    EXPECT_FALSE(start_check_passed(100000, 0, 1001, false));
    EXPECT_TRUE(start_check_passed(100000, 25000, 10000, true));
    EXPECT_FALSE(start_check_passed(100000, 25001, 0, true));
    EXPECT_TRUE(start_check_passed(100, 64, 64, false)) << "small pictures are allowed 64";
    EXPECT_FALSE(start_check_passed(100, 65, 0, false));
}

TEST(auto_findings, one_entry_per_scale_and_antialiasing)
{
    std::string f = record_auto_finding("", 2, 1, true);
    EXPECT_EQ(f, "2x1:g");
    f = record_auto_finding(f, 3, 2, false);
    EXPECT_EQ(f, "2x1:g,3x2:c");
    f = record_auto_finding(f, 2, 1, false);
    EXPECT_EQ(f, "3x2:c,2x1:c");
    EXPECT_EQ(record_auto_finding("2x1:g,2x10:c", 2, 1, true), "2x10:c,2x1:g") << "2x1 is not a prefix of 2x10:";
    // An empty optional equals neither true nor false, so this proves a recorded CPU verdict.
    EXPECT_EQ(auto_finding(f, 2, 1), false);
    EXPECT_EQ(auto_finding("2x1:g", 2, 1), true);
    EXPECT_FALSE(auto_finding(f, 4, 1).has_value());
}

}  // namespace

#include "host/media/renderer_choice/render_state.h"

namespace {

TEST(render_state, the_line_names_scale_antialiasing_and_where_pictures_are_made)
{
    renderer_choice::render_state s;
    s.scale = 3;
    s.drawn_at = 6;
    s.antialiasing = 2;
    // "auto" is printed as "fit"; another label, such as "21:9", is printed unchanged.
    s.shape_label = "auto";
    s.renderer_label = "Auto (CPU)";
    s.renderer_name = "opengl";
    s.fps = 120;
    s.interpolated = true;
    s.screen_hz = 59.94;
    s.window_width = 1366;
    s.window_height = 768;
    EXPECT_EQ(renderer_choice::render_state_line("the start", s),
              "render state (the start): 3x (drawn at 6x), antialiasing 2x, fit, the 3D: Auto (CPU), the 2D on the "
              "CPU (opengl), 120 FPS, interpolated pictures, vsync 1, screen 59.94 Hz, window 1366 x 768\n");
    s.antialiasing = 0;
    s.drawn_at = 3;
    s.shape_label = "21:9";
    s.composed_on_gpu = true;
    s.renderer_name.clear();
    const std::string low = renderer_choice::render_state_line("x", s);
    EXPECT_NE(low.find("antialiasing Low, 21:9,"), std::string::npos) << low;
    EXPECT_NE(low.find("the 2D on the GPU (?)"), std::string::npos) << low;
}

}  // namespace
