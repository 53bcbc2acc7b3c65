// A window of the program destroyed by another client, on a private Xvfb
// server with no window manager, in a child process that an alarm ends
// should anything wait for ever: the destruction becomes a quit in SDL's
// queue (and nothing else of the X server's events reaches it), the window
// counts as gone, and SDL's side of it goes without waiting for the
// server. The test takes the server's unmap of the window out of the way
// before SDL reads it: SDL then still counts the window as shown, as it does
// under some window managers (openbox), and SDL2's end of such a window
// reads the dead window's state from an answer that never came and, in most
// runs, waits for an unmap the server never sends. A window the program
// destroys itself ends nothing.

#include "host/system/platform/desktop.h"
#include "host/system/platform/window_gone.h"
#include "xvfb_display.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>

namespace {

int failed(int check, const char* what)
{
    std::fprintf(stderr, "check %d failed: %s\n", check, what);
    return check;
}

// 0 when every check held, else the failed check's number.
int windows_destroyed_by_another_client()
{
    alarm(60);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    if (!platform::start_video())
        return failed(1, SDL_GetError());
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(other))
        return failed(2, "no connection of the test's own");
    // A few windows: what SDL reads of a dead window differs from run to run.
    for (int round = 0; round < 3; ++round) {
        SDL_Window* window = SDL_CreateWindow("gone", 0, 0, 320, 200, SDL_WINDOW_SHOWN);
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!window || !SDL_GetWindowWMInfo(window, &info))
            return failed(3, SDL_GetError());
        platform::end_the_run_when_window_goes(window);
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        const Window x = info.info.x11.window;
        xcb_generic_error_t* error = xcb_request_check(other, xcb_destroy_window_checked(other, xcb_window_t(x)));
        if (error)
            return failed(4, "the test could not destroy the window");
        XSync(info.info.x11.display, False);
        XEvent unmapped;
        while (XCheckTypedWindowEvent(info.info.x11.display, x, UnmapNotify, &unmapped)) {
        }
        SDL_PumpEvents();
        if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN))
            return failed(5, "SDL no longer counts the window as shown");
        if (!platform::window_gone(window))
            return failed(6, "the window does not count as gone");
        if (!SDL_HasEvent(SDL_QUIT))
            return failed(7, "no quit in SDL's queue");
        if (SDL_HasEvent(SDL_SYSWMEVENT))
            return failed(8, "the X server's events reached SDL's queue");
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        platform::destroy_window(window);
    }
    SDL_Window* own = SDL_CreateWindow("own", 0, 0, 320, 200, SDL_WINDOW_SHOWN);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!own || !SDL_GetWindowWMInfo(own, &info))
        return failed(9, SDL_GetError());
    platform::end_the_run_when_window_goes(own);
    SDL_PumpEvents();
    platform::destroy_window(own);
    // The server's word of the destruction is in before SDL reads events.
    XSync(info.info.x11.display, False);
    SDL_PumpEvents();
    if (SDL_HasEvent(SDL_QUIT))
        return failed(10, "a window the program destroyed asked to quit");
    xcb_disconnect(other);
    platform::stop_sdl();
    return 0;
}

TEST(window_gone, a_window_destroyed_by_another_client_is_a_quit_and_goes_without_a_wait)
{
    const test_support::xvfb_display xvfb;
    if (!xvfb.ok())
        GTEST_SKIP() << "no private X server here: " << xvfb.error();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(windows_destroyed_by_another_client()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
