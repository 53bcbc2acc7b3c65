#include "fake_window_system.h"
#include "framed_window.h"

#include "host/single_cabinet/window/sdl_window_system.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace window;
using window_test::fake_window;
using window_test::framed_window;
using window_test::stepped_clock;

std::array<int, 4> place_of(const framed_window& w) { return {w.x, w.y, w.w, w.h}; }

int lines_with(const std::string& log, const std::string& text)
{
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++n;
    return n;
}

// Enters and leaves full screen `rounds` times on `port`, whose place and
// size at the start are the window to give back. Each entry covers the
// 1280 x 1024 display: through SDL's full screen for a `stand_in`, else as
// the borderless window without it; every entry after the first comes
// without waiting for a refusal; each leave gives the window back as it
// was, maximized when it `was_maximized`. Returns what was logged.
std::string round_trips(framed_window& port, int rounds, bool stand_in, bool was_maximized)
{
    const std::array<int, 4> start = place_of(port);
    stepped_clock time;
    port_window_system system(port, time);
    fullscreen_state s;
    testing::internal::CaptureStderr();
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const uint64_t before = time.now;
        EXPECT_TRUE(set_fullscreen_or_desktop(system, s, true, "fullscreen")) << port.err;
        EXPECT_EQ(port.desktop, stand_in);
        EXPECT_TRUE(window_is_fullscreen(s, system));
        if (!stand_in) {
            EXPECT_TRUE(s.active);
            EXPECT_FALSE(port.border);
        }
        EXPECT_EQ(place_of(port), (std::array<int, 4>{0, 0, 1280, 1024}));
        if (round > 0) {
            EXPECT_LT(time.now - before, platform::window_changes::refused_after_ns)
                << "no wait for a refusal known already";
        }
        EXPECT_TRUE(set_fullscreen_or_desktop(system, s, false, "fullscreen")) << port.err;
        EXPECT_FALSE(port.desktop);
        EXPECT_FALSE(window_is_fullscreen(s, system));
        EXPECT_TRUE(port.border);
        EXPECT_FALSE(port.held);
        EXPECT_EQ(port.max, was_maximized);
        EXPECT_EQ(place_of(port), start) << "back as it was";
    }
    return testing::internal::GetCapturedStderr();
}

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

// A window another client destroys while the borderless window is waited
// for: nothing more is asked of it (no way back, no SDL full screen in its
// place), and it says nothing of the window manager.
TEST(fullscreen, a_window_destroyed_on_the_way_is_asked_nothing_more)
{
    fake_window win;
    fullscreen_state s;
    win.gone_at = "sync";
    win.refuse = {"sync"};
    EXPECT_FALSE(set_fullscreen_or_desktop(win, s, true, "fullscreen"));
    EXPECT_EQ(win.calls.back(), "sync");
    EXPECT_EQ(std::count(win.calls.begin(), win.calls.end(), "sync"), 1);
    EXPECT_FALSE(s.active);
    EXPECT_FALSE(s.stand_in);
    EXPECT_FALSE(s.borderless_refused);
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

TEST(fullscreen, under_frame_sizes_that_lag_a_border_change_the_window_settles_where_asked)
{
    // The borderless window asked for at 0,0 first lands off by the old
    // frame's edges, the window asked back off by the new frame's; asked
    // again by the miss and the new sizes, both settle. Round after round,
    // nothing drifts. Also where the new sizes come in before the window
    // is asked again, under a window manager that ignores a place that
    // would put the frame where the inside already is (an ask nearer by
    // the miss alone could be one).
    for (const bool openbox : {false, true}) {
        SCOPED_TRACE(openbox ? "news within 5 pumps, openbox's rule" : "news after 30 pumps");
        framed_window port;
        port.ignores_frame_at_inside = openbox;
        port.frame_news_after_pumps = openbox ? 5 : 30;
        stepped_clock time;
        port_window_system system(port, time);
        fullscreen_state s;
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            ASSERT_TRUE(set_fullscreen_or_desktop(system, s, true, "fullscreen")) << port.err;
            EXPECT_TRUE(s.active) << "the borderless window, not SDL's full screen";
            EXPECT_FALSE(port.desktop);
            EXPECT_FALSE(port.border);
            EXPECT_EQ(place_of(port), (std::array<int, 4>{0, 0, 1280, 1025}));
            ASSERT_TRUE(set_fullscreen_or_desktop(system, s, false, "fullscreen")) << port.err;
            EXPECT_FALSE(s.active);
            EXPECT_TRUE(port.border);
            EXPECT_EQ(place_of(port), (std::array<int, 4>{65, 208, 1152, 647}));
        }
        EXPECT_LT(time.now, 4 * 2 * 200'000'000u) << "each change settles in a fifth of a second";
    }
}

