#include "host/system/platform/window_changes.h"

#include <SDL.h>

#include <algorithm>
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
    m_position = asked_for{};
    m_position->target = m_position->asked = {x, y};
    m_position->first_asked_ns = m_clock.now_ns();
}

void window_changes::set_size(int w, int h)
{
    m_window.set_size(w, h);
    m_size = asked_for{};
    m_size->target = m_size->asked = {w, h};
    m_size->first_asked_ns = m_clock.now_ns();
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

bool window_changes::asked_for::refused(uint64_t now) const
{
    return unmoved_asks >= refused_after_asks && now - first_asked_ns >= refused_after_ns;
}

const char* window_changes::check(asked_for& change, pair now_at, const char* what)
{
    change.refused_text.clear();
    if (now_at == change.target)
        return nullptr;
    if (!change.refused(m_clock.now_ns()))
        return what;
    char text[160];
    std::snprintf(text, sizeof text, "the window manager keeps the window's %s at %d, %d (asked for %d, %d)", what,
                  now_at.first, now_at.second, change.target.first, change.target.second);
    change.refused_text = text;
    return nullptr;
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
        pair at;
        m_window.position(at.first, at.second);
        if (const char* waiting = check(*m_position, at, "position"))
            return waiting;
    }
    if (m_size) {
        pair size;
        m_window.size(size.first, size.second);
        if (const char* waiting = check(*m_size, size, "size"))
            return waiting;
    }
    return nullptr;
}

void window_changes::ask_again_for(asked_for& change, pair now_at, bool correct,
                                   void (window_port::*ask)(int, int))
{
    if (now_at == change.target)
        return;
    const uint64_t now = m_clock.now_ns();
    if (!change.seen || *change.seen != now_at) {
        // Still on its way, or just landed: give it time.
        change.seen = now_at;
        change.seen_since_ns = now;
        return;
    }
    if (now - change.seen_since_ns < ask_again_after_ns)
        return;
    change.unmoved_asks = change.at_last_ask == now_at ? change.unmoved_asks + 1 : 0;
    change.at_last_ask = now_at;
    // The first time the same again (SDL may have new frame sizes to go
    // by by now); after that, moved by what the window missed by.
    if (correct && change.asks_again > 0) {
        auto corrected = [](int asked, int target, int missed_by) {
            return std::clamp(asked + missed_by, target - most_corrected, target + most_corrected);
        };
        change.asked = {corrected(change.asked.first, change.target.first, change.target.first - now_at.first),
                        corrected(change.asked.second, change.target.second, change.target.second - now_at.second)};
    }
    ++change.asks_again;
    (m_window.*ask)(change.asked.first, change.asked.second);
    change.seen_since_ns = m_clock.now_ns();
}

bool window_changes::lets_go_of_held_fullscreen()
{
    // Only a full screen nobody here asked for: SDL's own is left through
    // `leave_fullscreen`.
    if (m_released_held || m_windowed || !(m_position || m_size) || m_window.desktop_fullscreen() ||
        !m_window.held_fullscreen())
        return false;
    m_window.release_held_fullscreen();
    m_released_held = true;
    // The window manager puts the window back where it was before; what
    // was asked for is asked for again once it has.
    for (std::optional<asked_for>* change : {&m_position, &m_size}) {
        if (*change) {
            (*change)->seen.reset();
            (*change)->asks_again = 0;
            (*change)->unmoved_asks = 0;
            (*change)->at_last_ask.reset();
            (*change)->asked = (*change)->target;
            (*change)->first_asked_ns = m_clock.now_ns();
        }
    }
    return true;
}

void window_changes::ask_again()
{
    if (m_maximized.value_or(false) || lets_go_of_held_fullscreen())
        return;
    if (m_size) {
        pair size;
        m_window.size(size.first, size.second);
        ask_again_for(*m_size, size, false, &window_port::set_size);
    }
    if (m_position) {
        pair at;
        m_window.position(at.first, at.second);
        ask_again_for(*m_position, at, true, &window_port::set_position);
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
        ask_again();
        m_clock.sleep_ns(poll_interval_ns);
    }
}

void window_changes::forget()
{
    m_bordered.reset();
    m_position.reset();
    m_size.reset();
    m_maximized.reset();
    m_windowed = false;
    m_released_held = false;
    m_geometry_before.reset();
}

bool window_changes::sync(uint64_t timeout_ns)
{
    const char* waiting = wait(timeout_ns);
    std::string refused;
    for (const std::optional<asked_for>* change : {&m_position, &m_size})
        if (*change && refused.empty())
            refused = (*change)->refused_text;
    forget();
    m_kept_elsewhere = false;
    if (waiting) {
        char text[96];
        std::snprintf(text, sizeof text, "the window's %s did not settle within %llu ms", waiting,
                      static_cast<unsigned long long>(timeout_ns / 1'000'000));
        m_window.set_error(text);
        return false;
    }
    if (!refused.empty()) {
        m_kept_elsewhere = true;
        m_window.set_error(refused);
        return false;
    }
    return true;
}

}  // namespace platform
