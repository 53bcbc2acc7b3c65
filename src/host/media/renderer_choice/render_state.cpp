/*
 * Formats a snapshot of the drawing settings as one log line, turning the raw numbers into the
 * words a reader of the log expects.
 */
#include "host/media/renderer_choice/render_state.h"

#include <cstdio>

namespace renderer_choice {

std::string render_state_line(const std::string& reason, const render_state& s)
{
    // Antialiasing comes from drawing larger than shown: drawn at 6 with scale 2 gives 3, so "3x".
    // A scale of 0 or less divides by 1 instead.
    const int n = s.drawn_at / (s.scale > 0 ? s.scale : 1);
    const char* aa = s.antialiasing == 0 ? "Low" : n < 2 ? "off" : n == 2 ? "2x" : "3x";
    const std::string shape = s.shape_label == "auto" ? "fit" : s.shape_label;
    char line[1024];
    std::snprintf(line, sizeof line,
                  "render state (%s): %dx (drawn at %dx), antialiasing %s, %s, the 3D: %s, the 2D on the %s (%s), "
                  "%d FPS, %s, vsync %d, screen %.2f Hz, window %d x %d\n",
                  reason.c_str(), s.scale, s.drawn_at, aa, shape.c_str(), s.renderer_label.c_str(),
                  s.composed_on_gpu ? "GPU" : "CPU", s.renderer_name.empty() ? "?" : s.renderer_name.c_str(), s.fps,
                  s.interpolated ? "interpolated pictures" : "whole-frame pictures", s.vsync, s.screen_hz,
                  s.window_width, s.window_height);
    return line;
}

}  // namespace renderer_choice
