// Key downs on a private Xvfb server as the X server delivered them: the
// test presses keys through the server's test extension on a connection of
// its own, as the user would on the keyboard, moves the focus away and back
// as a window manager would, and SDL's key downs without a repeat must read
// as new presses or as the autorepeat of a key held through the focus's
// round trip, each by its own press however late the program takes them.

#include "host/system/platform/desktop.h"
#include "host/system/platform/x11_keys.h"
#include "sdl_window_on_xvfb.h"
#include "xvfb_display.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using platform::window_press;
using downs_t = std::vector<std::pair<SDL_Scancode, window_press>>;

class x11_keys : public test_support::sdl_window_on_xvfb {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(open("keys", 0, 0, 320, 200, 0));
        if (IsSkipped())
            return;
        // The test's connection is the user's hand on the keyboard.
        user = other;
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(user, &event, &error, &major, &minor))
            GTEST_SKIP() << "the X server has no test extension";
        // No autorepeat but where a case asks for it, and then 20 ms after
        // a press.
        XAutoRepeatOff(user);
        XkbSetAutoRepeatRate(user, XkbUseCoreKbd, 20, 20);
        keys = std::make_unique<platform::x11_keys>();
        // Until SDL's focus-gained event has shown the window to `keys`.
        focus_to(own);
        for (int wait = 0; SDL_GetKeyboardFocus() != window && wait < 5000; ++wait) {
            SDL_Delay(1);
            take();
        }
        ASSERT_EQ(SDL_GetKeyboardFocus(), window);
    }
    void TearDown() override
    {
        keys.reset();
        sdl_window_on_xvfb::TearDown();
    }

    // As a window manager gives the focus.
    void focus_to(Window to)
    {
        XSetInputFocus(user, to, RevertToNone, CurrentTime);
        XSync(user, False);
        take();
    }
    void key(KeySym sym, bool down)
    {
        const KeyCode code = XKeysymToKeycode(user, sym);
        ASSERT_NE(code, 0) << "no key for keysym 0x" << std::hex << sym;
        XTestFakeKeyEvent(user, code, down, CurrentTime);
        XSync(user, False);  // on the server before SDL reads its events
    }
    // The window's events as the program takes them; what each key down SDL
    // reports without a repeat read as, in order.
    downs_t take()
    {
        downs_t downs;
        SDL_PumpEvents();
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            keys->see(e);
            if (e.type == SDL_KEYDOWN && !e.key.repeat) {
                // As SDL reports a key down while its keyboard focus is
                // unset (until its focus-gained event, which it may hold
                // back a moment after the focus came back): with no window.
                e.key.windowID = 0;
                downs.emplace_back(e.key.keysym.scancode, keys->press_of(e));
            }
        }
        return downs;
    }

    // Leaves the events queued for the program to take later.
    void wait_for_autorepeat()
    {
        for (int wait = 0; wait < 5000; ++wait) {
            SDL_PumpEvents();
            SDL_Event queued[64];
            const int n = SDL_PeepEvents(queued, 64, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN);
            for (int i = 0; i < n; ++i)
                if (queued[i].key.repeat)
                    return;
            SDL_Delay(1);
        }
        ADD_FAILURE() << "no autorepeat came";
    }

    Display* user = nullptr;
    std::unique_ptr<platform::x11_keys> keys;
};

TEST_F(x11_keys, each_key_pressed_is_found_by_its_sdl_scancode)
{
    const std::pair<KeySym, SDL_Scancode> cases[] = {
        {XK_F11, SDL_SCANCODE_F11},       {XK_v, SDL_SCANCODE_V},           {XK_1, SDL_SCANCODE_1},
        {XK_minus, SDL_SCANCODE_MINUS},   {XK_space, SDL_SCANCODE_SPACE},   {XK_Escape, SDL_SCANCODE_ESCAPE},
        {XK_Return, SDL_SCANCODE_RETURN}, {XK_Tab, SDL_SCANCODE_TAB},       {XK_Left, SDL_SCANCODE_LEFT},
        {XK_Prior, SDL_SCANCODE_PAGEUP},  {XK_Control_L, SDL_SCANCODE_LCTRL}, {XK_Shift_R, SDL_SCANCODE_RSHIFT},
        {XK_KP_Enter, SDL_SCANCODE_KP_ENTER},
    };
    for (const auto& [sym, scancode] : cases) {
        key(sym, true);
        key(sym, false);
        EXPECT_EQ(take(), (downs_t{{scancode, window_press::new_press}})) << SDL_GetScancodeName(scancode);
    }
}

