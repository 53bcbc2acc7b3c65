#include "host/system/platform/x11_events.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace platform {

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

// Recursive: a watcher may queue an event itself (a quit), which passes the
// filter again on the same thread.
std::recursive_mutex watchers_mutex;
std::vector<queued_events_watcher*> watchers;
std::atomic<uint64_t> filter_run{0};

int see_queued(void*, SDL_Event* event)
{
    {
        const std::lock_guard lock(watchers_mutex);
        for (queued_events_watcher* watcher : watchers)
            watcher->queued(*event);
    }
    return event->type == SDL_SYSWMEVENT ? 0 : 1;
}

uint64_t set_filter()
{
    if (!SDL_WasInit(SDL_INIT_EVENTS))
        return 0;
    // SDL's end of its events forgets the filter and the SYSWM events' state.
    SDL_EventFilter filter = nullptr;
    void* data = nullptr;
    if (SDL_GetEventFilter(&filter, &data) && filter == see_queued &&
        SDL_EventState(SDL_SYSWMEVENT, SDL_QUERY) == SDL_ENABLE)
        return filter_run;
    // Setting a filter drops the events queued: they are taken out first
    // and put back after, in their order.
    std::vector<SDL_Event> queued(
        size_t(std::max(0, SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT))));
    const int taken = queued.empty() ? 0
                                     : SDL_PeepEvents(queued.data(), int(queued.size()), SDL_GETEVENT,
                                                      SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_SetEventFilter(see_queued, nullptr);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    if (taken > 0)
        SDL_PeepEvents(queued.data(), taken, SDL_ADDEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    return ++filter_run;
}

}  // namespace

uint64_t watch_queued_events(queued_events_watcher& watcher)
{
    {
        const std::lock_guard lock(watchers_mutex);
        if (std::find(watchers.begin(), watchers.end(), &watcher) == watchers.end())
            watchers.push_back(&watcher);
    }
    // Outside the lock: the filter takes it under SDL's own.
    return set_filter();
}

void stop_watching_queued_events(queued_events_watcher& watcher)
{
    const std::lock_guard lock(watchers_mutex);
    watchers.erase(std::remove(watchers.begin(), watchers.end(), &watcher), watchers.end());
}
#else
uint64_t watch_queued_events(queued_events_watcher&) { return 0; }
void stop_watching_queued_events(queued_events_watcher&) {}
#endif

}  // namespace platform
