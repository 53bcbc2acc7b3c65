#include "fake_window_system.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace window;
using window_test::fake_window;

TEST(fullscreen, enters_borderless_one_pixel_taller_and_restores)
{
    fake_window win;
    fullscreen_state s;
    ASSERT_TRUE(set_fullscreen(win, s, true));
    EXPECT_TRUE(s.active);
    EXPECT_FALSE(win.border);
    EXPECT_EQ(win.x, 100);
    EXPECT_EQ(win.w, 1920);
    EXPECT_EQ(win.h, 1081);
    EXPECT_EQ(win.lines.back(), "fullscreen: borderless window at 100,0, 1920 x 1081\n");
    EXPECT_TRUE(window_is_fullscreen(s, win));

    win.calls.clear();
    EXPECT_TRUE(set_fullscreen(win, s, true)) << "twice is a no-op";
    EXPECT_TRUE(win.calls.empty());

    ASSERT_TRUE(set_fullscreen(win, s, false));
    EXPECT_FALSE(s.active);
    EXPECT_TRUE(win.border);
    EXPECT_EQ(win.x, 40);
    EXPECT_EQ(win.y, 50);
    EXPECT_EQ(win.w, 800);
    EXPECT_EQ(win.h, 600);
}

TEST(fullscreen, a_maximized_window_is_restored_first_and_maximized_again)
{
    fake_window win;
    win.max = true;
    win.x = 100, win.y = 0, win.w = 1920, win.h = 1050;
    fullscreen_state s;
    ASSERT_TRUE(set_fullscreen(win, s, true));
    EXPECT_TRUE(s.was_maximized);
    EXPECT_EQ(s.width, 800) << "the size kept is the restored one";
    win.calls.clear();
    ASSERT_TRUE(set_fullscreen(win, s, false));
    EXPECT_TRUE(win.max);
    EXPECT_EQ(win.calls, (std::vector<std::string>{"border on", "size", "position", "maximize", "sync"}));
}

TEST(fullscreen, sdl_full_screen_is_left_before_reading_the_display)
{
    fake_window win;
    win.sdl_full = true;
    fullscreen_state s;
    EXPECT_FALSE(s.active);
    EXPECT_TRUE(window_is_fullscreen(s, win)) << "SDL's own flag counts";
    ASSERT_TRUE(set_fullscreen(win, s, true));
    EXPECT_EQ(win.calls[0], "leave");
    EXPECT_EQ(win.calls[1], "sync");
    EXPECT_FALSE(win.sdl_full);
}

TEST(fullscreen, a_failed_placement_restores_and_keeps_the_first_error)
{
    fake_window win;
    fullscreen_state s;
    win.refuse = {"sync"};
    EXPECT_FALSE(set_fullscreen(win, s, true));
    EXPECT_EQ(win.err, "sync refused");
    EXPECT_TRUE(s.active) << "a failed restore leaves the state active, so leaving tries again";
    EXPECT_EQ(win.lines.back(), "fullscreen: restore sync failed: sync refused\n");
    win.refuse.clear();
    EXPECT_TRUE(set_fullscreen(win, s, false));
    EXPECT_FALSE(s.active);
    EXPECT_EQ(win.w, 800);
}

TEST(fullscreen, a_failed_restore_of_a_maximized_window_maximizes_again)
{
    fake_window win;
    win.max = true;
    fullscreen_state s;
    win.refuse = {"restore"};
    EXPECT_FALSE(set_fullscreen(win, s, true));
    EXPECT_FALSE(s.active);
    EXPECT_EQ(win.err, "restore refused");
    EXPECT_EQ(win.calls.back(), "sync") << "maximized again and settled";
    EXPECT_TRUE(win.max);
}

TEST(fullscreen, restore_failures_are_logged_step_by_step)
{
    fake_window win;
    fullscreen_state s;
    ASSERT_TRUE(set_fullscreen(win, s, true));
    win.refuse = {"border on", "size"};
    EXPECT_FALSE(set_fullscreen(win, s, false));
    EXPECT_TRUE(s.active);
    const std::vector<std::string> tail(win.lines.end() - 2, win.lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"fullscreen: restore border failed: border on refused\n",
                                              "fullscreen: restore size failed: size refused\n"}));
    EXPECT_EQ(win.x, 40) << "the position is still put back";
}

TEST(fullscreen, leaving_without_being_in_asks_sdl)
{
    fake_window win;
    fullscreen_state s;
    win.refuse = {"leave"};
    EXPECT_FALSE(set_fullscreen(win, s, false));
    EXPECT_EQ(win.calls, (std::vector<std::string>{"leave"}));
}

}  // namespace