TEST(fullscreen, a_maximized_window_under_such_frames_comes_back_maximized_over_its_old_place)
{
    // Also where the window manager takes a tenth of a second to move a
    // window it says it has maximized or restored.
    for (const int pumps_to_move : {3, 100}) {
        SCOPED_TRACE("moved " + std::to_string(pumps_to_move) + " pumps after");
        framed_window port;
        port.pumps_to_move = pumps_to_move;
        port.maximize();
        for (int i = 0; i < pumps_to_move + 10; ++i)
            port.pump();
        stepped_clock time;
        port_window_system system(port, time);
        fullscreen_state s;
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            ASSERT_TRUE(set_fullscreen_or_desktop(system, s, true, "fullscreen")) << port.err;
            EXPECT_EQ(place_of(port), (std::array<int, 4>{0, 0, 1280, 1025}));
            ASSERT_TRUE(set_fullscreen_or_desktop(system, s, false, "fullscreen")) << port.err;
            EXPECT_TRUE(port.max);
            EXPECT_EQ(place_of(port), (std::array<int, 4>{1, 20, 1279, 1004}));
        }
        port.restore();
        for (int i = 0; i < pumps_to_move + 10; ++i)
            port.pump();
        EXPECT_EQ(place_of(port), (std::array<int, 4>{65, 208, 1152, 647})) << "no longer maximized, where it was";
    }
}

TEST(fullscreen, a_failed_leave_stays_full_screen_and_the_next_leave_puts_the_window_back)
{
    // Whatever the failure left (the border back or not, out of SDL's full
    // screen where that stood in), the window still counts as full screen,
    // the next press leaves again, and the place to go back to is the one
    // from before full screen, not where the failure left the window.
    struct failure {
        const char* name;
        bool stand_in;
        std::set<std::string> refused;
    };
    const failure failures[] = {
        {"the border back", false, {"position"}},
        {"the border refused", false, {"position", "border on"}},
        {"out of SDL's full screen", true, {"position"}},
    };
    for (const failure& f : failures) {
        SCOPED_TRACE(f.name);
        fake_window win;
        fullscreen_state s;
        if (f.stand_in)
            win.refuse = {"border off"};
        ASSERT_TRUE(set_fullscreen_or_desktop(win, s, true, "fullscreen"));
        ASSERT_EQ(win.sdl_full, f.stand_in);
        win.refuse = f.refused;
        win.x = 0, win.y = 0;  // where SDL's full screen gives the window back, say
        EXPECT_FALSE(set_fullscreen_or_desktop(win, s, false, "fullscreen"));
        EXPECT_TRUE(window_is_fullscreen(s, win));
        ASSERT_FALSE(win.lines.empty());
        EXPECT_NE(win.lines.back().find("still counts as full screen; the next leave asks again for 40,50, 800 x 600"),
                  std::string::npos)
            << win.lines.back();

        win.refuse.clear();
        EXPECT_FALSE(press_enters(win, s, "fullscreen")) << "the press leaves again";
        EXPECT_TRUE(set_fullscreen_or_desktop(win, s, false, "fullscreen")) << win.err;
        EXPECT_FALSE(window_is_fullscreen(s, win));
        EXPECT_TRUE(win.border);
        EXPECT_FALSE(win.sdl_full);
        EXPECT_EQ((std::array<int, 4>{win.x, win.y, win.w, win.h}), (std::array<int, 4>{40, 50, 800, 600}));
    }
}

// A window manager that does not place the window before the wait for it
// ends (a loaded machine): the leave fails with the window still over the
// display, its border back.
struct failed_leave {
    framed_window port;
    stepped_clock time;
    port_window_system system{port, time};
    fullscreen_state s;
    std::string log;

    failed_leave()
    {
        port.x = 7, port.y = 298, port.w = 1280, port.h = 480;
        testing::internal::CaptureStderr();
        EXPECT_TRUE(set_fullscreen_or_desktop(system, s, true, "fullscreen")) << port.err;
        port.moves = false;
        EXPECT_FALSE(set_fullscreen_or_desktop(system, s, false, "fullscreen"));
        port.moves = true;
        log = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(port.border);
        EXPECT_EQ(place_of(port)[0], 0);
    }
};

