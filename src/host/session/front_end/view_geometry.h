#pragma once

// Where each board's picture goes in a session's windows: the rectangles
// two to four cabinets and the Live Monitor share one window by, the
// picture fitted into its rectangle at the board's aspect, and when a view
// is drawn again. Plain arithmetic, no window needed.

#include <cstdint>

struct view_rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
    bool operator==(const view_rect&) const = default;
};
struct view_frect {
    float x = 0, y = 0, w = 0, h = 0;
    bool operator==(const view_frect&) const = default;
};

// View `i` of `n` players in a W x H area. Layout 0 is one window per
// cabinet, 1 side by side, 2 top and bottom; the Live Monitor sharing the
// players' window is view n. Halves are W / 2 and H / 2; the right and
// bottom parts take the odd pixel.
view_rect split_screen_rect(int layout, int width, int height, int i, int n, bool monitor_above);

// The largest rectangle of `aspect` centred in `r` (pillar-boxed or
// letter-boxed); empty when `r` is.
view_frect fit_aspect_rect(const view_rect& r, float aspect);

// The rectangle and aspect of one view in a window of W x H output pixels.
// A chosen picture shape is kept: the views share an area of that shape
// (two players: two pictures of it side by side or one above the other),
// centred in the window; the automatic shape follows the window.
struct view_request {
    int width = 0, height = 0;  // the window's output size
    int layout = 1;
    int index = 0;
    int views = 1;
    bool monitor_in_window = false;
    float picture_aspect = 0;  // the cabinet's picture shape; 0 follows the window
    bool wide_monitor = false;  // the Live Monitor may reach 64:9
};
struct view_place {
    view_rect rect;
    float aspect = 4.0f / 3.0f;
};
view_place place_view(const view_request& request);

// One view's redraw at `now`: due at its own picture rate (`period` ns),
// or at once when it has no picture yet, its aspect changed or a
// screenshot wants it.
struct redraw_step {
    bool redraw = false;
    uint64_t next_ns = 0;  // 0: redraw at once
};
redraw_step redraw_decision(uint64_t now_ns, uint64_t next_ns, uint64_t period_ns, bool has_picture,
                            float aspect_difference, bool forced);

// The whole-pixel box a view's screen filter covers: the fitted picture's
// edges rounded (halves away from zero).
view_rect filter_box(const view_rect& viewport, float aspect);
