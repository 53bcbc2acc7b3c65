/*
 * Checks the window arithmetic by calling it directly with plain numbers, so no window or video
 * driver is set up here. Cases that share one rule sit in a table whose name column labels a
 * failure, and a wrong row does not stop the rows after it.
 */
#include "host/single_cabinet/window/presentation.h"

#include <gtest/gtest.h>

namespace {

using namespace window;

TEST(presentation, the_aspect_rule)
{
    struct row {
        const char* name;
        int shape, w, h;
        float aspect;
    };
    const row rows[] = {
        {"auto square window clamps to 4:3", 0, 1000, 1000, 4.0f / 3.0f},
        {"auto very wide window clamps to 32:9", 0, 4000, 1000, 32.0f / 9.0f},
        {"auto window without height is 16:9", 0, 1000, 0, 16.0f / 9.0f},
        {"auto follows a 1366 x 768 window", 0, 1366, 768, 1366.0f / 768.0f},
        {"4:3 ignores the window", 1, 4000, 1000, 4.0f / 3.0f},
        {"16:10", 2, 100, 100, 1.6f},
        {"16:9", 3, 100, 100, 16.0f / 9.0f},
        {"21:9", 4, 100, 100, 64.0f / 27.0f},
        {"32:9", 5, 100, 100, 32.0f / 9.0f},
        {"an unknown shape is auto", 9, 1000, 1000, 4.0f / 3.0f},
    };
    for (const row& r : rows)
        EXPECT_FLOAT_EQ(display_aspect(r.shape, r.w, r.h), r.aspect) << r.name;
    EXPECT_FLOAT_EQ(board_aspect(32.0f / 9.0f, true), 4.0f / 3.0f);
    EXPECT_FLOAT_EQ(board_aspect(1.6f, false), 1.6f);
    // A difference of 0.0009 counts as no change and one of 0.002 as a change, so the tolerance
    // lies between them.
    EXPECT_FALSE(aspect_changed(1.6f, 1.6009f));
    EXPECT_TRUE(aspect_changed(1.6f, 1.602f));
}

TEST(presentation, logical_width_and_title)
{
    // Each width is 384 times the aspect, rounded to nearest: 32:9 gives 1365.33 and so 1365.
    EXPECT_EQ(logical_width(4.0f / 3.0f), 512);
    EXPECT_EQ(logical_width(16.0f / 9.0f), 683);  // 682.67 rounds up
    EXPECT_EQ(logical_width(32.0f / 9.0f), 1365);
    EXPECT_EQ(window_title("Kartova", 2, 0, 0), "Kartova  2x  auto");
    EXPECT_EQ(window_title("Kartova", 4, 4, 2), "Kartova  Cabinet 2  4x  21:9");
    // The title is cut at 95 characters, so a long name pushes out the scale and shape.
    EXPECT_EQ(window_title(std::string(200, 'k'), 2, 3, 0), std::string(95, 'k'));
}

TEST(presentation, start_size)
{
    struct row {
        const char* name;
        int width;  // CV_WINDOW's width alone; 0: none
        std::optional<window_size> usable;
        int w, h;
    };
    // The fit keeps the shape within 90 % of the usable size: 800 x 700 leaves 720 x 630, the
    // height is the tighter limit at 630 / 768, and 800 shrinks to 656.25, cut to 656.
    const row rows[] = {
        {"a width alone keeps the default height", 800, std::nullopt, 800, 768},
        {"a width alone is fitted to the display like the default", 800, window_size{800, 700}, 656, 630},
        {"no bounds keep the default", 0, std::nullopt, 1366, 768},
        {"a large display keeps the default", 0, window_size{2560, 1400}, 1366, 768},
        {"a 1280 x 720 display fits 90 % of its width", 0, window_size{1280, 720}, 1152, 647},
        {"an empty display keeps the default", 0, window_size{0, 720}, 1366, 768},
    };
    for (const row& r : rows) {
        const window_size s = start_window_size(r.width, r.usable);
        EXPECT_EQ(s.width, r.w) << r.name;
        EXPECT_EQ(s.height, r.h) << r.name;
    }
}

}  // namespace
