#pragma once

// The X server's events as SDL2 reads them. SDL keeps them to itself, but
// with SDL_SYSWMEVENT on it hands each to the program's event filter as it
// reads it, in the order the server sent them on SDL's connection, and
// right before the events of its own that it makes of it (a key's press
// comes just before SDL's key down for it). SDL has one event filter: the
// one set here passes every event SDL queues to the watchers, and keeps the
// X server's own out of the queue, so the menus see nothing new. Used
// inside this room only.

#include <cstdint>

union SDL_Event;

namespace platform {

class queued_events_watcher {
public:
    virtual ~queued_events_watcher() = default;
    // Each event as it goes into SDL's queue, the X server's own (SDL_SYSWMEVENT,
    // which goes no further) among them, on the thread that queues it.
    virtual void queued(const SDL_Event& event) = 0;
};

// Registers `watcher` (again is harmless) and sets the filter once SDL's
// events run, also after SDL's video ended and started again: repeat it
// while SDL's windows come and go. Returns which run of SDL's events the
// filter serves, a number that changes each time SDL's events start again
// (0 while they do not run). Nothing under another video driver.
uint64_t watch_queued_events(queued_events_watcher& watcher);
void stop_watching_queued_events(queued_events_watcher& watcher);

}  // namespace platform
