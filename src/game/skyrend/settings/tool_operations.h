#pragma once

// Tool operations on a board that runs Skyrend: the module's two switches
// (on the board's shared state, so the next hook call sees the change) and
// the view-button pulse that steps the camera view.

#include <cstdint>

class corvin;

namespace game::skyrend {

// Both do nothing on a board that runs another game.
void set_geometry_patch_off(corvin& board, bool off);
void set_draw_distance(corvin& board, bool on);

// One press of the next view's button, six frames long, per held request.
struct view_pulse {
    uint8_t held = 0;
    int32_t frames_left = 0;
    int32_t view = 0;
};

// Called once a frame: a new request chooses the view after the current one
// (the byte at 0x40F380) and presses its button (active low: "View 1" to
// "View 3" are bits 5-7 of port 0, "View 4" bit 0 of port 1) for six calls.
void view_button_pulse(view_pulse& pulse, corvin& board, bool request);

}  // namespace game::skyrend
