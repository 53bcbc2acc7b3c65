#pragma once

// The "render state" line: one line that says how pictures are made right
// now, written after every change of scale, antialiasing or 3D renderer.

#include <string>

namespace renderer_choice {

struct render_state {
    int scale = 2;
    int drawn_at = 2;
    int antialiasing = 1;
    std::string shape_label;  // "auto" is written "fit"
    std::string renderer_label;
    bool composed_on_gpu = false;  // composer on and this drawn-at factor not failed
    std::string renderer_name;     // "?" when none
    int fps = 60;
    bool interpolated = false;  // frame smoothing on and allowed by the game
    int vsync = 1;
    double screen_hz = 0;
    int window_width = 0, window_height = 0;
};

std::string render_state_line(const std::string& reason, const render_state& s);

}  // namespace renderer_choice
