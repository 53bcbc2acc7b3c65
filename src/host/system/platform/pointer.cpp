#include "host/system/platform/pointer.h"

#include "host/system/platform/x11_window.h"

#include <cstring>

namespace platform {

namespace {

#if defined(SDL_VIDEO_DRIVER_X11)
// The X server's own answer. SDL2's global mouse state under X11 is a copy
// it renews only on the input extension's raw motion, which a pointer
// placed by other means (a warp, a test tool) never sends.
std::optional<screen_point> x11_pointer_place()
{
    SDL_Window* window = SDL_GetKeyboardFocus();
    if (!window)
        window = SDL_GetMouseFocus();
    for (Uint32 id = 1; !window && id <= 16; ++id)
        window = SDL_GetWindowFromID(id);
    const std::optional<x11_window> x11 = x11_window_of(window);
    if (!x11)
        return std::nullopt;
    Display* display = x11->display;
    Window root = 0;
    Window child = 0;
    screen_point at;
    int in_x = 0;
    int in_y = 0;
    unsigned int buttons = 0;
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &at.x, &at.y, &in_x, &in_y, &buttons))
        return std::nullopt;
    return at;
}
#endif

class sdl_pointer final : public screen_pointer {
public:
    std::optional<screen_point> place() const override
    {
        const char* driver = SDL_GetCurrentVideoDriver();  // null before SDL's video starts
        if (!driver)
            return std::nullopt;
#if defined(SDL_VIDEO_DRIVER_X11)
        if (std::strcmp(driver, "x11") == 0)
            return x11_pointer_place();
#endif
        // Windows and macOS answer from the system itself.
        if (std::strcmp(driver, "windows") != 0 && std::strcmp(driver, "cocoa") != 0)
            return std::nullopt;
        screen_point at;
        SDL_GetGlobalMouseState(&at.x, &at.y);
        return at;
    }
};

}  // namespace

screen_pointer& sdl_screen_pointer()
{
    static sdl_pointer instance;
    return instance;
}

}  // namespace platform
