#include "host/system/platform/window_port.h"

#include "host/system/platform/x11_window.h"

#include <optional>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#endif

namespace platform {

namespace {

struct x11_geometry {
    int x = 0, y = 0, w = 0, h = 0;
};

// The window's inside as the X server has it; false on another video
// driver.
bool x11_geometry_of(SDL_Window* window, x11_geometry& out)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    const std::optional<x11_window> x11 = x11_window_of(window);
    if (!x11)
        return false;
    Display* display = x11->display;
    const Window own = x11->window;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, own, &attributes))
        return false;
    Window child = 0;
    if (!XTranslateCoordinates(display, own, attributes.root, 0, 0, &out.x, &out.y, &child))
        return false;
    out.w = attributes.width;
    out.h = attributes.height;
    return true;
#else
    (void)window;
    (void)out;
    return false;
#endif
}

// Whether the window manager holds the window maximized both ways
// (_NET_WM_STATE); nothing on another video driver. SDL2 counts a window
// as maximized or not from the moment it asks the window manager.
std::optional<bool> x11_maximized(SDL_Window* window)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    const std::optional<x11_window> x11 = x11_window_of(window);
    if (!x11)
        return std::nullopt;
    Display* display = x11->display;
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom vertical = XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False);
    const Atom horizontal = XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, x11->window, state, 0, 1024, False, XA_ATOM, &type, &format, &count,
                           &left, &data) != Success)
        return std::nullopt;
    bool is_vertical = false;
    bool is_horizontal = false;
    if (data && type == XA_ATOM && format == 32) {
        const Atom* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i) {
            is_vertical = is_vertical || atoms[i] == vertical;
            is_horizontal = is_horizontal || atoms[i] == horizontal;
        }
    }
    if (data)
        XFree(data);
    return is_vertical && is_horizontal;
#else
    (void)window;
    return std::nullopt;
#endif
}

}  // namespace

void sdl_window_port::set_bordered(bool on) { SDL_SetWindowBordered(m_window, on ? SDL_TRUE : SDL_FALSE); }

void sdl_window_port::set_position(int x, int y) { SDL_SetWindowPosition(m_window, x, y); }

void sdl_window_port::set_size(int w, int h) { SDL_SetWindowSize(m_window, w, h); }

void sdl_window_port::maximize() { SDL_MaximizeWindow(m_window); }

void sdl_window_port::restore() { SDL_RestoreWindow(m_window); }

bool sdl_window_port::set_desktop_fullscreen(bool on)
{
    return SDL_SetWindowFullscreen(m_window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0;
}

void sdl_window_port::pump() { SDL_PumpEvents(); }

bool sdl_window_port::desktop_fullscreen() { return (SDL_GetWindowFlags(m_window) & SDL_WINDOW_FULLSCREEN) != 0; }

bool sdl_window_port::maximized()
{
    if (const std::optional<bool> held = x11_maximized(m_window))
        return *held;
    return (SDL_GetWindowFlags(m_window) & SDL_WINDOW_MAXIMIZED) != 0;
}

bool sdl_window_port::bordered() { return (SDL_GetWindowFlags(m_window) & SDL_WINDOW_BORDERLESS) == 0; }

void sdl_window_port::position(int& x, int& y)
{
    if (x11_geometry g; x11_geometry_of(m_window, g)) {
        x = g.x;
        y = g.y;
        return;
    }
    SDL_GetWindowPosition(m_window, &x, &y);
}

void sdl_window_port::size(int& w, int& h)
{
    if (x11_geometry g; x11_geometry_of(m_window, g)) {
        w = g.w;
        h = g.h;
        return;
    }
    SDL_GetWindowSize(m_window, &w, &h);
}

bool sdl_window_port::display_bounds(int& x, int& y, int& w, int& h)
{
    const int index = SDL_GetWindowDisplayIndex(m_window);
    SDL_Rect r;
    if (index < 0 || SDL_GetDisplayBounds(index, &r) != 0)
        return false;
    x = r.x;
    y = r.y;
    w = r.w;
    h = r.h;
    return true;
}

std::string sdl_window_port::error() { return SDL_GetError(); }

void sdl_window_port::set_error(const std::string& text) { SDL_SetError("%s", text.c_str()); }

}  // namespace platform
