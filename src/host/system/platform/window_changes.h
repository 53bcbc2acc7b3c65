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
    // A window manager carries out a place or size some time after it was
    // asked for (a few hundred milliseconds on a loaded machine): a window
    // that has not moved since it was last asked is on its way, and is
    // waited for. Asked again meanwhile, it would land the later ask too,
    // after the wait had seen the first one land.
    //
    // One that moved since and then rests this long away from what was
    // asked is asked again, by what it missed by and by how much the frame
    // edges the place goes by have changed since (at most `most_corrected`
    // pixels each way from the place wanted). SDL on X11 turns the place of
    // the window's inside into the place of its frame by the frame sizes
    // the window manager last reported, and these lag a border change: a
    // window that just lost its border lands off by the old frame's edges,
    // one that got it back off by the new one's. A window manager that puts
    // the frame where the inside was asked for keeps landing it off by the
    // frame's edges. Both are asked right at once that way (openbox ignores
    // an ask that puts the frame where the inside already is, which a
    // nearer ask can be).
    static constexpr uint64_t ask_again_after_ns = 25'000'000;
    static constexpr int most_corrected = 64;
    // A window that moved after the first ask and stays unmoved this long
    // after a later one (or twice as long as it took to answer the first,
    // under a window manager slower than that) is kept there by the window
    // manager: inside the screen, say, or no taller than it. Waiting longer
    // would change nothing.
    static constexpr uint64_t refused_after_ns = 200'000'000;
    // A window maximized or no longer maximized, or let out of a full
    // screen, is moved by the window manager some time after it says so,
    // maybe by its place first and its size after: it counts as settled
    // once its place and size have held this long and are no longer what
    // they were when the change was asked for (or have been for
    // `state_grace_ns`: a window whose place before it was maximized was
    // its maximized one).
    static constexpr uint64_t steady_ns = 20'000'000;
    static constexpr uint64_t state_grace_ns = 250'000'000;
    // A machine too loaded to let the program ask the window system
    // anything for a while (an X request can then take a second) stalls the
    // window manager as well: such stalls count for no wait here, up to
    // `most_stalled_ns` of them in one wait.
    static constexpr uint64_t stalled_after_ns = 50'000'000;
    static constexpr uint64_t most_stalled_ns = 4'000'000'000;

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
    // SDL's own desktop full screen; false with the window's error when SDL
    // refuses. Entered, it is waited for until the window covers its
    // display; left, until the window manager has let go of the window and
    // put it back (no window manager puts it anywhere: SDL leaves it where
    // it is).
    bool enter_fullscreen();
    bool leave_fullscreen();

    // Pumps the window events until every change asked for since the last
    // sync shows, polling every millisecond and asking again for a place or
    // size the window rests away from. A window manager that holds the
    // window in its own full screen while a place or size is waited for
    // (one that took a window covering the display for a full-screen one)
    // is asked once to let go of it, except while the borderless window is
    // asked for. False when `timeout_ns` passes first, with the window's
    // error saying what did not settle, when the window manager keeps
    // the window from a place or size asked for (`kept_elsewhere`), or at
    // once when another client destroys the window; the pending changes are
    // forgotten either way.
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
        uint64_t asked_ns = 0;      // and when
        pair at_ask;                // where the window was then
        pair edges_at_ask;          // the frame edges the ask went by
        bool moved = false;         // it has moved since
        // How long it took to move after the first ask; none while it has not.
        std::optional<uint64_t> answered_in_ns;
        std::optional<pair> seen;   // the value last seen, and since when
        uint64_t seen_since_ns = 0;
        int asks_again = 0;
        bool ask_target = false;    // the next ask is the target as it is
        std::string refused_text;   // what the window manager keeps instead
        bool refused(uint64_t now) const;
    };

    void ask(asked_for& change, pair target, pair now_at);
    pair frame_edges();
    // Notes what the window shows of a change asked for.
    void observe(asked_for& change, pair now_at);
    // The first change asked for that the window does not show yet, or null.
    const char* unsettled();
    // Waits until nothing asked for is unsettled or `timeout_ns` passes;
    // the change still unsettled then, or null.
    const char* wait(uint64_t timeout_ns);
    // Asks again for a place or size asked for that the window rests away from.
    void ask_again();
    // True when it asked.
    bool ask_again_for(asked_for& change, pair now_at, bool correct, void (window_port::*ask)(int, int));
    // Asks for `change.asked` again (the target itself after the window
    // manager let go of its full screen).
    void ask_as_asked(asked_for& change, pair now_at, void (window_port::*ask)(int, int));
    // A place or size that differs from the one asked for: null when it is
    // settled or refused (noted in its `refused_text`), else `what`.
    const char* check(asked_for& change, pair now_at, const char* what);
    bool covers_display();
    // The clock less the stalls.
    uint64_t now() const { return m_clock.now_ns() - m_stalled_ns; }
    // Counts the time since `mark` as a stall where it is one.
    void count_stall(uint64_t& mark, uint64_t& stalled);
    bool lets_go_of_held_fullscreen();
    void forget();

    window_port& m_window;
    clock& m_clock;
    uint64_t m_stalled_ns = 0;
    std::optional<bool> m_bordered;
    std::optional<asked_for> m_position;
    std::optional<asked_for> m_size;
    std::optional<bool> m_maximized;
    bool m_fullscreen = false;       // SDL's full screen was entered
    bool m_windowed = false;         // SDL's full screen was left
    // The window manager when SDL's full screen was left; none: nobody
    // holds the window in a full screen, whatever its states still say.
    std::string m_manager;
    bool m_released_held = false;    // the window manager's own full screen was let go of
    bool m_kept_elsewhere = false;
    bool m_gone = false;  // the last wait found the window destroyed
    // While a maximize, a restore or the way out of SDL's full screen is
    // waited for: the window's place and size when it was asked for, and
    // when; the place and size last seen, and since when.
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
