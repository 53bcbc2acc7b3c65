// A window of the program destroyed by another client, on a private Xvfb
// server with no window manager, in a child process that an alarm ends
// should anything wait for ever: the destruction becomes a quit in SDL's
// queue (and nothing else of the X server's events reaches it), the window
// counts as gone, and SDL's side of it goes without waiting for the
// server. The test takes the server's unmap of the window out of the way
// before SDL reads it: SDL then still counts the window as shown, as it does
// under some window managers (openbox), and SDL2's end of such a window
// reads the dead window's state from an answer that never came (the
// variables as the stack left them) and waits for an unmap the server never
// sends whenever that reads as mapped: the test leaves the stack so. Asked
// for a border change or to be restored meanwhile, SDL waits on such a
// read as well (until it reads the window viewable, or for the server's
// word that it was mapped): the test leaves the stack as an unmapped
// window's for those, and each returns. A window the program destroys
// itself ends nothing.
//
// Drawing into such a window with the program's renderer (Mesa's software
// OpenGL here) leaves its picture buffers at no size, whatever the failed
// read of the window's size left in the driver's variables.

#include "host/system/platform/desktop.h"
#include "host/system/platform/window_gone.h"
#include "xvfb_display.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Fills the stack below the caller with `value`: the variables a library
// leaves unset after a failed X request (and reads all the same) hold it
// then, in the calls the caller makes next.
__attribute__((noinline)) void fill_stack_below(uint32_t value)
{
    volatile uint32_t words[64 * 1024];
    for (volatile uint32_t& word : words)
        word = value;
}

// The process's peak resident memory in kB since it was last reset.
long peak_kb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

int failed(int check, const char* what)
{
    std::fprintf(stderr, "check %d failed: %s\n", check, what);
    return check;
}

// 0 when every check held, else the failed check's number.
int windows_destroyed_by_another_client()
{
    alarm(20);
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
        // Where the child hangs shows in what it wrote last.
        std::fprintf(stderr, "round %d: a border change\n", round);
        fill_stack_below(IsUnmapped);
        SDL_SetWindowBordered(window, SDL_FALSE);
        std::fprintf(stderr, "round %d: restored\n", round);
        fill_stack_below(IsUnmapped);
        SDL_RestoreWindow(window);
        std::fprintf(stderr, "round %d: destroyed\n", round);
        fill_stack_below(IsViewable);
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

// 0 when every check held, else the failed check's number.
int drawing_into_a_destroyed_window()
{
    alarm(20);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    if (!platform::start_video())
        return failed(1, SDL_GetError());
    platform::program_window window;
    std::string renderer;
    if (!window.open("gone", 320, 200, false) || !window.create_renderer(renderer))
        return failed(2, SDL_GetError());
    const std::vector<uint32_t> picture(64 * 48, 0x336699);
    std::string error;
    for (int shown = 0; shown < 2; ++shown)
        if (!window.present_picture(picture.data(), 64, 48, 4.0f / 3.0f, error))
            return failed(3, error.c_str());
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window.window(), &info))
        return failed(4, SDL_GetError());
    Display* other = XOpenDisplay(nullptr);
    if (!other)
        return failed(5, "no connection of the test's own");
    XDestroyWindow(other, info.info.x11.window);
    XSync(other, False);
    XCloseDisplay(other);
    XSync(info.info.x11.display, False);

    // The size read fails: the answer is none, whatever was there before.
    Window root = 1;
    int x = 7, y = 7;
    unsigned int width = 6000, height = 6000, border = 1, depth = 24;
    if (XGetGeometry(info.info.x11.display, info.info.x11.window, &root, &x, &y, &width, &height, &border, &depth) ||
        root != None || x != 0 || y != 0 || width != 0 || height != 0 || border != 0 || depth != 0)
        return failed(6, "a failed read of the window's size answered a size");
    // The driver's own reads, with a stack that held a size of 6000 x 6000:
    // 288 MB of picture buffers at the first picture.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = peak_kb();
    for (int shown = 0; shown < 2; ++shown) {
        SDL_RenderClear(window.renderer());
        fill_stack_below(6000);
        SDL_RenderPresent(window.renderer());
    }
    const long grown_kb = peak_kb() - before;
    std::fprintf(stderr, "peak memory grew by %ld kB\n", grown_kb);
    if (before < 0 || grown_kb > 64 * 1024)
        return failed(7, "the driver's buffers grew for the window that is gone");
    window.close();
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

TEST(window_gone, drawing_into_a_destroyed_window_leaves_the_drivers_buffers_at_no_size)
{
    const test_support::xvfb_display xvfb;
    if (!xvfb.ok())
        GTEST_SKIP() << "no private X server here: " << xvfb.error();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(drawing_into_a_destroyed_window()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