TEST_F(x11_keys, a_key_down_after_the_focus_round_trip_is_its_autorepeat_only_while_held_throughout)
{
    const window_press held = window_press::held, pressed = window_press::new_press;
    constexpr SDL_Scancode f11 = SDL_SCANCODE_F11;
    struct case_t {
        const char* what;
        bool autorepeat;
        // F11 'p' pressed, 'u' let go, 'h' held on until its autorepeat came;
        // the focus 'a' away, 'b' back; 'n' the keys followed anew; '.' the
        // program takes the events.
        const char* steps;
        downs_t downs;
    };
    const case_t cases[] = {
        {"held through", true, "p.a.b.", {{f11, pressed}, {f11, held}}},
        // SDL drops the key's release, having released it for the focus.
        {"let go after the focus came back, pressed again", false, "p.a.b.u.p.", {{f11, pressed}, {f11, pressed}}},
        {"let go while away, pressed again", false, "p.a.u.b.p.", {{f11, pressed}, {f11, pressed}}},
        {"pressed while away, held into the window", true, "a.p.b.", {{f11, pressed}}},
        {"pressed and held on, taken after its autorepeat came", true, "ph.", {{f11, pressed}}},
        // The program behind: each down is judged by its own press, not by
        // those the server sent after it.
        {"pressed three times, taken at once", false, "pupupu.", {{f11, pressed}, {f11, pressed}, {f11, pressed}}},
        {"held through, then pressed twice, taken at once", true, "pabhupupu.",
         {{f11, pressed}, {f11, held}, {f11, pressed}, {f11, pressed}}},
        // What the server says of the keyboard now runs ahead of the events
        // SDL has still to read.
        {"pressed first thing after the following began, then again", false, "npup.",
         {{f11, window_press::unknown}, {f11, pressed}}},
    };
    for (const case_t& c : cases) {
        if (c.autorepeat)
            XAutoRepeatOn(user);
        else
            XAutoRepeatOff(user);
        XSync(user, False);
        downs_t downs;
        for (const char* step = c.steps; *step; ++step) {
            switch (*step) {
            case 'p':
            case 'u':
                key(XK_F11, *step == 'p');
                // A press in the same millisecond as the release before it
                // is the autorepeat SDL looks for where the server sends it
                // with releases: a hand is never that quick.
                if (*step == 'u')
                    SDL_Delay(5);
                break;
            case 'a':
            case 'b':
                XSetInputFocus(user, *step == 'a' ? None : own, RevertToNone, CurrentTime);
                XSync(user, False);
                break;
            case 'h':
                wait_for_autorepeat();
                break;
            case 'n':
                keys = std::make_unique<platform::x11_keys>();
                break;
            default:
                for (const auto& down : take())
                    downs.push_back(down);
            }
        }
        // The autorepeat, and SDL's focus-gained event, come some time after.
        for (int wait = 0; downs.size() < c.downs.size() && wait < 5000; ++wait) {
            SDL_Delay(1);
            for (const auto& down : take())
                downs.push_back(down);
        }
        EXPECT_EQ(downs, c.downs) << c.what;
        key(XK_F11, false);
        focus_to(own);
    }
}

TEST_F(x11_keys, a_press_another_client_sent_leaves_the_next_press_on_the_keyboard_a_new_one)
{
    // A tool that types into the window sends it a press the keyboard never
    // made (xdotool does while the window lacks the focus), and no release
    // follows, as the keyboard's key never went down. SDL takes the next
    // press on the keyboard for that key's repeat; it is a new press.
    const KeyCode code = XKeysymToKeycode(user, XK_F11);
    XKeyEvent sent{};
    sent.type = KeyPress;
    sent.display = user;
    sent.window = own;
    sent.root = DefaultRootWindow(user);
    sent.time = CurrentTime;
    sent.same_screen = True;
    sent.keycode = code;
    XEvent event;
    event.xkey = sent;
    ASSERT_NE(XSendEvent(user, own, True, KeyPressMask, &event), 0);
    XSync(user, False);
    key(XK_F11, true);
    key(XK_F11, false);
    platform::focus_keys focus(*keys);
    std::vector<bool> repeats;
    SDL_PumpEvents();
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        focus.take(e);
        if (e.type == SDL_KEYDOWN && e.key.keysym.scancode == SDL_SCANCODE_F11)
            repeats.push_back(e.key.repeat != 0);
    }
    EXPECT_EQ(repeats, (std::vector<bool>{false, false}));
}

}  // namespace
