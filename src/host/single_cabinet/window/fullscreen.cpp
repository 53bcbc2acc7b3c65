#include "host/single_cabinet/window/fullscreen.h"

#include <cstdio>

namespace window {

namespace {

void log_line(window_system& window, const char* format, const char* a, const char* b = nullptr)
{
    char line[512];
    if (b)
        std::snprintf(line, sizeof line, format, a, b);
    else
        std::snprintf(line, sizeof line, format, a);
    window.log(line);
}

// Puts a window that was maximized back into that state after a failed
// step; a refusal is logged, the first error is what the caller reports.
void maximize_again(window_system& window)
{
    if (!window.maximize() || !window.sync())
        log_line(window, "fullscreen: could not restore maximized window: %s\n", window.error().c_str());
}

bool fail_with(window_system& window, const std::string& kept)
{
    window.set_error(kept);
    return false;
}

// One pixel taller than the display: a window that exactly covers it is
// taken for exclusive full screen by some compositors, which then flip
// modes on every focus change.
bool lay_over_display(window_system& window, const bounds& display)
{
    if (!window.set_bordered(false) || !window.set_position(display.x, display.y) ||
        !window.set_size(display.w, display.h + 1) || !window.sync())
        return false;
    char line[160];
    std::snprintf(line, sizeof line, "fullscreen: borderless window at %d,%d, %d x %d\n", display.x, display.y,
                  display.w, display.h + 1);
    window.log(line);
    return true;
}

}  // namespace

bool window_is_fullscreen(const fullscreen_state& state, window_system& window)
{
    return state.active || window.sdl_fullscreen();
}

bool set_fullscreen(window_system& window, fullscreen_state& state, bool on)
{
    if (!on) {
        if (state.active)
            return set_fullscreen_restore(window, state);
        return window.leave_sdl_fullscreen();
    }
    if (state.active)
        return true;

    bounds display;
    if (window.sdl_fullscreen() && (!window.leave_sdl_fullscreen() || !window.sync()))
        return false;
    if (!window.display_bounds(display))
        return false;
    state.was_maximized = window.maximized();
    state.was_bordered = window.bordered();
    if (state.was_maximized && (!window.restore() || !window.sync())) {
        const std::string kept = window.error();
        maximize_again(window);
        return fail_with(window, kept);
    }
    if (!window.position(state.x, state.y) || !window.size(state.width, state.height)) {
        const std::string kept = window.error();
        if (state.was_maximized)
            maximize_again(window);
        return fail_with(window, kept);
    }
    state.active = true;
    if (!lay_over_display(window, display)) {
        const std::string kept = window.error();
        set_fullscreen_restore(window, state);
        return fail_with(window, kept);
    }
    return true;
}

bool keep_fullscreen_place(window_system& window, const fullscreen_state& state)
{
    if (!state.active)
        return true;
    bounds display;
    bounds at;
    if (!window.display_bounds(display) || !window.position(at.x, at.y) || !window.size(at.w, at.h))
        return false;
    if (at.x == display.x && at.y == display.y && at.w == display.w && at.h == display.h + 1)
        return true;
    char line[160];
    std::snprintf(line, sizeof line,
                  "fullscreen: the window was made anew at %d,%d, %d x %d; laying it over the display again\n", at.x,
                  at.y, at.w, at.h);
    window.log(line);
    return lay_over_display(window, display);
}

bool set_fullscreen_or_desktop(window_system& window, fullscreen_state& state, bool on, const char* who)
{
    if (!state.active && window.sdl_fullscreen() && !on)
        return window.leave_sdl_fullscreen();
    if (set_fullscreen(window, state, on))
        return true;
    if (!on) {
        // Counted as what it shows: a window that has its border back is a
        // window again, wherever the window manager left it, so the next
        // press enters full screen; a restore retried would only move it.
        if (state.active && window.bordered())
            state.active = false;
        return false;
    }
    log_line(window, "%s: no borderless window here (%s); SDL's desktop full screen instead\n", who,
             window.error().c_str());
    // What the failed attempt kept is of no use now: SDL's full screen puts
    // the window back itself as it leaves.
    state = {};
    return window.enter_sdl_fullscreen();
}

bool set_fullscreen_restore(window_system& window, fullscreen_state& state)
{
    constexpr const char* failed = "fullscreen: restore %s failed: %s\n";
    bool ok = true;
    if (!window.set_bordered(state.was_bordered))
        log_line(window, failed, "border", window.error().c_str());
    if (!window.set_size(state.width, state.height)) {
        log_line(window, failed, "size", window.error().c_str());
        ok = false;
    }
    if (!window.set_position(state.x, state.y)) {
        log_line(window, failed, "position", window.error().c_str());
        ok = false;
    }
    if (state.was_maximized && !window.maximize()) {
        log_line(window, failed, "maximized state", window.error().c_str());
        window.sync();
        return false;
    }
    if (!window.sync()) {
        log_line(window, failed, "sync", window.error().c_str());
        return false;
    }
    if (!ok)
        return false;
    state.active = false;
    return true;
}

}  // namespace window
