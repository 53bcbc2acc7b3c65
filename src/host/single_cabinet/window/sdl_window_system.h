#pragma once

// The full-screen steps' window system on a platform window: the setters
// only ask; whether the window system took the request shows in `sync`,
// which waits through the platform's window changes.

#include "host/system/platform/window_changes.h"
#include "host/system/platform/window_port.h"
#include "host/single_cabinet/window/fullscreen.h"

namespace window {

class port_window_system : public window_system {
public:
    // `port` must outlive this object.
    explicit port_window_system(platform::window_port& port, platform::clock& time = platform::program_clock());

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
    bool kept_elsewhere() override;
    std::string error() override;
    void set_error(const std::string& text) override;
    void log(const std::string& line) override;
    std::string window_manager() override;
    bool gone() override;

private:
    platform::window_port& m_port;
    platform::window_changes m_changes;
};

namespace detail {
// Made before the window system that uses it.
struct sdl_port_holder {
    explicit sdl_port_holder(SDL_Window* window) : sdl_port(window) {}
    platform::sdl_window_port sdl_port;
};
}  // namespace detail

// On an SDL window.
class sdl_window_system final : private detail::sdl_port_holder, public port_window_system {
public:
    explicit sdl_window_system(SDL_Window* window) : sdl_port_holder(window), port_window_system(sdl_port) {}
};

// `set_fullscreen_or_desktop` on an SDL window.
bool set_sdl_window_fullscreen(SDL_Window* window, fullscreen_state& state, bool on, const char* who);
// `keep_fullscreen_place` on an SDL window, once its renderer is made; a
// failure is logged with `who`.
void keep_sdl_window_fullscreen_place(SDL_Window* window, const fullscreen_state& state, const char* who);

}  // namespace window
