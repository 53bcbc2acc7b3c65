#include "host/system/platform/x11_keys.h"

#include "host/system/platform/x11_window.h"

#include <SDL.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/keysym.h>
#include <xcb/xcb.h>
#endif

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

namespace platform {

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

// SDL names keys by scancode, through a table from X keycodes that it keeps
// to itself. The way back goes through the key's X keysym: a printing key's
// is its character, as SDL's keymap has it under the server's layout; the
// keys that type none, or a control character, are named here.
constexpr std::pair<SDL_Scancode, KeySym> named_keys[] = {
    {SDL_SCANCODE_RETURN, XK_Return},
    {SDL_SCANCODE_ESCAPE, XK_Escape},
    {SDL_SCANCODE_BACKSPACE, XK_BackSpace},
    {SDL_SCANCODE_TAB, XK_Tab},
    {SDL_SCANCODE_DELETE, XK_Delete},
    {SDL_SCANCODE_INSERT, XK_Insert},
    {SDL_SCANCODE_HOME, XK_Home},
    {SDL_SCANCODE_END, XK_End},
    {SDL_SCANCODE_PAGEUP, XK_Prior},
    {SDL_SCANCODE_PAGEDOWN, XK_Next},
    {SDL_SCANCODE_LEFT, XK_Left},
    {SDL_SCANCODE_RIGHT, XK_Right},
    {SDL_SCANCODE_UP, XK_Up},
    {SDL_SCANCODE_DOWN, XK_Down},
    {SDL_SCANCODE_CAPSLOCK, XK_Caps_Lock},
    {SDL_SCANCODE_NUMLOCKCLEAR, XK_Num_Lock},
    {SDL_SCANCODE_SCROLLLOCK, XK_Scroll_Lock},
    {SDL_SCANCODE_PRINTSCREEN, XK_Print},
    {SDL_SCANCODE_PAUSE, XK_Pause},
    {SDL_SCANCODE_APPLICATION, XK_Menu},
    {SDL_SCANCODE_LCTRL, XK_Control_L},
    {SDL_SCANCODE_RCTRL, XK_Control_R},
    {SDL_SCANCODE_LSHIFT, XK_Shift_L},
    {SDL_SCANCODE_RSHIFT, XK_Shift_R},
    {SDL_SCANCODE_LALT, XK_Alt_L},
    {SDL_SCANCODE_RALT, XK_Alt_R},
    {SDL_SCANCODE_LGUI, XK_Super_L},
    {SDL_SCANCODE_RGUI, XK_Super_R},
    {SDL_SCANCODE_KP_DIVIDE, XK_KP_Divide},
    {SDL_SCANCODE_KP_MULTIPLY, XK_KP_Multiply},
    {SDL_SCANCODE_KP_MINUS, XK_KP_Subtract},
    {SDL_SCANCODE_KP_PLUS, XK_KP_Add},
    {SDL_SCANCODE_KP_ENTER, XK_KP_Enter},
    {SDL_SCANCODE_KP_PERIOD, XK_KP_Decimal},
    {SDL_SCANCODE_KP_EQUALS, XK_KP_Equal},
    {SDL_SCANCODE_KP_0, XK_KP_0},
    {SDL_SCANCODE_KP_1, XK_KP_1},
    {SDL_SCANCODE_KP_2, XK_KP_2},
    {SDL_SCANCODE_KP_3, XK_KP_3},
    {SDL_SCANCODE_KP_4, XK_KP_4},
    {SDL_SCANCODE_KP_5, XK_KP_5},
    {SDL_SCANCODE_KP_6, XK_KP_6},
    {SDL_SCANCODE_KP_7, XK_KP_7},
    {SDL_SCANCODE_KP_8, XK_KP_8},
    {SDL_SCANCODE_KP_9, XK_KP_9},
};

KeySym keysym_of(SDL_Scancode scancode)
{
    // F1 to F12 and F13 to F24 each run on in both.
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12)
        return XK_F1 + (scancode - SDL_SCANCODE_F1);
    if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24)
        return XK_F13 + (scancode - SDL_SCANCODE_F13);
    for (const auto& [code, sym] : named_keys)
        if (code == scancode)
            return sym;
    const SDL_Keycode key = SDL_GetKeyFromScancode(scancode);
    if ((key & SDLK_SCANCODE_MASK) || key < 0x20 || key == 0x7f)
        return NoSymbol;
    // X's keysym of a character: Latin-1 as it is, the rest of Unicode
    // above 0x1000000.
    return key < 0x100 ? KeySym(key) : KeySym(0x1000000 | key);
}

// 0 for a key with no keysym known here or none on the server's keyboard.
xcb_keycode_t keycode_of(Display* display, int scancode)
{
    if (scancode <= SDL_SCANCODE_UNKNOWN || scancode >= SDL_NUM_SCANCODES)
        return 0;
    const KeySym sym = keysym_of(SDL_Scancode(scancode));
    return sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
}

// X's keycodes run from 8 to 255.
constexpr int keycodes = 256;
constexpr int lowest_keycode = 8;

}  // namespace

