#pragma once

#include <optional>

namespace platform {

// A place on the whole screen, in the desktop's coordinates.
struct screen_point {
    int x = 0;
    int y = 0;
    bool operator==(const screen_point&) const = default;
};

// Where the pointer is on the screen. A window that moves or grows under a
// still pointer reports a new place of the pointer in the window (X11 sends
// an EnterNotify, which SDL passes on as mouse motion); the place on the
// screen stays, and tells the two apart.
class screen_pointer {
public:
    virtual ~screen_pointer() = default;
    // None where the window system does not tell.
    virtual std::optional<screen_point> place() const = 0;
};

// The window system's answer, on X11 (the server is asked), Windows and
// macOS. Wayland keeps the pointer's place on the screen from programs and
// SDL's dummy driver has no screen: there this answers none.
screen_pointer& sdl_screen_pointer();

}  // namespace platform
