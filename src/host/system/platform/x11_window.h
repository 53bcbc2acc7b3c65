#pragma once

// The X server's handles of an SDL window, for asking the server itself
// where SDL2 answers from copies of its own. Used inside this room only.

#include <SDL.h>
#include <SDL_syswm.h>

#include <optional>

namespace platform {

#if defined(SDL_VIDEO_DRIVER_X11)
struct x11_window {
    Display* display = nullptr;
    Window window = 0;
};

// None for no window or one of another video driver.
inline std::optional<x11_window> x11_window_of(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return std::nullopt;
    return x11_window{info.info.x11.display, info.info.x11.window};
}
#endif

}  // namespace platform
