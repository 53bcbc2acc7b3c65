#include "host/single_cabinet/window/sdl_window_system.h"

#include <SDL.h>

#include <cstdio>

namespace window {

sdl_window_system::sdl_window_system(SDL_Window* window) : m_window(window), m_changes(window) {}

bool sdl_window_system::display_bounds(bounds& out)
{
    const int index = SDL_GetWindowDisplayIndex(m_window);
    SDL_Rect r;
    if (index < 0 || SDL_GetDisplayBounds(index, &r) != 0)
        return false;
    out = {r.x, r.y, r.w, r.h};
    return true;
}

bool sdl_window_system::sdl_fullscreen() { return (SDL_GetWindowFlags(m_window) & SDL_WINDOW_FULLSCREEN) != 0; }

bool sdl_window_system::leave_sdl_fullscreen() { return m_changes.leave_fullscreen(); }

bool sdl_window_system::enter_sdl_fullscreen()
{
    return SDL_SetWindowFullscreen(m_window, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
}

bool sdl_window_system::maximized() { return (SDL_GetWindowFlags(m_window) & SDL_WINDOW_MAXIMIZED) != 0; }

bool sdl_window_system::bordered() { return (SDL_GetWindowFlags(m_window) & SDL_WINDOW_BORDERLESS) == 0; }

bool sdl_window_system::set_bordered(bool on)
{
    m_changes.set_bordered(on);
    return true;
}

bool sdl_window_system::set_position(int x, int y)
{
    m_changes.set_position(x, y);
    return true;
}

bool sdl_window_system::set_size(int w, int h)
{
    m_changes.set_size(w, h);
    return true;
}

bool sdl_window_system::maximize()
{
    m_changes.maximize();
    return true;
}

bool sdl_window_system::restore()
{
    m_changes.restore();
    return true;
}

bool sdl_window_system::position(int& x, int& y)
{
    SDL_GetWindowPosition(m_window, &x, &y);
    return true;
}

bool sdl_window_system::size(int& w, int& h)
{
    SDL_GetWindowSize(m_window, &w, &h);
    return w > 0 && h > 0;
}

bool sdl_window_system::sync() { return m_changes.sync(); }

std::string sdl_window_system::error() { return SDL_GetError(); }

void sdl_window_system::set_error(const std::string& text) { SDL_SetError("%s", text.c_str()); }

void sdl_window_system::log(const std::string& line)
{
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

bool set_sdl_window_fullscreen(SDL_Window* window, fullscreen_state& state, bool on, const char* who)
{
    sdl_window_system system(window);
    return set_fullscreen_or_desktop(system, state, on, who);
}

}  // namespace window
