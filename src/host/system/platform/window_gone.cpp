#include "host/system/platform/window_gone.h"

#include "host/system/platform/desktop.h"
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
// Sees every event as SDL queues it. The X server's own events come as
// SDL_SYSWMEVENT (turned on for this alone) and never reach the queue; a
// watched window's destruction becomes a quit.
int see_windows_go(void*, SDL_Event* event)
{
    if (event->type != SDL_SYSWMEVENT)
        return 1;
    const SDL_SysWMmsg* message = event->syswm.msg;
    if (!message || message->subsystem != SDL_SYSWM_X11 || message->msg.x11.event.type != DestroyNotify)
        return 0;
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
        request_quit();  // passes this filter again, as a quit
    return 0;
}

void start_watching()
{
    SDL_EventFilter filter = nullptr;
    void* data = nullptr;
    if (SDL_GetEventFilter(&filter, &data) && filter == see_windows_go)
        return;
    {
        // What was watched belonged to an earlier start of SDL's video.
        const std::lock_guard lock(watched_windows_mutex);
        watched_windows.clear();
        gone_windows.clear();
    }
    // Setting a filter drops the events queued: they are taken out first
    // and put back after, in their order.
    std::vector<SDL_Event> queued(
        size_t(std::max(0, SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT))));
    const int taken = queued.empty() ? 0
                                     : SDL_PeepEvents(queued.data(), int(queued.size()), SDL_GETEVENT,
                                                      SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_SetEventFilter(see_windows_go, nullptr);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    if (taken > 0)
        SDL_PeepEvents(queued.data(), taken, SDL_ADDEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
}
#endif

}  // namespace

void end_the_run_when_window_goes(SDL_Window* window)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    if (!x11_window_of(window))
        return;
    start_watching();
    const uint32_t id = SDL_GetWindowID(window);
    const std::lock_guard lock(watched_windows_mutex);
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
    const std::lock_guard lock(watched_windows_mutex);
    return holds_id(gone_windows, SDL_GetWindowID(window));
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
