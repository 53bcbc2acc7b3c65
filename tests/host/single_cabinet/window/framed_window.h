#pragma once

// A window under a window manager that frames it, as SDL2 on X11 sees one:
// a place asked for is the place of the window's inside, which SDL turns
// into the frame's place by the frame sizes the window manager reported
// last; the window manager puts the frame there and the inside within it.
// After a border change the window manager's new frame sizes reach SDL only
// some pumps later, so a place asked for meanwhile lands off by the
// difference. Maximized, the window fills the display below the frame's
// top edge and goes back to the place it had before; the window manager
// says the window is maximized or not at once, and moves it a few pumps
// later, its place first and its size after.
//
// Switches make it other window managers seen: one that puts the frame
// where the inside was asked for; one that keeps a window inside the screen
// (by its size at the time); one that makes no window larger than the display, and holds a
// window without a border that covers the display in its own full screen
// as the border comes back (place and size asked for are ignored until it is asked to
// let go of that, or until SDL's full screen ends, and it then gives the
// window the whole screen); one that keeps every
// window but a full screen below a panel across the top of the display;
// one that drops a window's maximized state in full screen; one that
// ignores a place asked for that would put the frame where the inside
// already is (openbox). SDL's desktop
// full screen covers the display and goes back to where the window was
// when it began; without a window manager to carry it out, SDL only
// counts the window as in it. `manager` tells the window manager apart
// from others (empty: none runs).

#include "host/system/platform/clock.h"
#include "host/system/platform/window_port.h"

#include <algorithm>
#include <string>
#include <utility>

namespace window_test {

// Time moves only when the code under test sleeps.
class stepped_clock final : public platform::clock {
public:
    uint64_t now_ns() const override { return now; }
    void sleep_ns(uint64_t ns) override { now += ns; }
    uint64_t now = 1'000;
};

class framed_window final : public platform::window_port {
public:
    // The frame's left and top edges while the window has its border.
    static constexpr int frame_left = 1, frame_top = 20;
    static constexpr int display_w = 1280, display_h = 1024;

    int x = 65, y = 208, w = 1152, h = 647;  // the inside, on the screen
    bool border = true, max = false, desktop = false;
    // The frame sizes SDL goes by, and the pumps until it hears new ones.
    int told_left = frame_left, told_top = frame_top;
    int frame_news_after_pumps = 30;
    int pumps_to_news = -1;
    // Whether the window manager lets the window be placed at all.
    bool moves = true;
    int moves_asked = 0;
    // The pumps after saying a window is maximized or no longer is until
    // the window manager moves it.
    int pumps_to_move = 3;
    bool places_by_frame = false;
    bool ignores_frame_at_inside = false;
    bool keeps_inside_screen = false;
    bool no_larger_than_display = false;
    bool holds_covering_window = false;
    bool held = false;  // in the window manager's own full screen
    int panel_h = 0;
    bool drops_maximized_in_fullscreen = false;
    bool carries_out_sdl_fullscreen = true;
    std::string manager = "framed";
    // Pumps during which the window manager keeps moving the window a pixel
    // to the right at each, never letting it rest.
    int drift_pumps = 0;
    void set_bordered(bool on) override
    {
        if (on == border)
            return;
        if (on && holds_covering_window && x == 0 && y == 0 && w == display_w && h == display_h)
            held = true;
        border = on;
        pumps_to_news = frame_news_after_pumps;
    }
    void set_position(int nx, int ny) override
    {
        ++moves_asked;
        if (!moves || max || held || desktop)
            return;
        if (ignores_frame_at_inside && nx - told_left == x && ny - told_top == y)
            return;
        if (places_by_frame) {
            x = nx + left();
            y = ny + top();
        } else {
            x = nx - told_left + left();
            y = ny - told_top + top();
        }
        if (keeps_inside_screen) {
            x = std::clamp(x, 0, std::max(0, display_w - w));
            y = std::clamp(y, 0, std::max(0, display_h - h));
        }
        if (panel_h > 0)
            y = std::max(y, panel_h + top());
    }
    void set_size(int nw, int nh) override
    {
        if (max || held || desktop)
            return;
        w = no_larger_than_display ? std::min(nw, display_w) : nw;
        h = no_larger_than_display ? std::min(nh, display_h) : nh;
        if (panel_h > 0)
            h = std::min(h, display_h - panel_h - top());
    }
    bool held_fullscreen() override { return held || desktop; }
    void release_held_fullscreen() override
    {
        // The window manager gives the window the whole work area.
        if (std::exchange(held, false))
            move_to(work_area());
    }
    void maximize() override
    {
        if (max)
            return;
        kept = {x, y, w, h};
        max = true;
        move_to(work_area());
    }
    void restore() override
    {
        if (!max)
            return;
        max = false;
        move_to(kept);
    }
    bool set_desktop_fullscreen(bool on) override
    {
        if (on == desktop)
            return true;
        desktop = on;
        if (!carries_out_sdl_fullscreen)
            return true;
        if (on) {
            before_desktop = {x, y, w, h};
            x = y = 0, w = display_w, h = display_h;
            if (drops_maximized_in_fullscreen)
                max = false;
        } else {
            // Out of the window manager's full screen, whoever began it.
            held = false;
            x = before_desktop.x, y = before_desktop.y, w = before_desktop.w, h = before_desktop.h;
        }
        return true;
    }
    void pump() override
    {
        if (drift_pumps > 0) {
            --drift_pumps;
            ++x;
        }
        if (pumps_to_news > 0 && --pumps_to_news == 0) {
            told_left = left();
            told_top = top();
        }
        if (pumps_to_place > 0 && --pumps_to_place == 0) {
            x = heading.x, y = heading.y;
            pumps_to_size = 3;
        } else if (pumps_to_size > 0 && --pumps_to_size == 0) {
            w = heading.w, h = heading.h;
        }
    }
    bool desktop_fullscreen() override { return desktop; }
    bool maximized() override { return max; }
    bool bordered() override { return border; }
    void position(int& ox, int& oy) override { ox = x, oy = y; }
    void size(int& ow, int& oh) override { ow = w, oh = h; }
    void frame_edges(int& left, int& top) override { left = told_left, top = told_top; }
    bool display_bounds(int& ox, int& oy, int& ow, int& oh) override
    {
        ox = 0, oy = 0, ow = display_w, oh = display_h;
        return true;
    }
    std::string window_manager() override { return manager; }
    std::string error() override { return err; }
    void set_error(const std::string& text) override { err = text; }

    std::string err;

private:
    int left() const { return border ? frame_left : 0; }
    int top() const { return border ? frame_top : 0; }
    struct geometry {
        int x = 0, y = 0, w = 0, h = 0;
    };
    // What a maximized window fills.
    geometry work_area() const
    {
        return {left(), panel_h + top(), display_w - left(), display_h - panel_h - top()};
    }
    void move_to(const geometry& g)
    {
        heading = g;
        pumps_to_place = pumps_to_move;
    }
    geometry kept;     // the place and size before the window was maximized
    geometry before_desktop;
    geometry heading;  // where the window manager is moving it
    int pumps_to_place = 0, pumps_to_size = 0;
};

}  // namespace window_test
