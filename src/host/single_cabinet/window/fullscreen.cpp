#include "host/single_cabinet/window/fullscreen.h"

#include <cstdio>
#include <cstdlib>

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

// Whether the window shows over exactly the display (and without its
// border, where `borderless`).
bool covers(window_system& window, const bounds& display, bool borderless)
{
    bounds at;
    return (!borderless || !window.bordered()) && window.position(at.x, at.y) && window.size(at.w, at.h) &&
           at.x == display.x && at.y == display.y && at.w == display.w && at.h == display.h;
}

std::string manager_name(const std::string& manager)
{
    return manager.empty() ? "no window manager" : manager;
}

enum class laid { over, at_display_size, not_laid };

// One pixel taller than the display: a window that exactly covers it is
// taken for exclusive full screen by some compositors, which then flip
// modes on every focus change. A window manager that makes no window
// taller than the display (metacity) keeps it at the display's own place
// and size, which covers the display as well: `at_display_size`, and
// `display_size_only` asks for that size without waiting for the refusal.
laid lay_over_display(window_system& window, const bounds& display, bool display_size_only)
{
    const int height = display.h + (display_size_only ? 0 : 1);
    if (!window.set_bordered(false) || !window.set_position(display.x, display.y) ||
        !window.set_size(display.w, height))
        return laid::not_laid;
    const bool settled = window.sync();
    if (!settled && !(window.kept_elsewhere() && covers(window, display, true)))
        return laid::not_laid;
    char line[320];
    if (settled)
        std::snprintf(line, sizeof line, "fullscreen: borderless window at %d,%d, %d x %d\n", display.x, display.y,
                      display.w, height);
    else
        std::snprintf(line, sizeof line,
                      "fullscreen: borderless window at %d,%d, %d x %d, the display's own size (%s); asked for "
                      "so from now on\n",
                      display.x, display.y, display.w, display.h, window.error().c_str());
    window.log(line);
    return settled ? laid::over : laid::at_display_size;
}

bool read_place(window_system& window, bounds& at)
{
    return window.position(at.x, at.y) && window.size(at.w, at.h);
}

// A window manager that answers late, once the wait for it is over, lands
// the window at the size asked for and within its frame's edges of the
// place asked for; the user's move or resize goes anywhere.
constexpr int late_landing_reach = 64;

// Whether the window was moved or resized since the last leave left it at
// `state.left_at`, by the user: not where it was left, and neither at its
// place from before full screen (maximized, if it was) nor where a late
// window manager puts a window asked for there.
bool moved_since_left(window_system& window, const fullscreen_state& state)
{
    bounds now;
    if (!state.left_at || !read_place(window, now) || now == *state.left_at)
        return false;
    if (window.maximized())
        return !state.was_maximized;
    return !(now.w == state.width && now.h == state.height && std::abs(now.x - state.x) <= late_landing_reach &&
             std::abs(now.y - state.y) <= late_landing_reach);
}

// A failed leave, or one the window manager ended at a place of its own:
// where the window is now is noted, the place from before full screen
// stays the place to go back to.
void note_left_elsewhere(window_system& window, fullscreen_state& state)
{
    bounds at;
    if (read_place(window, at))
        state.left_at = at;
    else
        state.left_at = bounds{};
}

enum class back { home, kept, failed };

// Waits for a window being given back. A place or size the window manager
// keeps it from (one that would leave it partly off the screen, say) is
// as near as the window goes: logged, and the window counts as back, but
// that place never becomes the one later leaves ask for.
back settled_back(window_system& window, const fullscreen_state& state)
{
    if (window.sync())
        return back::home;
    char line[640];
    if (window.kept_elsewhere()) {
        std::snprintf(line, sizeof line,
                      "fullscreen: %s; the window stays there (later leaves still ask for %d,%d, %d x %d)\n",
                      window.error().c_str(), state.x, state.y, state.width, state.height);
        window.log(line);
        return back::kept;
    }
    log_line(window, "fullscreen: restore %s failed: %s\n", "sync", window.error().c_str());
    return back::failed;
}

// After a leave that did not put the window back: it still counts as full
// screen, and the next leave tries again.
void log_still_full_screen(window_system& window, const fullscreen_state& state)
{
    char line[240];
    std::snprintf(line, sizeof line,
                  "fullscreen: the window still counts as full screen; the next leave asks again for %d,%d, %d x "
                  "%d%s\n",
                  state.x, state.y, state.width, state.height, state.was_maximized ? ", maximized" : "");
    window.log(line);
}

enum class entry { done, not_begun, not_laid_over };

