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

void window_changes::ask(asked_for& change, pair target, pair now_at)
{
    change = asked_for{};
    change.target = change.asked = target;
    change.at_ask = now_at;
    change.asked_ns = now();
}

window_changes::pair window_changes::frame_edges()
{
    pair edges;
    m_window.frame_edges(edges.first, edges.second);
    return edges;
}

void window_changes::set_position(int x, int y)
{
    pair at;
    m_window.position(at.first, at.second);
    m_window.set_position(x, y);
    ask(m_position.emplace(), {x, y}, at);
    m_position->edges_at_ask = frame_edges();
}

void window_changes::set_size(int w, int h)
{
    pair size;
    m_window.size(size.first, size.second);
    m_window.set_size(w, h);
    ask(m_size.emplace(), {w, h}, size);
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
    m_state_asked_ns = now();
    m_geometry_seen.reset();
}

const char* window_changes::moved_for_state()
{
    const char* what = m_windowed ? "full screen" : "maximized state";
    const geometry now_at = geometry_now();
    const uint64_t t = now();
    if (!m_geometry_seen || *m_geometry_seen != now_at) {
        m_geometry_seen = now_at;
        m_geometry_seen_since_ns = t;
    }
    if (t - m_geometry_seen_since_ns < steady_ns)
        return what;
    if (now_at == *m_geometry_before && t - m_state_asked_ns < state_grace_ns)
        return what;
    return nullptr;
}

bool window_changes::enter_fullscreen()
{
    if (!m_window.set_desktop_fullscreen(true))
        return false;
    m_fullscreen = true;
    return true;
}

bool window_changes::leave_fullscreen()
{
    if (!m_window.set_desktop_fullscreen(false))
        return false;
    m_windowed = true;
    m_manager = m_window.window_manager();
    note_state_change();
    return true;
}

bool window_changes::covers_display()
{
    int x = 0, y = 0, w = 0, h = 0;
    return m_window.display_bounds(x, y, w, h) && geometry_now() == geometry{x, y, w, h};
}

bool window_changes::asked_for::refused(uint64_t now) const
{
    // Only a window that answered an ask, and not the last one.
    if (moved || asks_again == 0 || !answered_in_ns)
        return false;
    return now - asked_ns >= std::max(refused_after_ns, 2 * *answered_in_ns);
}

void window_changes::observe(asked_for& change, pair now_at)
{
    const uint64_t t = now();
    if (!change.seen || *change.seen != now_at) {
        change.seen = now_at;
        change.seen_since_ns = t;
    }
    if (!change.moved && now_at != change.at_ask) {
        change.moved = true;
        if (!change.answered_in_ns)
            change.answered_in_ns = t - change.asked_ns;
    }
}

const char* window_changes::check(asked_for& change, pair now_at, const char* what)
{
    change.refused_text.clear();
    if (now_at == change.target)
        return nullptr;
    if (!change.refused(now()))
        return what;
    char text[160];
    std::snprintf(text, sizeof text, "the window manager keeps the window's %s at %d, %d (asked for %d, %d)", what,
                  now_at.first, now_at.second, change.target.first, change.target.second);
    change.refused_text = text;
    return nullptr;
}

const char* window_changes::unsettled()
{
    if (m_fullscreen && !covers_display())
        return "full screen";
    // Without a window manager the states SDL's full screen was asked with
    // stay on the window, and nobody holds it there.
    if (m_windowed && (m_window.desktop_fullscreen() || (!m_manager.empty() && m_window.held_fullscreen())))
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
    pair at, size;
    if (m_position) {
        m_window.position(at.first, at.second);
        observe(*m_position, at);
    }
    if (m_size) {
        m_window.size(size.first, size.second);
        observe(*m_size, size);
    }
    // Both are checked, each noting whether it is refused.
    const char* size_waiting = m_size ? check(*m_size, size, "size") : nullptr;
    if (m_position) {
        if (const char* waiting = check(*m_position, at, "position"))
            return waiting;
    }
    return size_waiting;
}

