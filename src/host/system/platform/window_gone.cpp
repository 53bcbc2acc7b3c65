#include "host/system/platform/window_gone.h"

#include "host/system/platform/desktop.h"
#include "host/system/platform/x11_events.h"
#include "host/system/platform/x11_window.h"

#include <SDL.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace platform {

namespace {

// SDL's ids of the windows watched and of those whose X window went; an id
// outlives its window harmlessly (SDL never hands it out again while its
// video runs).
std::mutex watched_windows_mutex;
std::vector<uint32_t> watched_windows;
std::vector<uint32_t> gone_windows;

bool holds_id(const std::vector<uint32_t>& ids, uint32_t id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

#if defined(SDL_VIDEO_DRIVER_X11)
// The X server's events as SDL reads them (x11_events.h): a watched
// window's destruction becomes a quit.
class windows_going final : public queued_events_watcher {
public:
    void queued(const SDL_Event& event) override
    {
        if (event.type != SDL_SYSWMEVENT)
            return;
        const SDL_SysWMmsg* message = event.syswm.msg;
        if (!message || message->subsystem != SDL_SYSWM_X11 || message->msg.x11.event.type != DestroyNotify)
            return;
        const Window destroyed = message->msg.x11.event.xdestroywindow.window;
        bool ours = false;
        {
            const std::lock_guard lock(watched_windows_mutex);
            // A window SDL destroyed itself (also one it made anew for a
            // renderer) is no longer the X window of any watched window.
            for (uint32_t id : watched_windows) {
                const std::optional<x11_window> x = x11_window_of(SDL_GetWindowFromID(id));
                if (x && x->window == destroyed && !holds_id(gone_windows, id)) {
                    gone_windows.push_back(id);
                    ours = true;
                }
            }
        }
        if (ours)
            request_quit();  // passes the filter too, as a quit
    }
};

windows_going watcher;
// The run of SDL's events the windows watched belong to.
uint64_t watched_run = 0;

// Xlib's queue holds the window's DestroyNotify: the X server's events read
// in so far, SDL's pump not having taken it yet. Nothing is taken out.
struct destruction_looked_for {
    Window window;
    bool seen = false;
};

Bool notes_destruction(Display*, XEvent* event, XPointer looked_for)
{
    auto* wanted = reinterpret_cast<destruction_looked_for*>(looked_for);
    if (event->type == DestroyNotify && event->xdestroywindow.window == wanted->window)
        wanted->seen = true;
    return False;
}

bool destruction_queued(const x11_window& x)
{
    destruction_looked_for wanted{x.window};
    // Looks through the queue, reads what the server sent since without
    // waiting for more, and looks again; the answer is always "none taken".
    XEvent unused;
    XCheckIfEvent(x.display, &unused, notes_destruction, reinterpret_cast<XPointer>(&wanted));
    return wanted.seen;
}
#endif

}  // namespace

void end_the_run_when_window_goes(SDL_Window* window)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    if (!x11_window_of(window))
        return;
    const uint64_t run = watch_queued_events(watcher);
    const uint32_t id = SDL_GetWindowID(window);
    const std::lock_guard lock(watched_windows_mutex);
    if (run != watched_run) {
        // What was watched belonged to an earlier start of SDL's video,
        // whose windows' ids the new one hands out again.
        watched_windows.clear();
        gone_windows.clear();
        watched_run = run;
    }
    if (!holds_id(watched_windows, id))
        watched_windows.push_back(id);
#else
    (void)window;
#endif
}

bool window_gone(SDL_Window* window)
{
    if (!window)
        return false;
    const uint32_t id = SDL_GetWindowID(window);
    {
        const std::lock_guard lock(watched_windows_mutex);
        if (holds_id(gone_windows, id))
            return true;
        if (!holds_id(watched_windows, id))
            return false;
    }
#if defined(SDL_VIDEO_DRIVER_X11)
    const std::optional<x11_window> x = x11_window_of(window);
    if (!x || !destruction_queued(*x))
        return false;
    {
        const std::lock_guard lock(watched_windows_mutex);
        if (holds_id(gone_windows, id))
            return true;
        gone_windows.push_back(id);
    }
    // The event itself comes to the filter later, for a window gone already.
    request_quit();
    return true;
#else
    return false;
#endif
}

void destroy_window(SDL_Window* window)
{
    if (!window)
        return;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (window_gone(window))
        if (const std::optional<x11_window> x = x11_window_of(window)) {
            // The event SDL waits for, where it looks first: Xlib's queue.
            // Should SDL not wait (it knows the window unmapped, or reads
            // it so), the event stays there for a window SDL no longer has,
            // and SDL passes over it.
            XEvent unmapped{};
            unmapped.xunmap.type = UnmapNotify;
            unmapped.xunmap.display = x->display;
            unmapped.xunmap.event = x->window;
            unmapped.xunmap.window = x->window;
            XPutBackEvent(x->display, &unmapped);
        }
#endif
    SDL_DestroyWindow(window);
}

}  // namespace platform
