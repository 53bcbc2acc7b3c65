#pragma once

#include "host/system/platform/clock.h"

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
// applies them some time after SDL asks (a window manager may take a few
// frames, or refuse), so each change is made through this object, which
// remembers what was asked; `sync` then waits until the window shows all of
// it. The full-screen code reads the window only after a successful sync.
class window_changes {
public:
    // One second, as long as a window manager may reasonably take.
    static constexpr uint64_t default_timeout_ns = 1'000'000'000;

    explicit window_changes(SDL_Window* window, clock& time = program_clock());

    void set_bordered(bool bordered);
    void set_position(int x, int y);
    void set_size(int w, int h);
    void maximize();
    void restore();
    // Leaves SDL's own full screen; false with SDL's error when SDL refuses.
    bool leave_fullscreen();

    // Pumps the window events until every change asked for since the last
    // sync shows, polling every millisecond. False when `timeout_ns` passes
    // first, with SDL's error text saying what did not settle; the pending
    // changes are forgotten either way.
    bool sync(uint64_t timeout_ns = default_timeout_ns);

private:
    // The first change asked for that the window does not show yet, or null.
    const char* unsettled() const;

    SDL_Window* m_window;
    clock& m_clock;
    std::optional<bool> m_bordered;
    std::optional<std::pair<int, int>> m_position;
    std::optional<std::pair<int, int>> m_size;
    std::optional<bool> m_maximized;
    bool m_windowed = false;  // SDL's full screen was left
};

}  // namespace platform
