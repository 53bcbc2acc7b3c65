// Window changes wait for the window to show them, on SDL's dummy video
// driver: changes it applies at once settle at once; a maximize (or a border
// change) it cannot do never settles, and the sync gives up at its timeout on the test's clock.

#include "host/system/platform/window_changes.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Time moves only when the code under test sleeps.
class fake_clock final : public platform::clock {
public:
    uint64_t now_ns() const override { return now; }
    void sleep_ns(uint64_t ns) override
    {
        now += ns;
        ++sleeps;
    }
    uint64_t now = 1'000;
    int sleeps = 0;
};

class window_on_dummy_video : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("test", 10, 20, 320, 200, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
        ASSERT_TRUE(window) << SDL_GetError();
    }
    void TearDown() override
    {
        if (window)
            SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    SDL_Window* window = nullptr;
    fake_clock time;
};

TEST_F(window_on_dummy_video, a_title_is_set_and_checked)
{
    EXPECT_TRUE(platform::set_window_title(window, "Corvin | 59.9 FPS"));
    EXPECT_STREQ(SDL_GetWindowTitle(window), "Corvin | 59.9 FPS");
    EXPECT_FALSE(platform::set_window_title(nullptr, "Corvin"));  // no window: SDL refuses
}

TEST_F(window_on_dummy_video, changes_the_window_applies_settle_without_waiting)
{
    platform::sdl_window_port port(window);
    platform::window_changes changes(port, time);
    changes.set_position(0, 0);
    changes.set_size(640, 481);
    ASSERT_TRUE(changes.sync()) << SDL_GetError();
    EXPECT_EQ(time.sleeps, 0);
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 481);
    int x = -1, y = -1;
    SDL_GetWindowPosition(window, &x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
}

TEST_F(window_on_dummy_video, a_change_that_never_shows_times_out_and_says_which)
{
    platform::sdl_window_port port(window);
    platform::window_changes changes(port, time);
    changes.maximize();  // the dummy driver cannot maximize
    const uint64_t start = time.now;
    EXPECT_FALSE(changes.sync(250'000'000));
    EXPECT_GE(time.now - start, 250'000'000u);
    EXPECT_LT(time.now - start, 252'000'000u) << "polls about every millisecond, stops at the timeout";
    const std::string error = SDL_GetError();
    EXPECT_NE(error.find("maximized state"), std::string::npos) << error;
    EXPECT_NE(error.find("250 ms"), std::string::npos) << error;

    // The failed change is forgotten: the next sync waits only for new ones.
    changes.set_size(300, 100);
    EXPECT_TRUE(changes.sync(250'000'000)) << SDL_GetError();
}

}  // namespace
