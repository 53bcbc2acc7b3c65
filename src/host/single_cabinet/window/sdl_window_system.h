#pragma once

// The full-screen steps' window system on an SDL2 window. SDL2's setters
// can't fail on their own; whether the window manager took them shows in
// `sync`, which waits through the platform's window changes.

#include "host/system/platform/window_changes.h"
#include "host/single_cabinet/window/fullscreen.h"

namespace window {

class sdl_window_system final : public window_system {
public:
    explicit sdl_window_system(SDL_Window* window);

    bool display_bounds(bounds& out) override;
    bool sdl_fullscreen() override;
    bool leave_sdl_fullscreen() override;
    bool enter_sdl_fullscreen() override;
    bool maximized() override;
    bool bordered() override;
    bool set_bordered(bool on) override;
    bool set_position(int x, int y) override;
    bool set_size(int w, int h) override;
    bool maximize() override;
    bool restore() override;
    bool position(int& x, int& y) override;
    bool size(int& w, int& h) override;
    bool sync() override;
    std::string error() override;
    void set_error(const std::string& text) override;
    void log(const std::string& line) override;

private:
    SDL_Window* m_window;
    platform::window_changes m_changes;
};

// `set_fullscreen_or_desktop` on an SDL window.
bool set_sdl_window_fullscreen(SDL_Window* window, fullscreen_state& state, bool on, const char* who);

}  // namespace window