TEST(fullscreen, after_a_failed_leave_every_later_leave_goes_back_to_the_place_from_before_full_screen)
{
    // Where the failure left the window, and where a late window manager
    // lands it near the place asked for (by its title bar, say), are no
    // moves of the user's: the press leaves again, and every round after
    // goes back to the place from before.
    for (const int late_by : {0, 37}) {
        SCOPED_TRACE("the window landed late " + std::to_string(late_by) + " pixels lower");
        failed_leave f;
        EXPECT_TRUE(window_is_fullscreen(f.s, f.system));
        if (late_by > 0) {
            f.port.x = 7, f.port.y = 298 + late_by, f.port.w = 1280, f.port.h = 480;
        }
        testing::internal::CaptureStderr();
        EXPECT_FALSE(press_enters(f.system, f.s, "fullscreen"));
        EXPECT_TRUE(set_fullscreen_or_desktop(f.system, f.s, false, "fullscreen")) << f.port.err;
        EXPECT_EQ(place_of(f.port), (std::array<int, 4>{7, 298, 1280, 480}));
        for (int round = 0; round < 2; ++round) {
            EXPECT_TRUE(press_enters(f.system, f.s, "fullscreen"));
            EXPECT_TRUE(set_fullscreen_or_desktop(f.system, f.s, true, "fullscreen")) << f.port.err;
            EXPECT_TRUE(set_fullscreen_or_desktop(f.system, f.s, false, "fullscreen")) << f.port.err;
            EXPECT_EQ(place_of(f.port), (std::array<int, 4>{7, 298, 1280, 480})) << "round " << round;
        }
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(lines_with(log, "moved or resized"), 0) << log;
    }
}

TEST(fullscreen, a_window_the_user_moved_or_resized_after_a_failed_leave_is_a_window_there)
{
    const std::array<int, 4> moves[] = {{400, 100, 1280, 480}, {7, 298, 900, 480}};
    for (const std::array<int, 4>& to : moves) {
        SCOPED_TRACE(::testing::PrintToString(to));
        failed_leave f;
        f.port.x = to[0], f.port.y = to[1], f.port.w = to[2], f.port.h = to[3];
        testing::internal::CaptureStderr();
        EXPECT_TRUE(press_enters(f.system, f.s, "fullscreen")) << "a window: the press enters";
        EXPECT_FALSE(window_is_fullscreen(f.s, f.system));
        EXPECT_TRUE(set_fullscreen_or_desktop(f.system, f.s, true, "fullscreen")) << f.port.err;
        EXPECT_TRUE(set_fullscreen_or_desktop(f.system, f.s, false, "fullscreen")) << f.port.err;
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(place_of(f.port), to) << "the user's place";
        EXPECT_EQ(lines_with(log, "moved or resized"), 1) << log;
    }
}

TEST(fullscreen, where_the_borderless_window_never_settles_sdls_desktop_full_screen_stands_in)
{
    // SDL's dummy video driver has no borders to take away. What stands in
    // is SDL's desktop full screen over the display, never a video mode of
    // its own.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* sdl = SDL_CreateWindow("test", 10, 20, 320, 200, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    ASSERT_TRUE(sdl) << SDL_GetError();
    {
        platform::sdl_window_port port(sdl);
        stepped_clock time;
        port_window_system system(port, time);
        fullscreen_state s;
        testing::internal::CaptureStderr();
        EXPECT_TRUE(set_fullscreen_or_desktop(system, s, true, "fullscreen")) << SDL_GetError();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN_DESKTOP, Uint32(SDL_WINDOW_FULLSCREEN_DESKTOP));
        EXPECT_TRUE(window_is_fullscreen(s, system));
        EXPECT_TRUE(set_fullscreen_or_desktop(system, s, false, "fullscreen")) << SDL_GetError();
        EXPECT_EQ(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN, 0u);
    }
    SDL_DestroyWindow(sdl);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST(fullscreen, a_window_made_anew_away_from_its_display_is_laid_over_it_again)
{
    framed_window port;
    port.border = false;
    port.told_left = port.told_top = 0;
    stepped_clock time;
    port_window_system system(port, time);
    fullscreen_state s;
    s.active = true;
    port.x = 0, port.y = 0, port.w = 1280, port.h = 1025;
    EXPECT_TRUE(keep_fullscreen_place(system, s));
    EXPECT_EQ(port.moves_asked, 0) << "in place: left alone";

    port.x = 64, port.y = 188;  // where a window without a manager is made anew
    EXPECT_TRUE(keep_fullscreen_place(system, s));
    EXPECT_EQ(place_of(port), (std::array<int, 4>{0, 0, 1280, 1025}));

    s.active = false;
    port.x = 64;
    EXPECT_TRUE(keep_fullscreen_place(system, s));
    EXPECT_EQ(port.x, 64) << "a window is no business of it";
}

