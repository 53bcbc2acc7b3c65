// The pointer's place on the screen under X11, on a private Xvfb server:
// the test puts the pointer somewhere on a connection of its own, as another
// program or the user would, and the program's answer must be the server's,
// also the second time (a copy SDL renews only on its own input events
// would still hold the first place).

#include "host/system/platform/pointer.h"
#include "xvfb_display.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(screen_pointer, under_x11_the_place_is_the_x_servers)
{
    test_support::xvfb_display x;
    if (!x.ok())
        GTEST_SKIP() << "no private X server here: " << x.error();
    setenv("SDL_VIDEODRIVER", "x11", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("pointer", 40, 30, 320, 200, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    Display* other = XOpenDisplay(x.display().c_str());
    ASSERT_NE(other, nullptr);

    for (const platform::screen_point at : {platform::screen_point{123, 456}, platform::screen_point{1017, 9}}) {
        XWarpPointer(other, None, DefaultRootWindow(other), 0, 0, 0, 0, at.x, at.y);
        XSync(other, False);  // the server has moved it before the program asks
        const std::optional<platform::screen_point> place = platform::sdl_screen_pointer().place();
        ASSERT_TRUE(place.has_value());
        EXPECT_EQ(place->x, at.x);
        EXPECT_EQ(place->y, at.y);
    }

    XCloseDisplay(other);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
