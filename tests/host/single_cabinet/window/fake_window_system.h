#pragma once

// A scripted window system for the full-screen steps: what each call did,
// in order, and the calls it refuses.

#include "host/single_cabinet/window/fullscreen.h"

#include <set>
#include <string>
#include <vector>

namespace window_test {

// A window on a 1920 x 1080 display at (100, 0); `refuse` names the calls
// that fail (each sets the error to its own name). In SDL's full screen
// the window shows over the display, and its place and size before are
// kept for when it leaves.
class fake_window final : public window::window_system {
public:
    int x = 40, y = 50, w = 800, h = 600;
    bool max = false, border = true, sdl_full = false;
    std::set<std::string> refuse;
    // Another client destroys the window as this call is made (none: never).
    std::string gone_at;
    bool is_gone = false;
    std::vector<std::string> calls;
    std::vector<std::string> lines;
    std::string err;

    bool step(const std::string& name)
    {
        calls.push_back(name);
        is_gone = is_gone || name == gone_at;
        if (refuse.count(name)) {
            err = name + " refused";
            return false;
        }
        return true;
    }
    bool display_bounds(window::bounds& out) override
    {
        out = {100, 0, 1920, 1080};
        return step("bounds");
    }
    bool sdl_fullscreen() override { return sdl_full; }
    bool leave_sdl_fullscreen() override
    {
        if (!step("leave"))
            return false;
        sdl_full = false;
        return true;
    }
    bool enter_sdl_fullscreen() override
    {
        if (!step("enter"))
            return false;
        sdl_full = true;
        return true;
    }
    bool maximized() override { return max; }
    bool bordered() override { return border; }
    bool set_bordered(bool on) override
    {
        if (!step(on ? "border on" : "border off"))
            return false;
        border = on;
        return true;
    }
    bool set_position(int nx, int ny) override
    {
        if (!step("position"))
            return false;
        x = nx, y = ny;
        return true;
    }
    bool set_size(int nw, int nh) override
    {
        if (!step("size"))
            return false;
        w = nw, h = nh;
        return true;
    }
    bool maximize() override
    {
        if (!step("maximize"))
            return false;
        max = true;
        w = 1920, h = 1050, x = 100, y = 0;
        return true;
    }
    bool restore() override
    {
        if (!step("restore"))
            return false;
        max = false;
        w = 800, h = 600, x = 40, y = 50;
        return true;
    }
    bool position(int& ox, int& oy) override
    {
        ox = sdl_full ? 100 : x, oy = sdl_full ? 0 : y;
        return step("read position");
    }
    bool size(int& ow, int& oh) override
    {
        ow = sdl_full ? 1920 : w, oh = sdl_full ? 1080 : h;
        return step("read size");
    }
    bool sync() override { return step("sync"); }
    std::string error() override { return err; }
    void set_error(const std::string& text) override { err = text; }
    void log(const std::string& line) override { lines.push_back(line); }
    bool gone() override { return is_gone; }
};

}  // namespace window_test
