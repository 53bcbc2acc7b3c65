// A window as the X server has it, on a private Xvfb server with no window
// manager: the test changes the window behind SDL's back on a connection of
// its own, as a window manager would, and the program's answers must be the
// server's. SDL2's own are copies: of the place and size it last asked for
// or was told of, and of a maximized state it counts from the moment it
// asks. And an X request about a window that went away ends nothing: the
// program starts its video through the platform's own door, which logs X
// errors and goes on (without it, Xlib's default ends the test program with
// status 1).

#include "host/system/platform/desktop.h"
#include "host/system/platform/window_port.h"
#include "xvfb_display.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

class x11_window : public ::testing::Test {
protected:
    void SetUp() override
    {
        x = std::make_unique<test_support::xvfb_display>();
        if (!x->ok())
            GTEST_SKIP() << "no private X server here: " << x->error();
        setenv("SDL_VIDEODRIVER", "x11", 1);
        ASSERT_TRUE(platform::start_video()) << SDL_GetError();
        window = SDL_CreateWindow("x11", 100, 120, 320, 200, SDL_WINDOW_RESIZABLE);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        ASSERT_TRUE(SDL_GetWindowWMInfo(window, &info)) << SDL_GetError();
        own = info.info.x11.window;
        other = XOpenDisplay(x->display().c_str());
        ASSERT_NE(other, nullptr);
        port = std::make_unique<platform::sdl_window_port>(window);
    }
    void TearDown() override
    {
        port.reset();
        if (other)
            XCloseDisplay(other);
        if (window)
            SDL_DestroyWindow(window);
        if (x && x->ok())
            SDL_Quit();
    }

    // The window manager's states, as one would set them.
    void hold_in(const std::vector<const char*>& states)
    {
        std::vector<Atom> atoms;
        for (const char* name : states)
            atoms.push_back(XInternAtom(other, name, False));
        XChangeProperty(other, own, XInternAtom(other, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(atoms.data()), int(atoms.size()));
        XSync(other, False);
    }

    std::unique_ptr<test_support::xvfb_display> x;
    SDL_Window* window = nullptr;
    Window own = 0;
    Display* other = nullptr;
    std::unique_ptr<platform::sdl_window_port> port;
};

std::array<int, 4> place_of(platform::window_port& port)
{
    std::array<int, 4> at{};
    port.position(at[0], at[1]);
    port.size(at[2], at[3]);
    return at;
}

TEST_F(x11_window, the_place_and_size_are_the_x_servers)
{
    EXPECT_EQ(place_of(*port), (std::array<int, 4>{100, 120, 320, 200}));
    for (const std::array<int, 4> to : {std::array<int, 4>{400, 300, 500, 250}, std::array<int, 4>{7, 9, 640, 481}}) {
        XMoveResizeWindow(other, own, to[0], to[1], unsigned(to[2]), unsigned(to[3]));
        XSync(other, False);  // done on the server before the program asks
        EXPECT_EQ(place_of(*port), to);
    }
}

TEST_F(x11_window, maximized_and_full_screen_are_what_the_window_manager_holds)
{
    // No window manager takes the request: SDL's flag says maximized, the
    // window is not.
    SDL_MaximizeWindow(window);
    EXPECT_FALSE(port->maximized());
    hold_in({"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"});
    EXPECT_TRUE(port->maximized());
    EXPECT_FALSE(port->held_fullscreen());
    hold_in({"_NET_WM_STATE_MAXIMIZED_VERT"});
    EXPECT_FALSE(port->maximized()) << "maximized one way only";
    hold_in({"_NET_WM_STATE_FULLSCREEN"});
    EXPECT_TRUE(port->held_fullscreen());
    EXPECT_FALSE(port->desktop_fullscreen()) << "a full screen SDL never asked for";
    hold_in({});
    EXPECT_FALSE(port->held_fullscreen());
}

TEST_F(x11_window, a_request_about_a_window_that_went_away_ends_nothing)
{
    XDestroyWindow(other, own);
    XSync(other, False);
    testing::internal::CaptureStderr();
    int x_at = 0, y_at = 0;
    port->position(x_at, y_at);  // the window's attributes and place: BadWindow
    port->maximized();           // its properties: BadWindow
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("X error: BadWindow"), std::string::npos) << log;
    EXPECT_NE(log.find("; going on\n"), std::string::npos) << log;
}

}  // namespace
