#pragma once

#include <string>

struct SDL_Window;

namespace platform {

// A window as the window system holds it: requests, which the window
// system carries out in its own time (a window manager may take a few
// frames, place it otherwise, or refuse), and readings of what it shows
// now. `window_changes` waits on it; tests hand in a window system of
// their own.
class window_port {
public:
    virtual ~window_port() = default;

    virtual void set_bordered(bool on) = 0;
    // Places the window's inside (the picture, not a frame around it).
    virtual void set_position(int x, int y) = 0;
    virtual void set_size(int w, int h) = 0;
    virtual void maximize() = 0;
    virtual void restore() = 0;
    // SDL's own desktop full screen on or off; false, with the reason in
    // `error`, when SDL refuses.
    virtual bool set_desktop_fullscreen(bool on) = 0;

    // Takes in what the window system has reported since the last call.
    virtual void pump() = 0;

    virtual bool desktop_fullscreen() = 0;
    // The window manager holds the window in its own full screen, asked
    // for or not: some put a window without a border that covers the
    // display there, and keep it there as its border comes back.
    virtual bool held_fullscreen() { return desktop_fullscreen(); }
    // Asks the window manager to let go of that full screen.
    virtual void release_held_fullscreen() {}
    virtual bool maximized() = 0;
    virtual bool bordered() = 0;
    // Where the window's inside is on the screen, and its size.
    virtual void position(int& x, int& y) = 0;
    virtual void size(int& w, int& h) = 0;
    // The frame's left and top edges that a place asked for is turned
    // into the frame's place by (SDL on X11: the sizes the window manager
    // last reported, which lag a border change); none for a window system
    // that places the window's inside.
    virtual void frame_edges(int& left, int& top) { left = top = 0; }
    // The display that holds the window; false when it can't be read.
    virtual bool display_bounds(int& x, int& y, int& w, int& h) = 0;
    // The window manager running now, told apart from another one (the
    // same program started again may look the same); empty when none
    // runs. What one window manager refused says nothing of the next.
    virtual std::string window_manager() { return {}; }
    // Another client destroyed the window: nothing asked of it will show.
    virtual bool gone() { return false; }

    virtual std::string error() = 0;
    virtual void set_error(const std::string& text) = 0;
};

// An SDL window. SDL2 answers a window's place, size and maximized state
// from what it last asked for or was told, which can be wrong for a while
// or for good: a window is maximized or not from the moment SDL asks the
// window manager, a move that does not show within 100 ms leaves SDL
// believing the window went where it asked, and a window SDL makes anew
// (an OpenGL renderer does) starts at its first place. Under X11 these
// readings come from the X server and the window manager's state instead.
// On other video drivers a window in SDL's desktop full screen counts as
// over its display, where SDL puts it (its dummy driver goes on reporting
// the window's own size).
class sdl_window_port final : public window_port {
public:
    explicit sdl_window_port(SDL_Window* window) : m_window(window) {}

    void set_bordered(bool on) override;
    void set_position(int x, int y) override;
    void set_size(int w, int h) override;
    void maximize() override;
    void restore() override;
    bool set_desktop_fullscreen(bool on) override;
    void pump() override;
    bool desktop_fullscreen() override;
    bool held_fullscreen() override;
    void release_held_fullscreen() override;
    bool maximized() override;
    bool bordered() override;
    void position(int& x, int& y) override;
    void size(int& w, int& h) override;
    void frame_edges(int& left, int& top) override;
    bool display_bounds(int& x, int& y, int& w, int& h) override;
    std::string window_manager() override;
    bool gone() override;
    std::string error() override;
    void set_error(const std::string& text) override;

private:
    SDL_Window* m_window;
};

}  // namespace platform