// Window managers other than the one framed_window models by default.

// A window made maximized by the window manager, settled.
void maximized(framed_window& port)
{
    port.maximize();
    for (int i = 0; i < 10; ++i)
        port.pump();
}

TEST(fullscreen, where_the_window_manager_keeps_the_borderless_window_at_the_display_size_that_is_the_full_screen)
{
    // No window larger than the display nor partly off it, and a window
    // without a border that covers it held in the window manager's own full
    // screen as its border comes back. The borderless window kept at the
    // display's own size covers it: the full screen, no stand-in. The first
    // entry waits for the refusal, the next ones ask for that size.
    // Leaving, the window manager is asked to let go of its full screen; it
    // gives the window the whole screen, which keeps it from its old place
    // until its old size is back.
    for (const bool was_maximized : {false, true}) {
        SCOPED_TRACE(was_maximized ? "maximized" : "a window");
        framed_window port;
        port.no_larger_than_display = true;
        port.holds_covering_window = true;
        port.keeps_inside_screen = true;
        if (was_maximized)
            maximized(port);
        const std::string log = round_trips(port, 3, false, was_maximized);
        EXPECT_EQ(lines_with(log, "the display's own size"), 1) << log;
        EXPECT_EQ(lines_with(log, "SDL's desktop full screen"), 0) << log;
    }
}

TEST(fullscreen, where_the_borderless_window_cannot_cover_the_display_sdls_stands_in_and_gives_the_window_back)
{
    // A window manager that keeps every window but its full screen below a
    // panel: once known, the next entries go straight to SDL's full screen.
    // A window manager may drop a window's maximized state in full screen:
    // leaving maximizes it again.
    struct row {
        const char* name;
        bool maximized, dropped;
    } rows[] = {{"a window", false, false},
                {"maximized", true, false},
                {"maximized, dropped in full screen", true, true}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        framed_window port;
        port.panel_h = 30;
        port.drops_maximized_in_fullscreen = r.dropped;
        if (r.maximized)
            maximized(port);
        const std::string log = round_trips(port, 2, true, r.maximized);
        EXPECT_EQ(lines_with(log, "no borderless window here"), 1) << log;
    }
}

TEST(fullscreen, sdls_full_screen_that_leaves_the_window_as_it_was_is_a_failed_change)
{
    // Nobody carries out SDL's request (no window manager): its flag is
    // set, the window stays where it was. The change fails and says why,
    // SDL's full screen is left again, and the next press enters.
    framed_window port;
    port.panel_h = 30;
    port.carries_out_sdl_fullscreen = false;
    stepped_clock time;
    port_window_system system(port, time);
    fullscreen_state s;
    testing::internal::CaptureStderr();
    for (int press = 0; press < 2; ++press) {
        SCOPED_TRACE("press " + std::to_string(press));
        EXPECT_FALSE(set_fullscreen_or_desktop(system, s, true, "fullscreen"));
        EXPECT_EQ(port.err,
                  "SDL's desktop full screen leaves the window at 65,208, 1152 x 647 on the 1280 x 1024 display");
        EXPECT_FALSE(port.desktop);
        EXPECT_FALSE(window_is_fullscreen(s, system)) << "a window: the next press enters";
        EXPECT_EQ(place_of(port), (std::array<int, 4>{65, 208, 1152, 647}));
    }
    testing::internal::GetCapturedStderr();
}

