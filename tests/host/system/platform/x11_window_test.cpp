// A window as the X server has it, on a private Xvfb server with no window
// manager: the test changes the window behind SDL's back on a connection of
// its own, as a window manager would, and the program's answers must be the
// server's. SDL2's own are copies: of the place and size it last asked for
// or was told of, and of a maximized state it counts from the moment it
// asks. And an X request about a window that went away ends nothing: the
// program starts its video through the platform's own door, which logs X
// errors and goes on (without it, Xlib's default ends the test program with
// status 1), and so does the video started alone for the dialogs before any
// window. Letting go of a full screen the window manager holds is asked of
// the window manager, whose part the test takes.

#include "host/system/platform/desktop.h"
#include "host/system/platform/dialogs.h"
#include "host/system/platform/window_port.h"
#include "sdl_window_on_xvfb.h"
#include "xvfb_display.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

class x11_window : public test_support::sdl_window_on_xvfb {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(open("x11", 100, 120, 320, 200, SDL_WINDOW_RESIZABLE));
        if (IsSkipped())
            return;
        port = std::make_unique<platform::sdl_window_port>(window);
    }
    void TearDown() override
    {
        port.reset();
        sdl_window_on_xvfb::TearDown();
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

// The window manager's part, on a connection of the test's own: it takes
// the requests programs send to the root window. Over XCB, so that an error
// on it comes back with its reply instead of through Xlib's handler.
class window_manager_stand_in {
public:
    explicit window_manager_stand_in(const std::string& display)
        : m_connection(xcb_connect(display.c_str(), nullptr))
    {
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const uint32_t redirect = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
        // Only one client may hold the redirect: a refusal means another
        // window manager is there.
        xcb_generic_error_t* refused = xcb_request_check(
            m_connection, xcb_change_window_attributes_checked(m_connection, m_root, XCB_CW_EVENT_MASK, &redirect));
        m_ok = refused == nullptr;
        std::free(refused);
    }
    ~window_manager_stand_in() { xcb_disconnect(m_connection); }
    window_manager_stand_in(const window_manager_stand_in&) = delete;
    window_manager_stand_in& operator=(const window_manager_stand_in&) = delete;

    bool ok() const { return m_ok; }

    xcb_atom_t atom(const char* name)
    {
        const xcb_intern_atom_cookie_t asked = xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name);
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(m_connection, asked, nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }

    // The first message of `type` among the events come so far. The
    // sender waited for the server (XSync) before this is asked, and a
    // round trip here brings in every event the server sent before it.
    std::optional<xcb_client_message_event_t> message(xcb_atom_t type)
    {
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        std::optional<xcb_client_message_event_t> found;
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            // A sent event has the top bit of its type set.
            if (!found && (event->response_type & 0x7f) == XCB_CLIENT_MESSAGE &&
                reinterpret_cast<xcb_client_message_event_t*>(event)->type == type)
                found = *reinterpret_cast<xcb_client_message_event_t*>(event);
            std::free(event);
        }
        return found;
    }

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_root = 0;
    bool m_ok = false;
};

TEST_F(x11_window, letting_go_of_a_held_full_screen_asks_the_window_manager_to_remove_it)
{
    window_manager_stand_in wm(x->display());
    ASSERT_TRUE(wm.ok()) << "the root window's requests are the test's to take";
    port->release_held_fullscreen();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(window, &info)) << SDL_GetError();
    XSync(info.info.x11.display, False);  // the server has passed the request on

    const std::optional<xcb_client_message_event_t> asked = wm.message(wm.atom("_NET_WM_STATE"));
    ASSERT_TRUE(asked.has_value()) << "no _NET_WM_STATE message reached the root window";
    EXPECT_EQ(asked->window, own);
    EXPECT_EQ(asked->format, 32);
    EXPECT_EQ(asked->data.data32[0], 0u) << "0 removes the state (1 would add it, 2 toggle it)";
    EXPECT_EQ(asked->data.data32[1], wm.atom("_NET_WM_STATE_FULLSCREEN"));
    EXPECT_EQ(asked->data.data32[2], 0u) << "no second state changed with it";
}

// In a process of its own (the test's child), which starts as every program
// does, with Xlib's default handler that exits on any error: the handler is
// the whole process's and stays once set, so one the test program set
// before would hide its absence here.
[[noreturn]] void ask_about_a_missing_window_under_the_dialogs_video()
{
    XSetErrorHandler(nullptr);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    if (!platform::start_dialog_video()) {
        std::fprintf(stderr, "no video: %s\n", SDL_GetError());
        _exit(2);
    }
    // SDL's connection to the server is reached through a window; a hidden
    // one, as no window shows while the dialogs are up.
    SDL_Window* hidden = SDL_CreateWindow("dialogs", 0, 0, 16, 16, SDL_WINDOW_HIDDEN);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!hidden || !SDL_GetWindowWMInfo(hidden, &info)) {
        std::fprintf(stderr, "no window: %s\n", SDL_GetError());
        _exit(3);
    }
    Display* display = info.info.x11.display;
    // An id of the program's own that no window was ever made with: the
    // server answers BadWindow.
    XWindowAttributes attributes;
    XGetWindowAttributes(display, XAllocID(display), &attributes);
    std::fflush(stderr);
    _exit(0);
}

TEST(x11_dialog_video, an_x_error_while_the_dialogs_are_up_ends_nothing)
{
    test_support::xvfb_display x;
    if (!x.ok())
        GTEST_SKIP() << "no private X server here: " << x.error();
    EXPECT_EXIT(ask_about_a_missing_window_under_the_dialogs_video(), testing::ExitedWithCode(0),
                "X error: BadWindow.*; going on");
}

}  // namespace
