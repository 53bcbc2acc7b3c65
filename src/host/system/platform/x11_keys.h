#pragma once

// The keyboard as the X server delivers it to SDL's windows, for telling
// the keyboard's autorepeat of a key held through a focus change from a new
// press (focus_keys.h). SDL2 keeps the server's key events to itself, so
// they are followed on a connection of this object's own, which selects the
// key events of each of SDL's windows it sees: the server sends them to it
// as to SDL, in the order they happened, with the keyboard's state each
// time the focus comes back to one of those windows. XCB's connection ends
// nothing when the server goes away (Xlib's would end the program).
// Under another video driver it knows nothing.

#include "host/system/platform/focus_keys.h"

#include <cstdint>
#include <memory>

namespace platform {

class x11_keys final : public window_system_keys {
public:
    x11_keys();
    ~x11_keys() override;
    x11_keys(const x11_keys&) = delete;
    x11_keys& operator=(const x11_keys&) = delete;

    void see(const SDL_Event& event) override;
    window_press press_of(const SDL_Event& key_down) override;

private:
    struct stream;
    // Follows the window with this SDL id on a connection to its X server,
    // made anew for another server or after the last one went away. False
    // when it is no window on an X server.
    bool follow(uint32_t window_id);

    std::unique_ptr<stream> m_stream;
    // SDL's key downs name no window while SDL's keyboard focus is unset:
    // after the focus went, until SDL's focus-gained event, which it may
    // hold back a moment after the focus came back.
    uint32_t m_window_id = 0;  // the window last followed
};

}  // namespace platform
