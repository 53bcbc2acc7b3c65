#pragma once

// Borderless full screen: the window laid over its display (never an
// exclusive mode), one pixel taller than the display, and put back as it
// was (border, size, position, maximized) when it leaves. The steps run
// against a small window-system interface so the state machine can be
// tested without a window manager.

#include <optional>
#include <string>

namespace window {

struct bounds {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const bounds&) const = default;
};

struct fullscreen_state {
    bool active = false;
    bool was_maximized = false;
    bool was_bordered = true;
    int x = 0, y = 0;
    int width = 0, height = 0;
    // SDL's desktop full screen stands in for the borderless window, and
    // the fields above say how to give the window back when it is left.
    bool stand_in = false;
    // SDL's desktop full screen was left but the window was not given back:
    // it still counts as full screen, and the next leave gives it back.
    bool giving_back = false;
    // Where the last leave left the window when that was not the place
    // above: a leave that failed, or a place the window manager keeps the
    // window from. The place above stays the one to go back to (the next
    // entry keeps it) until a leave puts the window there, or until the
    // user has moved or resized the window away from here.
    std::optional<bounds> left_at;
    // What the window manager named in `learnt_under` (empty: none) did to
    // this window's borderless full screen, forgotten once another manages
    // the windows (or none does): it never let it cover the display, so
    // SDL's stands in from the next try on, with no wait; or it kept it at
    // the display's own place and size (no taller than the display), which
    // is asked for from the next try on.
    bool borderless_refused = false;
    bool display_size_only = false;
    std::string learnt_under;
};

// What the full-screen steps ask of a window. Setters report whether the
// window system took the request; `sync` waits until the window shows every
// change asked for. Failures leave their reason in `error`.
class window_system {
public:
    virtual ~window_system() = default;
    virtual bool display_bounds(bounds& out) = 0;
    virtual bool sdl_fullscreen() = 0;
    virtual bool leave_sdl_fullscreen() = 0;
    // SDL's own desktop full screen: what stands in where the borderless
    // window never settles.
    virtual bool enter_sdl_fullscreen() = 0;
    virtual bool maximized() = 0;
    virtual bool bordered() = 0;
    virtual bool set_bordered(bool on) = 0;
    virtual bool set_position(int x, int y) = 0;
    virtual bool set_size(int w, int h) = 0;
    virtual bool maximize() = 0;
    virtual bool restore() = 0;
    virtual bool position(int& x, int& y) = 0;
    virtual bool size(int& w, int& h) = 0;
    virtual bool sync() = 0;
    // The last sync failed only because the window manager keeps the
    // window at another place or size than asked (inside the screen, say):
    // everything else settled, and waiting longer would change nothing.
    virtual bool kept_elsewhere() { return false; }
    virtual std::string error() = 0;
    virtual void set_error(const std::string& text) = 0;
    // One diagnostic line (with its line end) on the standard error stream.
    virtual void log(const std::string& line) = 0;
    // The window manager running now; empty when none does (see
    // platform::window_port).
    virtual std::string window_manager() { return {}; }
    // Another client destroyed the window: nothing asked of it will show.
    virtual bool gone() { return false; }
};

bool set_fullscreen(window_system& window, fullscreen_state& state, bool on);
bool set_fullscreen_restore(window_system& window, fullscreen_state& state);

// The full screen every front end's keys, menu rows and start-up enter and
// leave: the borderless window where it covers the display (also where the
// window manager keeps it at the display's own size), else SDL's desktop
// full screen (a video driver without borders, or a window manager that
// keeps the borderless window off part of the display), with a line that
// starts with `who`; after one such failure the window goes straight to
// SDL's while the same window manager runs. Leaving leaves whichever was
// entered and gives the window back its place, size, border and maximized
// state. A change after which the window does not cover the display, or
// is not given back, fails: no full screen after a failed entry (SDL's is
// left again where it does not cover the display); after a failed leave the
// window still counts as full screen, and the next leave tries again to
// give it back its place from before full screen.
bool set_fullscreen_or_desktop(window_system& window, fullscreen_state& state, bool on, const char* who);
bool window_is_fullscreen(const fullscreen_state& state, window_system& window);
// What a press of the full-screen key (or the menu's row) asks for: true to
// enter. A window whose last leave failed still counts as full screen, so
// the press tries the leave again, unless the user has moved or resized
// the window since: it is then a window where the user put it (its border
// back, logged with `who`), and the press enters.
bool press_enters(window_system& window, fullscreen_state& state, const char* who);

// Lays the borderless window over its display again when it is no longer
// there. SDL makes a window anew for an OpenGL renderer, and without a
// window manager the new one shows at the window's first place. True when
// the window is over its display, or is in no borderless full screen.
bool keep_fullscreen_place(window_system& window, const fullscreen_state& state);

}  // namespace window
