// The single cabinet's picture output in a window with the program's own
// renderer (SDL's "opengl" on Mesa's software OpenGL here) on a private
// Xvfb server, the window destroyed by another client. Once the X server
// has told the program, and before SDL has looked at its events, the
// picture draws nothing into the window, shows nothing in it and asks
// nothing of it (full screen, title, raise): the server refuses no request
// about it. The end (textures, renderer, window) draws nothing into it
// either.

#include "host/single_cabinet/loop/sdl/sdl_picture.h"
#include "host/system/platform/desktop.h"
#include "host/system/platform/window_gone.h"
#include "host/user_data/settings/app_settings.h"
#include "loop_fakes.h"
#include "xvfb_display.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <unistd.h>
#include <vector>

namespace {

struct refused {
    int request;
    unsigned long resource;
};
std::vector<refused> refusals;

int note_refusal(Display*, XErrorEvent* error)
{
    refusals.push_back({int(error->request_code), error->resourceid});
    return 0;
}

// The requests refused about `window`, by number.
std::multiset<int> refused_about(Window window)
{
    std::multiset<int> requests;
    for (const refused& r : refusals)
        if (r.resource == window)
            requests.insert(r.request);
    return requests;
}

// In a child process that an alarm ends: a full-screen change asked of a
// window that is gone can wait for ever, and drawing into it can keep the X
// server busy for minutes.
void draw_after_the_window_went(const test_support::xvfb_display& xvfb)
{
    alarm(20);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    ASSERT_TRUE(platform::start_video()) << SDL_GetError();
    platform::program_window window;
    std::string renderer_name;
    ASSERT_TRUE(window.open("gone", 320, 200, false)) << SDL_GetError();
    ASSERT_TRUE(window.create_renderer(renderer_name)) << SDL_GetError();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(window.window(), &info));
    Display* own = info.info.x11.display;
    const Window x_window = info.info.x11.window;
    // The requests that draw into a window or read what it shows: the size
    // read before drawing, and the pictures put into it.
    int shm = -1, first_event = 0, first_error = 0;
    XQueryExtension(own, "MIT-SHM", &shm, &first_event, &first_error);
    const std::set<int> drawing{X_GetGeometry, X_PutImage, X_GetImage, shm};

    {
        loop_test::fake_board board;
        app_settings settings;
        settings.scale = 1;
        settings.antialiasing = 1;
        loop::sdl_picture picture(window.window(), window.renderer(), board, settings, "Gone", false);
        platform::end_the_run_when_window_goes(window.window());
        std::string error;
        for (int shown = 0; shown < 2; ++shown) {
            picture.upload_frame();
            picture.clear();
            ASSERT_TRUE(picture.draw_picture(error)) << error;
            picture.present(error);
        }
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        XSetErrorHandler(note_refusal);

        Display* other = XOpenDisplay(xvfb.display().c_str());
        ASSERT_NE(other, nullptr);
        XDestroyWindow(other, x_window);
        XSync(other, False);
        XCloseDisplay(other);
        // The server's word is on the program's connection; SDL has not
        // looked at it.
        XSync(own, False);
        ASSERT_FALSE(SDL_HasEvent(SDL_QUIT));

        platform::pixel_buffer read;
        for (int shown = 0; shown < 2; ++shown) {
            picture.upload_frame();
            picture.clear();
            EXPECT_TRUE(picture.draw_picture(error)) << error;
            picture.present(error);
        }
        EXPECT_FALSE(picture.read_output(read, error));
        picture.toggle_fullscreen();
        picture.set_title("Gone again");
        picture.raise_window();
        XSync(own, False);
        EXPECT_EQ(refused_about(x_window), std::multiset<int>{});
        EXPECT_TRUE(platform::window_gone(window.window()));
        EXPECT_TRUE(SDL_HasEvent(SDL_QUIT)) << "the run is asked to end";
        picture.release();
    }
    window.close();
    XSync(own, False);
    for (const int request : refused_about(x_window))
        EXPECT_EQ(drawing.count(request), 0u) << "the end drew into the window: request " << request;
    platform::stop_sdl();
}

TEST(gone_window, the_picture_draws_shows_and_asks_nothing_once_the_server_says_it_went)
{
    const test_support::xvfb_display xvfb;
    if (!xvfb.ok())
        GTEST_SKIP() << "no private X server here: " << xvfb.error();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            draw_after_the_window_went(xvfb);
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
