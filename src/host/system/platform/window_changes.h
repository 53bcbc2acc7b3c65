#pragma once

#include "host/system/platform/clock.h"
#include "host/system/platform/window_port.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

struct SDL_Window;

namespace platform {

// Sets a window's title. SDL's call answers nothing, so the title is read
// back: false (SDL's error set where it has one) when the window does not
// carry `title` after.
bool set_window_title(SDL_Window* window, const std::string& title);

// Changes to a window's border, place, size and state. The window system
// applies them some time after they are asked for (a window manager may
// take a few frames, or refuse), so each change is made through this
// object, which remembers what was asked; `sync` then waits until the
// window shows all of it. The full-screen code reads the window only after
// a successful sync.
class window_changes {
public:
    // One second, as long as a window manager may reasonably take.
    static constexpr uint64_t default_timeout_ns = 1'000'000'000;
    // A place that stays wrong this long is asked for again. SDL on X11
    // turns the place of the window's inside into the place of its frame by
    // the frame sizes the window manager last reported, and these lag a
    // border change: a window that just lost its border lands off by the
    // old frame's edges, one that got it back off by the new one's, until
    // the window manager's new sizes are in and the place is asked again.
    static constexpr uint64_t ask_again_after_ns = 25'000'000;
    // A window maximized or no longer maximized is moved by the window
    // manager some time after it says so, maybe by its place first and its
    // size after: it counts as settled once its place and size have held
    // this long and are no longer what they were when the change was asked
    // for (or have been for `state_grace_ns`: a window whose place before
    // it was maximized was its maximized one).
    static constexpr uint64_t steady_ns = 20'000'000;
    static constexpr uint64_t state_grace_ns = 250'000'000;

    explicit window_changes(window_port& window, clock& time = program_clock());

    void set_bordered(bool bordered);
    void set_position(int x, int y);
    void set_size(int w, int h);
    // A place or size asked for first is given up to the default timeout
    // to settle before the window is maximized: it is where the window goes
    // back to when it is no longer maximized (a place the window manager
    // won't give is no reason to keep the window from being maximized).
    // While a maximize is asked for, only that state is waited for.
    void maximize();
    void restore();
    // Leaves SDL's own full screen; false with the window's error when SDL
    // refuses.
    bool leave_fullscreen();

    // Pumps the window events until every change asked for since the last
    // sync shows, polling every millisecond and asking again for a place
    // that stays wrong. False when `timeout_ns` passes first, with the
    // window's error saying what did not settle; the pending changes are
    // forgotten either way.
    bool sync(uint64_t timeout_ns = default_timeout_ns);

private:
    // The first change asked for that the window does not show yet, or null.
    const char* unsettled();
    // Waits until nothing asked for is unsettled or `timeout_ns` passes;
    // the change still unsettled then, or null.
    const char* wait(uint64_t timeout_ns);
    // Asks again for a place asked for that the window has kept wrong for
    // `ask_again_after_ns`.
    void ask_again_for_place();

    window_port& m_window;
    clock& m_clock;
    std::optional<bool> m_bordered;
    std::optional<std::pair<int, int>> m_position;
    std::optional<std::pair<int, int>> m_size;
    std::optional<bool> m_maximized;
    bool m_windowed = false;  // SDL's full screen was left
    // The place last seen while a place is waited for, and since when.
    std::optional<std::pair<int, int>> m_seen;
    uint64_t m_seen_since_ns = 0;
    // While a maximize or restore is waited for: the window's place and
    // size when it was asked for, and when; the place and size last seen,
    // and since when.
    struct geometry {
        int x = 0, y = 0, w = 0, h = 0;
        bool operator==(const geometry&) const = default;
    };
    geometry geometry_now();
    void note_state_change();
    const char* moved_for_state();
    std::optional<geometry> m_geometry_before;
    uint64_t m_state_asked_ns = 0;
    std::optional<geometry> m_geometry_seen;
    uint64_t m_geometry_seen_since_ns = 0;
};

}  // namespace platform