// The borderless window over the display; `not_laid_over` when the window
// system would not let it settle there, after the window was given back
// as it was recorded in `state`.
entry enter_borderless(window_system& window, fullscreen_state& state)
{
    if (state.active)
        return entry::done;

    bounds display;
    if (window.sdl_fullscreen() && (!window.leave_sdl_fullscreen() || !window.sync()))
        return entry::not_begun;
    if (!window.display_bounds(display))
        return entry::not_begun;
    const bool maximized = window.maximized();
    // After a leave that did not put the window back (and no move or
    // resize of the user's since), its place from before is still the one
    // to go back to.
    const bool keep_place = state.left_at.has_value();
    if (!keep_place) {
        state.was_maximized = maximized;
        state.was_bordered = window.bordered();
    }
    if (maximized && (!window.restore() || !window.sync())) {
        const std::string kept = window.error();
        maximize_again(window);
        window.set_error(kept);
        return entry::not_begun;
    }
    if (!keep_place && (!window.position(state.x, state.y) || !window.size(state.width, state.height))) {
        const std::string kept = window.error();
        if (maximized)
            maximize_again(window);
        window.set_error(kept);
        return entry::not_begun;
    }
    state.active = true;
    state.left_at.reset();
    const laid tried = lay_over_display(window, display, state.display_size_only);
    if (tried == laid::not_laid) {
        const std::string kept = window.error();
        // A window that is gone is given back nothing.
        if (!window.gone())
            set_fullscreen_restore(window, state);
        window.set_error(kept);
        return entry::not_laid_over;
    }
    if (tried == laid::at_display_size)
        state.display_size_only = true;
    return entry::done;
}

back leave_stand_in(window_system& window, fullscreen_state& state);

// SDL's desktop full screen in place of the borderless window. What to give
// back on leaving is what a failed borderless attempt recorded (or the
// place a leave did not put the window back at), else what the window is
// now. SDL only asks the window manager for its full screen: where none
// carries that out (there is none), the window stays as it was, and is a
// window again.
bool enter_stand_in(window_system& window, fullscreen_state& state, bool recorded)
{
    if (!recorded && !state.left_at) {
        state.was_maximized = window.maximized();
        state.was_bordered = window.bordered();
        if (!window.position(state.x, state.y) || !window.size(state.width, state.height))
            state.width = state.height = 0;
    }
    bounds display;
    if (!window.display_bounds(display) || !window.enter_sdl_fullscreen())
        return false;
    state.stand_in = true;
    // Settled or not, the window counts as what it shows after the wait.
    window.sync();
    if (covers(window, display, false)) {
        state.left_at.reset();
        return true;
    }
    bounds at;
    window.position(at.x, at.y);
    window.size(at.w, at.h);
    char why[200];
    std::snprintf(why, sizeof why,
                  "SDL's desktop full screen leaves the window at %d,%d, %d x %d on the %d x %d display", at.x, at.y,
                  at.w, at.h, display.w, display.h);
    leave_stand_in(window, state);
    // A failed entry leaves no full screen, given back or not.
    state.giving_back = false;
    window.set_error(why);
    return false;
}

// The window out of SDL's full screen as it was before: SDL puts it back
// where it was when that began, which after a failed borderless attempt is
// wherever the window manager left it, and a window manager may put it back
// elsewhere of its own, or drop its maximized state. The border, place,
// size and maximized state are asked for only where they differ, after the
// window manager has put the window back (a place asked for before it has
// could land after the window was seen where it belongs), so a window still
// maximized stays so over its own earlier place.
back give_back(window_system& window, fullscreen_state& state)
{
    bool ok = true;
    bool asked = false;
    if (window.bordered() != state.was_bordered) {
        ok = window.set_bordered(state.was_bordered) && ok;
        asked = true;
    }
    const bool maximized = window.maximized();
    if (!(state.was_maximized && maximized)) {
        if (maximized)
            ok = window.restore() && ok;
        bounds at;
        const bool in_place = !maximized && window.position(at.x, at.y) && window.size(at.w, at.h) &&
                              at.x == state.x && at.y == state.y && at.w == state.width && at.h == state.height;
        if (state.width > 0 && state.height > 0 && !in_place)
            ok = window.set_size(state.width, state.height) && window.set_position(state.x, state.y) && ok;
        if (state.was_maximized)
            ok = window.maximize() && ok;
        asked = asked || maximized || !in_place || state.was_maximized;
    }
    if (!ok)
        log_line(window, "fullscreen: restore %s failed: %s\n", "after SDL's full screen", window.error().c_str());
    back outcome = asked ? settled_back(window, state) : back::home;
    if (!ok)
        outcome = back::failed;
    if (outcome == back::home)
        state.left_at.reset();
    else
        note_left_elsewhere(window, state);
    return outcome;
}

