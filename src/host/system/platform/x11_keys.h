#pragma once

// The keyboard as the X server delivers it to SDL's windows, for telling
// the keyboard's autorepeat of a key held through a focus change from a new
// press (focus_keys.h). The server's key events are followed as SDL reads
// them (x11_events.h), each key press in step with the key down SDL makes
// of it: however far behind the program is in taking SDL's events, each of
// SDL's key downs is judged by its own press, never by a later one the
// server has sent since. SDL asks the server for the keyboard's autorepeat
// without releases, so a press of a key down with no release between is
// its autorepeat; the keyboard's state comes after each focus-in to one of
// SDL's windows. Under another video driver it knows nothing.

#include "host/system/platform/focus_keys.h"
#include "host/system/platform/x11_events.h"

#include <memory>

namespace platform {

class x11_keys final : public window_system_keys, private queued_events_watcher {
public:
    x11_keys();
    ~x11_keys() override;
    x11_keys(const x11_keys&) = delete;
    x11_keys& operator=(const x11_keys&) = delete;

    void see(const SDL_Event& event) override;
    window_press press_of(const SDL_Event& key_down) override;

private:
    struct state;
    void queued(const SDL_Event& event) override;

    std::unique_ptr<state> m_state;
};

}  // namespace platform
