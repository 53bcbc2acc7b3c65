#include "host/system/platform/window_port.h"

#include "host/system/platform/window_gone.h"
#include "host/system/platform/x11_window.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <vector>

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

#if defined(SDL_VIDEO_DRIVER_X11)
// The states the window manager holds the window in (_NET_WM_STATE); none
// when it can't be read.
std::optional<std::vector<Atom>> x11_states(const x11_window& x11)
{
    const Atom property = XInternAtom(x11.display, "_NET_WM_STATE", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x11.display, x11.window, property, 0, 1024, False, XA_ATOM, &type, &format, &count,
                           &left, &data) != Success)
        return std::nullopt;
    std::vector<Atom> states;
    if (data && type == XA_ATOM && format == 32) {
        const Atom* atoms = reinterpret_cast<const Atom*>(data);
        states.assign(atoms, atoms + count);
    }
    if (data)
        XFree(data);
    return states;
}
#endif

#if defined(SDL_VIDEO_DRIVER_X11)
// The window a window property names; none when it names none.
std::optional<Window> x11_window_named(Display* display, Window on, Atom property)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, on, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &left, &data) !=
        Success)
        return std::nullopt;
    std::optional<Window> named;
    if (data && type == XA_WINDOW && format == 32 && count == 1)
        named = *reinterpret_cast<const Window*>(data);
    if (data)
        XFree(data);
    return named;
}

// A text property in UTF-8; empty when there is none.
std::string x11_text(Display* display, Window on, const char* name)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    const Atom property = XInternAtom(display, name, False);
    std::string text;
    if (XGetWindowProperty(display, on, property, 0, 256, False, AnyPropertyType, &type, &format, &count, &left,
                           &data) == Success &&
        data && format == 8)
        text.assign(reinterpret_cast<const char*>(data), count);
    if (data)
        XFree(data);
    return text;
}
#endif

// Whether the window manager holds the window in every one of the states
// `names`; nothing on another video driver. SDL2 counts a window as
// maximized or not from the moment it asks the window manager.
std::optional<bool> x11_holds(SDL_Window* window, std::initializer_list<const char*> names)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    const std::optional<x11_window> x11 = x11_window_of(window);
    if (!x11)
        return std::nullopt;
    const std::optional<std::vector<Atom>> states = x11_states(*x11);
    if (!states)
        return std::nullopt;
    return std::all_of(names.begin(), names.end(), [&](const char* name) {
        const Atom wanted = XInternAtom(x11->display, name, False);
        return std::find(states->begin(), states->end(), wanted) != states->end();
    });
#else
    (void)window;
    (void)names;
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

bool sdl_window_port::held_fullscreen()
{
    if (const std::optional<bool> held = x11_holds(m_window, {"_NET_WM_STATE_FULLSCREEN"}))
        return *held;
    return desktop_fullscreen();
}

void sdl_window_port::release_held_fullscreen()
{
#if defined(SDL_VIDEO_DRIVER_X11)
    // The window manager's own state is changed by asking it, through the
    // root window (EWMH): remove _NET_WM_STATE_FULLSCREEN, from a program.
    const std::optional<x11_window> x11 = x11_window_of(m_window);
    if (!x11)
        return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = x11->window;
    event.xclient.message_type = XInternAtom(x11->display, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 0;  // remove
    event.xclient.data.l[1] = long(XInternAtom(x11->display, "_NET_WM_STATE_FULLSCREEN", False));
    event.xclient.data.l[3] = 1;  // a normal program
    XSendEvent(x11->display, DefaultRootWindow(x11->display), False,
               SubstructureNotifyMask | SubstructureRedirectMask, &event);
    XFlush(x11->display);
#endif
}

bool sdl_window_port::maximized()
{
    if (const std::optional<bool> held =
            x11_holds(m_window, {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}))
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
    int x = 0, y = 0;
    if ((SDL_GetWindowFlags(m_window) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP)
        display_bounds(x, y, w, h);
}

void sdl_window_port::frame_edges(int& left, int& top)
{
    if (SDL_GetWindowBordersSize(m_window, &top, &left, nullptr, nullptr) != 0)
        left = top = 0;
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

std::string sdl_window_port::window_manager()
{
#if defined(SDL_VIDEO_DRIVER_X11)
    // A window manager names a window of its own on the root window
    // (_NET_SUPPORTING_WM_CHECK), which names itself too and goes when the
    // window manager does. One ended without tidying up leaves the root's
    // property naming a window that is gone (asking that window's
    // properties would be an X error): only a child of the root window
    // that names itself counts. A window manager started anew makes a
    // window of its own.
    const std::optional<x11_window> x11 = x11_window_of(m_window);
    if (!x11)
        return {};
    Display* display = x11->display;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, x11->window, &attributes))
        return {};
    const Window root = attributes.root;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const std::optional<Window> named = x11_window_named(display, root, check);
    if (!named)
        return {};
    Window root_back = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, root, &root_back, &parent, &children, &count))
        return {};
    const bool there = std::find(children, children + count, *named) != children + count;
    if (children)
        XFree(children);
    if (!there || x11_window_named(display, *named, check) != named)
        return {};
    std::string name = x11_text(display, *named, "_NET_WM_NAME");
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", static_cast<unsigned long>(*named));
    return (name.empty() ? std::string("a window manager") : name) + " (" + id + ")";
#else
    return {};
#endif
}

bool sdl_window_port::gone() { return window_gone(m_window); }

std::string sdl_window_port::error() { return SDL_GetError(); }

void sdl_window_port::set_error(const std::string& text) { SDL_SetError("%s", text.c_str()); }

}  // namespace platform
