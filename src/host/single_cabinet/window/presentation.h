#pragma once

// The picture's shape in the window: the six picture shapes, the display
// aspect they give (auto follows the window's pixels), the 384-line logical
// presentation the picture, menu and overlays are drawn in, the window
// title and the window's size at start.

#include <optional>
#include <string>

namespace window {

// The arcade picture's height in logical coordinates.
constexpr int logical_height = 384;

struct picture_shape_t {
    float aspect;  // 0: follow the window
    const char* label;
};
constexpr int picture_shape_count = 6;
const picture_shape_t& picture_shape(int index);  // out of range: auto

// The display aspect for a shape and the window's size in pixels: a fixed
// shape's own value; auto gives the window's shape clamped to 4:3 .. 32:9,
// and 16:9 for a window without height.
float display_aspect(int shape, int pixel_width, int pixel_height);

// The aspect handed to the board: 4:3 when the game's host forces it,
// else the display aspect.
float board_aspect(float display_aspect, bool forces_4_3);

// The board's aspect is changed (and its buffers laid out again) only when
// it moves by more than this.
constexpr float aspect_tolerance = 0.001f;
bool aspect_changed(float board, float wanted);

// round-half-away(384 x aspect).
int logical_width(float aspect);

// "<title>  <scale>x  <shape>", or with "  Cabinet <n>" after the title for a
// linked cabinet (1 or 2; 0 = none); at most 95 characters.
std::string window_title(const std::string& title, int scale, int shape, int cabinet);

// The window's size at start when CV_WINDOW gives no "<w>x<h>" (which is
// used exactly): `width` (CV_WINDOW's width alone; 0 for the default 1366)
// x 768, fitted into 90 % of the display's usable bounds (when they are
// known and at least 1 x 1).
struct window_size {
    int width = 1366;
    int height = 768;
};
window_size start_window_size(int width, std::optional<window_size> usable);

}  // namespace window
