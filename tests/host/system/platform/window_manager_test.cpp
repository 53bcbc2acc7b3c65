// The window manager the program tells apart, on a private Xvfb server:
// the test takes the window manager's part on a connection of its own and
// names a check window of its own on the root window, as a window manager
// does (EWMH). One that ended without tidying up leaves the root naming a
// window that is gone: no window manager, and no X error for asking.

#include "host/system/platform/desktop.h"
#include "host/system/platform/window_port.h"
#include "xvfb_display.h"

#include <SDL.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Starts a window manager named `name` as far as the program can tell:
// its check window, named on itself and on the root window.
Window start_manager(Display* wm, const char* name)
{
    const Window root = DefaultRootWindow(wm);
    const Atom check = XInternAtom(wm, "_NET_SUPPORTING_WM_CHECK", False);
    Window own = XCreateSimpleWindow(wm, root, -1, -1, 1, 1, 0, 0, 0);
    const auto* named = reinterpret_cast<const unsigned char*>(&own);
    XChangeProperty(wm, own, check, XA_WINDOW, 32, PropModeReplace, named, 1);
    XChangeProperty(wm, own, XInternAtom(wm, "_NET_WM_NAME", False), XInternAtom(wm, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(name), int(std::strlen(name)));
    XChangeProperty(wm, root, check, XA_WINDOW, 32, PropModeReplace, named, 1);
    XSync(wm, False);
    return own;
}

TEST(window_manager, is_told_by_the_window_it_names_and_is_none_once_that_is_gone)
{
    test_support::xvfb_display x;
    if (!x.ok())
        GTEST_SKIP() << "no private X server here: " << x.error();
    setenv("SDL_VIDEODRIVER", "x11", 1);
    ASSERT_TRUE(platform::start_video()) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("wm", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    Display* wm = XOpenDisplay(x.display().c_str());
    ASSERT_NE(wm, nullptr);
    {
        platform::sdl_window_port port(window);
        EXPECT_EQ(port.window_manager(), "") << "none runs";

        const Window first = start_manager(wm, "Metacity");
        const std::string under_first = port.window_manager();
        EXPECT_EQ(under_first.rfind("Metacity (0x", 0), 0u) << under_first;

        XDestroyWindow(wm, first);
        XSync(wm, False);
        testing::internal::CaptureStderr();
        EXPECT_EQ(port.window_manager(), "") << "the root still names the window that went";
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.find("X error"), std::string::npos) << log;

        start_manager(wm, "Openbox");
        const std::string under_second = port.window_manager();
        EXPECT_EQ(under_second.rfind("Openbox (0x", 0), 0u) << under_second;
    }
    XCloseDisplay(wm);
    SDL_DestroyWindow(window);
    SDL_Quit();
}

}  // namespace
