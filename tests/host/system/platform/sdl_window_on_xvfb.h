#pragma once

// A window of SDL's on a private Xvfb server, its video started through the
// platform's own door (X errors logged, not fatal), and a connection of the
// test's own to the same server, for doing what another client would.

#include "host/system/platform/desktop.h"
#include "xvfb_display.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace test_support {

class sdl_window_on_xvfb : public ::testing::Test {
protected:
    // Skips the test where no private X server can be had; call through
    // ASSERT_NO_FATAL_FAILURE and return when the test `IsSkipped()`.
    void open(const char* title, int x_at, int y_at, int w, int h, Uint32 flags)
    {
        x = std::make_unique<xvfb_display>();
        if (!x->ok())
            GTEST_SKIP() << "no private X server here: " << x->error();
        setenv("SDL_VIDEODRIVER", "x11", 1);
        ASSERT_TRUE(platform::start_video()) << SDL_GetError();
        window = SDL_CreateWindow(title, x_at, y_at, w, h, flags);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        ASSERT_TRUE(SDL_GetWindowWMInfo(window, &info)) << SDL_GetError();
        own = info.info.x11.window;
        other = XOpenDisplay(x->display().c_str());
        ASSERT_NE(other, nullptr);
    }
    void TearDown() override
    {
        if (other)
            XCloseDisplay(other);
        if (window)
            SDL_DestroyWindow(window);
        if (x && x->ok())
            SDL_Quit();
    }

    std::unique_ptr<xvfb_display> x;
    SDL_Window* window = nullptr;
    Window own = 0;          // the window's id on the X server
    Display* other = nullptr;  // the test's own connection
};

}  // namespace test_support
