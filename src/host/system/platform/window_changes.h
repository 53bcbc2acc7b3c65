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
// take a few frames, place it otherwise, or refuse), so each change is
// made through this object, which remembers what was asked; `sync` then
// waits until the window shows all of it. The full-screen code reads the
// window only after a successful sync.
class window_changes {
public:
    // One second, as long as a window manager may reasonably take.
    static constexpr uint64_t default_timeout_ns = 1'000'000'000;
    // A place or size that stays wrong this long is asked for again. SDL on
    // X11 turns the place of the window's inside into the place of its
    // frame by the frame sizes the window manager last reported, and these
    // lag a border change: a window that just lost its border lands off by
    // the old frame's edges, one that got it back off by the new one's,
    // until the window manager's new sizes are in and the place is asked
    // again. A window manager that puts the frame where the inside was
    // asked for keeps landing it off by the frame's edges: from the second
    // time on, the place asked for is moved by what the window missed by
    // (at most `most_corrected` pixels each way).
    static constexpr uint64_t ask_again_after_ns = 25'000'000;
    static constexpr int most_corrected = 64;
    // A place or size the window still shows otherwise after it was asked
    // for again `refused_after_asks` times without moving, and at least
    // `refused_after_ns` after the first asking, is one the window manager
    // keeps it from (a window manager may keep a window inside the screen,
    // or no taller than it): waiting longer would change nothing.
    static constexpr int refused_after_asks = 2;
    static constexpr uint64_t refused_after_ns = 200'000'000;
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
    // sync shows, polling every millisecond and asking again for a place or
    // size that stays wrong. A window manager that holds the window in its
    // own full screen while a place or size is waited for (one that took a
    // window covering the display for a full-screen one) is asked once to
    // let go of it. False when `timeout_ns` passes first, with the window's
    // error saying what did not settle, or when the window manager keeps the
    // window from a place or size asked for (`kept_elsewhere`); the pending
    // changes are forgotten either way.
    bool sync(uint64_t timeout_ns = default_timeout_ns);
    // The last sync failed only because the window manager keeps the window
    // at another place or size than asked; everything else settled.
    bool kept_elsewhere() const { return m_kept_elsewhere; }

private:
    using pair = std::pair<int, int>;
    // A place or size asked for, and how the window has answered so far.
    struct asked_for {
        pair target;                // what the caller wants
        pair asked;                 // what was last asked of the window system
        std::optional<pair> seen;   // the wrong value last seen, and since when
        uint64_t seen_since_ns = 0;
        uint64_t first_asked_ns = 0;
        int asks_again = 0;
        std::optional<pair> at_last_ask;  // the window's value when last asked again
        int unmoved_asks = 0;             // asks in a row after which it did not move
        std::string refused_text;         // what the window manager keeps instead
        bool refused(uint64_t now) const;
    };

    // The first change asked for that the window does not show yet, or null.
    const char* unsettled();
    // Waits until nothing asked for is unsettled or `timeout_ns` passes;
    // the change still unsettled then, or null.
    const char* wait(uint64_t timeout_ns);
    // Asks again for a place or size asked for that the window has kept
    // wrong for `ask_again_after_ns`.
    void ask_again();
    void ask_again_for(asked_for& change, pair now_at, bool correct, void (window_port::*ask)(int, int));
    // A place or size that differs from the one asked for: null when it is
    // settled or refused (noted in its `refused_text`), else `what`.
    const char* check(asked_for& change, pair now_at, const char* what);
    bool lets_go_of_held_fullscreen();
    void forget();

    window_port& m_window;
    clock& m_clock;
    std::optional<bool> m_bordered;
    std::optional<asked_for> m_position;
    std::optional<asked_for> m_size;
    std::optional<bool> m_maximized;
    bool m_windowed = false;         // SDL's full screen was left
    bool m_released_held = false;    // the window manager's own full screen was let go of
    bool m_kept_elsewhere = false;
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
