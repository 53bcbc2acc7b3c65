#include "host/system/platform/window_changes.h"

#include <SDL.h>

namespace platform {

bool set_window_title(SDL_Window* window, const std::string& title)
{
    SDL_SetWindowTitle(window, title.c_str());
    const char* shown = SDL_GetWindowTitle(window);
    return shown && title == shown;
}

namespace {

constexpr uint64_t poll_interval_ns = 1'000'000;

}  // namespace

window_changes::window_changes(SDL_Window* window, clock& time) : m_window(window), m_clock(time) {}

void window_changes::set_bordered(bool bordered)
{
    SDL_SetWindowBordered(m_window, bordered ? SDL_TRUE : SDL_FALSE);
    m_bordered = bordered;
}

void window_changes::set_position(int x, int y)
{
    SDL_SetWindowPosition(m_window, x, y);
    m_position = {x, y};
}

void window_changes::set_size(int w, int h)
{
    SDL_SetWindowSize(m_window, w, h);
    m_size = {w, h};
}

void window_changes::maximize()
{
    SDL_MaximizeWindow(m_window);
    m_maximized = true;
}

void window_changes::restore()
{
    SDL_RestoreWindow(m_window);
    m_maximized = false;
}

bool window_changes::leave_fullscreen()
{
    if (SDL_SetWindowFullscreen(m_window, 0) != 0)
        return false;
    m_windowed = true;
    return true;
}

const char* window_changes::unsettled() const
{
    const Uint32 flags = SDL_GetWindowFlags(m_window);
    if (m_windowed && (flags & SDL_WINDOW_FULLSCREEN) != 0)
        return "full screen";
    if (m_maximized && ((flags & SDL_WINDOW_MAXIMIZED) != 0) != *m_maximized)
        return "maximized state";
    if (m_bordered && ((flags & SDL_WINDOW_BORDERLESS) == 0) != *m_bordered)
        return "border";
    if (m_position) {
        int x = 0;
        int y = 0;
        SDL_GetWindowPosition(m_window, &x, &y);
        if (std::pair(x, y) != *m_position)
            return "position";
    }
    if (m_size) {
        int w = 0;
        int h = 0;
        SDL_GetWindowSize(m_window, &w, &h);
        if (std::pair(w, h) != *m_size)
            return "size";
    }
    return nullptr;
}

bool window_changes::sync(uint64_t timeout_ns)
{
    const uint64_t deadline = m_clock.now_ns() + timeout_ns;
    const char* waiting = nullptr;
    for (;;) {
        SDL_PumpEvents();
        waiting = unsettled();
        if (!waiting || m_clock.now_ns() >= deadline)
            break;
        m_clock.sleep_ns(poll_interval_ns);
    }
    m_bordered.reset();
    m_position.reset();
    m_size.reset();
    m_maximized.reset();
    m_windowed = false;
    if (waiting) {
        SDL_SetError("the window's %s did not settle within %llu ms", waiting,
                     static_cast<unsigned long long>(timeout_ns / 1'000'000));
        return false;
    }
    return true;
}

}  // namespace platform