TEST(fullscreen, what_a_window_manager_refused_is_asked_again_without_it_and_under_the_next)
{
    // Under A the borderless window cannot cover the display. A goes: the
    // borderless window is asked for (SDL's full screen would do nothing
    // now), and covers the display. B comes, as A: asked for again, and
    // refused again.
    framed_window port;
    port.panel_h = 30;
    port.manager = "A";
    stepped_clock time;
    port_window_system system(port, time);
    fullscreen_state s;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(set_fullscreen_or_desktop(system, s, true, "fullscreen")) << port.err;
    EXPECT_TRUE(port.desktop);
    ASSERT_TRUE(set_fullscreen_or_desktop(system, s, false, "fullscreen")) << port.err;

    port.manager.clear();
    port.panel_h = 0;
    port.carries_out_sdl_fullscreen = false;
    ASSERT_TRUE(set_fullscreen_or_desktop(system, s, true, "fullscreen")) << port.err;
    EXPECT_TRUE(s.active);
    EXPECT_FALSE(port.desktop);
    EXPECT_EQ(place_of(port), (std::array<int, 4>{0, 0, 1280, 1025}));
    ASSERT_TRUE(set_fullscreen_or_desktop(system, s, false, "fullscreen")) << port.err;

    port.manager = "B";
    port.panel_h = 30;
    port.carries_out_sdl_fullscreen = true;
    ASSERT_TRUE(set_fullscreen_or_desktop(system, s, true, "fullscreen")) << port.err;
    EXPECT_TRUE(port.desktop);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(lines_with(log, "no borderless window here"), 2) << log;
    EXPECT_EQ(lines_with(log, "fullscreen: no window manager now, A before"), 1) << log;
}

TEST(fullscreen, under_a_window_manager_that_puts_the_frame_where_the_inside_was_asked_the_window_comes_back)
{
    framed_window port;
    port.places_by_frame = true;
    stepped_clock time;
    port_window_system system(port, time);
    fullscreen_state s;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(set_fullscreen_or_desktop(system, s, true, "fullscreen")) << port.err;
        EXPECT_TRUE(s.active);
        EXPECT_EQ(place_of(port), (std::array<int, 4>{0, 0, 1280, 1025}));
        ASSERT_TRUE(set_fullscreen_or_desktop(system, s, false, "fullscreen")) << port.err;
        EXPECT_TRUE(port.border);
        EXPECT_EQ(place_of(port), (std::array<int, 4>{65, 208, 1152, 647}));
    }
    EXPECT_LT(time.now, 3 * 2 * 200'000'000u) << "each change settles in a fifth of a second";
}

TEST(fullscreen, a_place_the_window_manager_keeps_the_window_from_ends_the_leave_where_it_allows_without_a_wait)
{
    // A window as wide as the display that the window manager itself
    // placed a little to the right: asked for, that place is refused (the
    // window would stick out of the screen), and the window stays as near
    // as it goes. The leave counts; the place it was kept at is logged and
    // never becomes the one later leaves ask for.
    framed_window port;
    port.keeps_inside_screen = true;
    port.x = 5, port.y = 296, port.w = 1280, port.h = 480;
    stepped_clock time;
    port_window_system system(port, time);
    fullscreen_state s;
    testing::internal::CaptureStderr();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(press_enters(system, s, "fullscreen"));
        ASSERT_TRUE(set_fullscreen_or_desktop(system, s, true, "fullscreen")) << port.err;
        const uint64_t before = time.now;
        EXPECT_TRUE(set_fullscreen_or_desktop(system, s, false, "fullscreen")) << port.err;
        EXPECT_LT(time.now - before, 500'000'000u) << "the refusal is seen in well under the second a change may take";
        EXPECT_FALSE(window_is_fullscreen(s, system));
        EXPECT_TRUE(port.border);
        EXPECT_EQ(place_of(port), (std::array<int, 4>{0, 296, 1280, 480}));
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(lines_with(log,
                         "the window manager keeps the window's position at 0, 296 (asked for 5, 296); the window "
                         "stays there (later leaves still ask for 5,296, 1280 x 480)"),
              2)
        << log;
}

TEST(fullscreen, a_window_made_anew_counts_as_over_its_display_only_at_its_very_place_and_size)
{
    // Any one coordinate off is a window elsewhere.
    const std::array<int, 4> off[] = {
        {0, 272, 1280, 1025}, {64, 0, 1280, 1025}, {0, 0, 1152, 1025}, {0, 0, 1280, 1024}, {64, 188, 1280, 1025}};
    for (const std::array<int, 4>& at : off) {
        SCOPED_TRACE(::testing::PrintToString(at));
        framed_window port;
        port.border = false;
        port.told_left = port.told_top = 0;
        port.x = at[0], port.y = at[1], port.w = at[2], port.h = at[3];
        stepped_clock time;
        port_window_system system(port, time);
        fullscreen_state s;
        s.active = true;
        testing::internal::CaptureStderr();
        EXPECT_TRUE(keep_fullscreen_place(system, s));
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(place_of(port), (std::array<int, 4>{0, 0, 1280, 1025}));
    }
}

}  // namespace