// Leaving is SDL's to answer; giving the window back after is done as well
// as the window manager allows, and logged where it falls short. A window
// not given back still counts as full screen (`giving_back`): the next
// leave gives it back, SDL's full screen having been left already.
back leave_stand_in(window_system& window, fullscreen_state& state)
{
    const bool ours = state.stand_in || state.giving_back;
    if (!state.giving_back || window.sdl_fullscreen()) {
        if (!window.leave_sdl_fullscreen()) {
            state.stand_in = state.stand_in && window.sdl_fullscreen();
            return back::failed;
        }
        state.stand_in = false;
        if (!ours)
            return back::home;
        // Settled or not, the window is given back from where it shows.
        window.sync();
    }
    const back outcome = give_back(window, state);
    state.giving_back = outcome == back::failed;
    return outcome;
}

// A window whose last leave did not put it back, moved or resized by the
// user since, is where the user wants it: a window (after a failed leave,
// with its border back), and its place from now on.
void take_user_moves(window_system& window, fullscreen_state& state, const char* who)
{
    if (!moved_since_left(window, state))
        return;
    bounds at;
    read_place(window, at);
    char line[240];
    std::snprintf(line, sizeof line,
                  "%s: the window was moved or resized to %d,%d, %d x %d since full screen was left; that is its "
                  "place from now on\n",
                  who, at.x, at.y, at.w, at.h);
    window.log(line);
    if (state.active || state.giving_back) {
        if (state.was_bordered && !window.bordered())
            window.set_bordered(true);
        state.active = state.giving_back = false;
    }
    state.left_at.reset();
}

// What a window manager refused says nothing of the next one, nor of none:
// the borderless window is asked for as at first again.
void forget_other_managers(window_system& window, fullscreen_state& state, const char* who)
{
    std::string manager = window.window_manager();
    if (manager == state.learnt_under)
        return;
    if (state.borderless_refused || state.display_size_only) {
        char line[320];
        std::snprintf(line, sizeof line, "%s: %s now, %s before; the borderless window is asked for again\n", who,
                      manager_name(manager).c_str(), manager_name(state.learnt_under).c_str());
        window.log(line);
    }
    state.borderless_refused = false;
    state.display_size_only = false;
    state.learnt_under = std::move(manager);
}

}  // namespace

bool window_is_fullscreen(const fullscreen_state& state, window_system& window)
{
    return state.active || state.giving_back || window.sdl_fullscreen();
}

bool press_enters(window_system& window, fullscreen_state& state, const char* who)
{
    take_user_moves(window, state, who);
    return !window_is_fullscreen(state, window);
}

bool set_fullscreen(window_system& window, fullscreen_state& state, bool on)
{
    if (!on) {
        if (state.active)
            return set_fullscreen_restore(window, state);
        return window.leave_sdl_fullscreen();
    }
    return enter_borderless(window, state) == entry::done;
}

bool keep_fullscreen_place(window_system& window, const fullscreen_state& state)
{
    if (!state.active)
        return true;
    bounds display;
    bounds at;
    if (!window.display_bounds(display) || !window.position(at.x, at.y) || !window.size(at.w, at.h))
        return false;
    const int height = display.h + (state.display_size_only ? 0 : 1);
    if (at.x == display.x && at.y == display.y && at.w == display.w && at.h == height)
        return true;
    char line[160];
    std::snprintf(line, sizeof line,
                  "fullscreen: the window was made anew at %d,%d, %d x %d; laying it over the display again\n", at.x,
                  at.y, at.w, at.h);
    window.log(line);
    return lay_over_display(window, display, state.display_size_only) != laid::not_laid;
}

bool set_fullscreen_or_desktop(window_system& window, fullscreen_state& state, bool on, const char* who)
{
    take_user_moves(window, state, who);
    if (!on) {
        bool left = false;
        if (state.stand_in || state.giving_back || (!state.active && window.sdl_fullscreen()))
            left = leave_stand_in(window, state) != back::failed;
        else
            left = set_fullscreen(window, state, false);
        if (!left && (state.active || state.giving_back))
            log_still_full_screen(window, state);
        return left;
    }
    if (state.active || state.giving_back || (state.stand_in && window.sdl_fullscreen()))
        return true;
    forget_other_managers(window, state, who);
    bool recorded = false;
    if (!state.borderless_refused) {
        const entry tried = enter_borderless(window, state);
        if (tried == entry::done)
            return true;
        recorded = tried == entry::not_laid_over;
        state.active = false;
        // Nor does it say anything of the window manager, nor stand SDL's
        // full screen in.
        if (window.gone())
            return false;
        state.borderless_refused = true;
        log_line(window, "%s: no borderless window here (%s); SDL's desktop full screen instead\n", who,
                 window.error().c_str());
    }
    return enter_stand_in(window, state, recorded);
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
        note_left_elsewhere(window, state);
        return false;
    }
    const back outcome = settled_back(window, state);
    if (outcome == back::failed || !ok) {
        note_left_elsewhere(window, state);
        return false;
    }
    if (outcome == back::kept)
        note_left_elsewhere(window, state);
    else
        state.left_at.reset();
    state.active = false;
    return true;
}

}  // namespace window
