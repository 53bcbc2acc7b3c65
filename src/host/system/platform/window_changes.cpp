#include "host/system/platform/window_changes.h"

#include <SDL.h>

#include <cstdio>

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

window_changes::window_changes(window_port& window, clock& time) : m_window(window), m_clock(time) {}

void window_changes::set_bordered(bool bordered)
{
    m_window.set_bordered(bordered);
    m_bordered = bordered;
}

void window_changes::set_position(int x, int y)
{
    m_window.set_position(x, y);
    m_position = {x, y};
    m_seen.reset();
}

void window_changes::set_size(int w, int h)
{
    m_window.set_size(w, h);
    m_size = {w, h};
}

void window_changes::maximize()
{
    if (m_position || m_size)
        wait(default_timeout_ns);
    note_state_change();
    m_window.maximize();
    m_maximized = true;
}

void window_changes::restore()
{
    note_state_change();
    m_window.restore();
    m_maximized = false;
}

window_changes::geometry window_changes::geometry_now()
{
    geometry g;
    m_window.position(g.x, g.y);
    m_window.size(g.w, g.h);
    return g;
}

void window_changes::note_state_change()
{
    m_geometry_before = geometry_now();
    m_state_asked_ns = m_clock.now_ns();
    m_geometry_seen.reset();
}

const char* window_changes::moved_for_state()
{
    const geometry now_at = geometry_now();
    const uint64_t now = m_clock.now_ns();
    if (!m_geometry_seen || *m_geometry_seen != now_at) {
        m_geometry_seen = now_at;
        m_geometry_seen_since_ns = now;
    }
    if (now - m_geometry_seen_since_ns < steady_ns)
        return "maximized state";
    if (now_at == *m_geometry_before && now - m_state_asked_ns < state_grace_ns)
        return "maximized state";
    return nullptr;
}

bool window_changes::leave_fullscreen()
{
    if (!m_window.set_desktop_fullscreen(false))
        return false;
    m_windowed = true;
    return true;
}

const char* window_changes::unsettled()
{
    if (m_windowed && m_window.desktop_fullscreen())
        return "full screen";
    if (m_maximized && m_window.maximized() != *m_maximized)
        return "maximized state";
    if (m_bordered && m_window.bordered() != *m_bordered)
        return "border";
    if (m_geometry_before) {
        if (const char* waiting = moved_for_state())
            return waiting;
    }
    // A maximized window's place and size are the window manager's.
    if (m_maximized.value_or(false))
        return nullptr;
    if (m_position) {
        std::pair<int, int> at;
        m_window.position(at.first, at.second);
        if (at != *m_position)
            return "position";
    }
    if (m_size) {
        std::pair<int, int> size;
        m_window.size(size.first, size.second);
        if (size != *m_size)
            return "size";
    }
    return nullptr;
}

void window_changes::ask_again_for_place()
{
    if (!m_position || m_maximized.value_or(false))
        return;
    std::pair<int, int> at;
    m_window.position(at.first, at.second);
    if (at == *m_position)
        return;
    const uint64_t now = m_clock.now_ns();
    if (!m_seen || *m_seen != at) {
        // Still on its way, or just landed: give it time.
        m_seen = at;
        m_seen_since_ns = now;
        return;
    }
    if (now - m_seen_since_ns >= ask_again_after_ns) {
        m_window.set_position(m_position->first, m_position->second);
        m_seen_since_ns = m_clock.now_ns();
    }
}

const char* window_changes::wait(uint64_t timeout_ns)
{
    const uint64_t deadline = m_clock.now_ns() + timeout_ns;
    for (;;) {
        m_window.pump();
        const char* waiting = unsettled();
        if (!waiting || m_clock.now_ns() >= deadline)
            return waiting;
        ask_again_for_place();
        m_clock.sleep_ns(poll_interval_ns);
    }
}

bool window_changes::sync(uint64_t timeout_ns)
{
    const char* waiting = wait(timeout_ns);
    m_bordered.reset();
    m_position.reset();
    m_size.reset();
    m_maximized.reset();
    m_windowed = false;
    m_seen.reset();
    m_geometry_before.reset();
    if (waiting) {
        char text[96];
        std::snprintf(text, sizeof text, "the window's %s did not settle within %llu ms", waiting,
                      static_cast<unsigned long long>(timeout_ns / 1'000'000));
        m_window.set_error(text);
        return false;
    }
    return true;
}

}  // namespace platform