bool window_changes::ask_again_for(asked_for& change, pair now_at, bool correct, void (window_port::*ask)(int, int))
{
    // Not moved since the last ask: on its way, or kept where it is.
    if (now_at == change.target || !change.moved)
        return false;
    if (now() - change.seen_since_ns < ask_again_after_ns)
        return false;
    if (correct && !change.ask_target) {
        const pair edges = frame_edges();
        auto corrected = [](int asked, int target, int missed_by, int edge_moved_by) {
            return std::clamp(asked + missed_by + edge_moved_by, target - most_corrected, target + most_corrected);
        };
        change.asked = {corrected(change.asked.first, change.target.first, change.target.first - now_at.first,
                                  edges.first - change.edges_at_ask.first),
                        corrected(change.asked.second, change.target.second, change.target.second - now_at.second,
                                  edges.second - change.edges_at_ask.second)};
    }
    ask_as_asked(change, now_at, ask);
    return true;
}

void window_changes::ask_as_asked(asked_for& change, pair now_at, void (window_port::*ask)(int, int))
{
    (m_window.*ask)(change.asked.first, change.asked.second);
    change.ask_target = false;
    change.edges_at_ask = frame_edges();
    ++change.asks_again;
    change.at_ask = now_at;
    change.asked_ns = now();
    change.moved = false;
}

bool window_changes::lets_go_of_held_fullscreen()
{
    // Only a full screen nobody here asked for: SDL's own is left through
    // `leave_fullscreen`, and one the window manager holds the borderless
    // window in covers the display as asked.
    if (m_released_held || m_windowed || m_fullscreen || m_bordered == false || !(m_position || m_size) ||
        m_window.desktop_fullscreen() || !m_window.held_fullscreen())
        return false;
    // The window manager puts the window back where it was before, which
    // answers nothing asked here: what was asked for is asked for again,
    // as it is, once the window rests there. Where the window is is read
    // first: the window manager may move it before a reading after.
    pair at, size;
    m_window.position(at.first, at.second);
    m_window.size(size.first, size.second);
    m_window.release_held_fullscreen();
    m_released_held = true;
    for (auto [change, now_at] : {std::pair{&m_position, at}, std::pair{&m_size, size}}) {
        if (*change) {
            ask(**change, (*change)->target, now_at);
            (*change)->ask_target = true;
        }
    }
    return true;
}

void window_changes::ask_again()
{
    if (m_maximized.value_or(false) || lets_go_of_held_fullscreen())
        return;
    // A window the window manager still moves for a state asked for is no
    // answer to a place or size.
    if (m_geometry_before && moved_for_state())
        return;
    pair at;
    if (m_position)
        m_window.position(at.first, at.second);
    if (m_size) {
        pair size;
        m_window.size(size.first, size.second);
        const bool asked = ask_again_for(*m_size, size, false, &window_port::set_size);
        // A window manager keeps a window on the screen by its size: where
        // it kept the window for another size tells nothing of where it
        // puts it. Until the size is as asked, the place is asked for only
        // with it, after it, as it was last asked.
        if (size != m_size->target && m_size->refused_text.empty()) {
            if (asked && m_position && at != m_position->target)
                ask_as_asked(*m_position, at, &window_port::set_position);
            return;
        }
    }
    if (m_position)
        ask_again_for(*m_position, at, true, &window_port::set_position);
}

void window_changes::count_stall(uint64_t& mark, uint64_t& stalled)
{
    const uint64_t at = m_clock.now_ns();
    if (at - mark > stalled_after_ns && stalled < most_stalled_ns) {
        const uint64_t gap = std::min(at - mark, most_stalled_ns - stalled);
        m_stalled_ns += gap;
        stalled += gap;
    }
    mark = at;
}

const char* window_changes::wait(uint64_t timeout_ns)
{
    const uint64_t deadline = now() + timeout_ns;
    uint64_t mark = m_clock.now_ns();
    uint64_t stalled = 0;
    for (;;) {
        m_window.pump();
        if (m_window.gone()) {
            m_gone = true;
            return "window";
        }
        count_stall(mark, stalled);
        const char* waiting = unsettled();
        count_stall(mark, stalled);
        if (!waiting || now() >= deadline)
            return waiting;
        ask_again();
        count_stall(mark, stalled);
        m_clock.sleep_ns(poll_interval_ns);
    }
}

void window_changes::forget()
{
    m_bordered.reset();
    m_position.reset();
    m_size.reset();
    m_maximized.reset();
    m_fullscreen = false;
    m_windowed = false;
    m_manager.clear();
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
    if (std::exchange(m_gone, false)) {
        m_window.set_error("the window was destroyed by another client");
        return false;
    }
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
