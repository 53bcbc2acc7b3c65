/*
 * Lets the full-screen steps work on a platform window. Questions about the window go straight to
 * the port, while changes go through the change tracker, which also answers whether they settled.
 * The two functions at the end wrap an SDL window for the length of one call.
 */
#include "host/single_cabinet/window/sdl_window_system.h"

#include <cstdio>

namespace window {

port_window_system::port_window_system(platform::window_port& port, platform::clock& time)
    : m_port(port), m_changes(port, time)
{
}

bool port_window_system::display_bounds(bounds& out) { return m_port.display_bounds(out.x, out.y, out.w, out.h); }

bool port_window_system::sdl_fullscreen() { return m_port.desktop_fullscreen(); }

bool port_window_system::leave_sdl_fullscreen() { return m_changes.leave_fullscreen(); }

bool port_window_system::enter_sdl_fullscreen() { return m_changes.enter_fullscreen(); }

bool port_window_system::maximized() { return m_port.maximized(); }

bool port_window_system::bordered() { return m_port.bordered(); }

bool port_window_system::set_bordered(bool on)
{
    m_changes.set_bordered(on);
    return true;
}

bool port_window_system::set_position(int x, int y)
{
    m_changes.set_position(x, y);
    return true;
}

bool port_window_system::set_size(int w, int h)
{
    m_changes.set_size(w, h);
    return true;
}

bool port_window_system::maximize()
{
    m_changes.maximize();
    return true;
}

bool port_window_system::restore()
{
    m_changes.restore();
    return true;
}

bool port_window_system::position(int& x, int& y)
{
    m_port.position(x, y);
    // Unlike a size, no coordinate can be ruled out: a window on a display left of or above the
    // main one has negative ones.
    return true;
}

bool port_window_system::size(int& w, int& h)
{
    m_port.size(w, h);
    // An empty size counts as a failed reading, so a caller can't take it for a real one.
    return w > 0 && h > 0;
}

bool port_window_system::sync() { return m_changes.sync(); }

bool port_window_system::kept_elsewhere() { return m_changes.kept_elsewhere(); }

std::string port_window_system::error() { return m_port.error(); }

void port_window_system::set_error(const std::string& text) { m_port.set_error(text); }

std::string port_window_system::window_manager() { return m_port.window_manager(); }

bool port_window_system::gone() { return m_port.gone(); }

void port_window_system::log(const std::string& line)
{
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

bool set_sdl_window_fullscreen(SDL_Window* window, fullscreen_state& state, bool on, const char* who)
{
    // This object ends with the call, so whatever must last from entering to leaving is kept in
    // `state`; pass the same one both times.
    sdl_window_system system(window);
    return set_fullscreen_or_desktop(system, state, on, who);
}

void keep_sdl_window_fullscreen_place(SDL_Window* window, const fullscreen_state& state, const char* who)
{
    sdl_window_system system(window);
    // A window in no borderless full screen counts as success, so nothing is logged for it. A
    // failure is only logged and the caller isn't told.
    if (!keep_fullscreen_place(system, state))
        std::fprintf(stderr, "%s: the borderless window is not over its display: %s\n", who, system.error().c_str());
}

}  // namespace window