struct x11_keys::stream {
    Display* display = nullptr;  // SDL's
    xcb_connection_t* connection = nullptr;
    std::vector<xcb_window_t> windows;  // SDL's windows followed
    std::bitset<keycodes> down;
    // Pressed while no window followed had the focus: the autorepeat that
    // brings it to one is its first down there.
    std::bitset<keycodes> pressed_away;
    // Each key's downs since it was last asked about: a new press if any of
    // them was (the program may take SDL's key down late, after the
    // autorepeat of a new press held on has come too).
    std::array<window_press, keycodes> latest{};
    // A key release may be the first half of an autorepeat: to a client
    // that does not ask otherwise (SDL does), the server sends a held key's
    // autorepeat as a release and a press at the same moment, and it sends
    // a press from its test extension (xdotool's) after such a release too.
    // A release followed by the key's press at the same moment is none.
    std::optional<xcb_key_release_event_t> release;

    explicit stream(Display* sdl) : display(sdl)
    {
        connection = xcb_connect(DisplayString(sdl), nullptr);
        if (xcb_connection_has_error(connection))
            return;
        // Which keys are down as the following starts.
        if (xcb_query_keymap_reply_t* keys =
                xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr)) {
            for (int k = lowest_keycode; k < keycodes; ++k)
                down[k] = keys->keys[k / 8] & (1 << (k % 8));
            std::free(keys);
        }
    }
    ~stream() { xcb_disconnect(connection); }
    stream(const stream&) = delete;
    stream& operator=(const stream&) = delete;

    bool ok() const { return xcb_connection_has_error(connection) == 0; }

    void follow(xcb_window_t window)
    {
        if (std::find(windows.begin(), windows.end(), window) != windows.end())
            return;
        windows.push_back(window);
        // Alongside SDL's own selection: each client chooses its own events.
        // The keyboard's state comes after each focus-in.
        const uint32_t events =
            XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_KEYMAP_STATE;
        xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &events);
        sync();  // in force before the next key, whichever connection it comes through
    }

    // Once the server answers, it has sent every event it had for this
    // connection before.
    void sync() { std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr)); }

    // Takes in the events that came. Up to now: also those the server sent
    // just as SDL read its own, and a release that stays alone for good.
    void drain(bool up_to_now)
    {
        if (up_to_now)
            sync();
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            take(*event);
            std::free(event);
        }
        if (up_to_now)
            let_go();
    }

    void take(const xcb_generic_event_t& event)
    {
        switch (event.response_type & 0x7f) {
        case XCB_KEY_PRESS: {
            const auto& press = reinterpret_cast<const xcb_key_press_event_t&>(event);
            if (release && release->detail == press.detail && release->time == press.time)
                release.reset();  // no release: the key's state stays as it was
            let_go();
            const xcb_keycode_t k = press.detail;
            if (latest[k] != window_press::new_press)
                latest[k] = down[k] && !pressed_away[k] ? window_press::held : window_press::new_press;
            down[k] = true;
            pressed_away[k] = false;
            break;
        }
        case XCB_KEY_RELEASE:
            let_go();
            release = reinterpret_cast<const xcb_key_release_event_t&>(event);
            break;
        case XCB_KEYMAP_NOTIFY: {
            // Keys that went down or up while the focus was elsewhere.
            let_go();
            const auto& state = reinterpret_cast<const xcb_keymap_notify_event_t&>(event);
            for (int k = lowest_keycode; k < keycodes; ++k) {
                const int bit = k - lowest_keycode;
                const bool now = state.keys[bit / 8] & (1 << (bit % 8));
                if (now != down[k])
                    pressed_away[k] = now;
                down[k] = now;
            }
            break;
        }
        default:
            break;  // errors about windows gone, among others
        }
    }

    void let_go()
    {
        if (!release)
            return;
        down[release->detail] = false;
        pressed_away[release->detail] = false;
        release.reset();
    }
};

x11_keys::x11_keys() = default;
x11_keys::~x11_keys() = default;

bool x11_keys::follow(uint32_t window_id)
{
    const std::optional<x11_window> x11 = x11_window_of(SDL_GetWindowFromID(window_id));
    if (!x11)
        return false;
    if (m_stream) {
        m_stream->drain(false);
        if (m_stream->display != x11->display || !m_stream->ok())
            m_stream.reset();
    }
    if (!m_stream)
        m_stream = std::make_unique<stream>(x11->display);
    if (!m_stream->ok())
        return false;
    m_stream->follow(xcb_window_t(x11->window));
    m_window_id = window_id;
    return true;
}

void x11_keys::see(const SDL_Event& event)
{
    if (event.type == SDL_WINDOWEVENT)
        follow(event.window.windowID);
    else if ((event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) && m_stream && m_stream->ok())
        m_stream->drain(false);  // the server's events wait no longer than SDL's
}

window_press x11_keys::press_of(const SDL_Event& key_down)
{
    if (!follow(key_down.key.windowID ? key_down.key.windowID : m_window_id))
        return window_press::unknown;
    const xcb_keycode_t k = keycode_of(m_stream->display, key_down.key.keysym.scancode);
    if (k == 0)
        return window_press::unknown;
    m_stream->drain(true);
    if (!m_stream->ok())
        return window_press::unknown;
    return std::exchange(m_stream->latest[k], window_press::unknown);
}
#else
struct x11_keys::stream {};

x11_keys::x11_keys() = default;
x11_keys::~x11_keys() = default;
bool x11_keys::follow(uint32_t) { return false; }
void x11_keys::see(const SDL_Event&) {}
window_press x11_keys::press_of(const SDL_Event&) { return window_press::unknown; }
#endif

}  // namespace platform
