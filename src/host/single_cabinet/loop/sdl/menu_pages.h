#pragma once

// The pause menu's Display and Controls pages of the single cabinet, bound
// to the running loop: the pages themselves know only settings and
// callbacks; here each change reaches the picture output, the board, the
// renderer choice and the frame loop's pacing the way the keys do.

#include "host/games/controls/pad_assignment.h"
#include "host/input/live_input/live_input.h"

#include <array>
#include <functional>

class corvin;
class game_host;
class menu_ui;
struct app_settings;
struct menu_page;

namespace platform {
class gamepad_system;
}
namespace renderer_choice {
class gpu3d_choice;
}

namespace loop {

class sdl_picture;

struct menu_page_parts {
    menu_ui& menu;
    app_settings& settings;
    game_host& host;
    corvin& board;
    sdl_picture& picture;
    renderer_choice::gpu3d_choice* choice = nullptr;  // null: the 3D stays on the CPU
    bool* settings_changed = nullptr;                 // settings.ini is written when set
    bool free_camera_supported = false;
    // The game stands still: a change is drawn at once, else the next frame
    // shows it.
    std::function<bool()> stopped{};
    std::function<void()> redraw_stopped{};
    std::function<void()> reset_timing{};  // the loop's pacing back to its start
    platform::gamepad_system* gamepads = nullptr;
    player_pads* pads = nullptr;
    std::array<player_input_state, 2>* input_states = nullptr;
    bool* pad_swap = nullptr;
};

// The builders the root page's Display and Controls rows call.
std::function<menu_page()> bound_display_page(const menu_page_parts& parts);
std::function<menu_page()> bound_controls_page(const menu_page_parts& parts);

}  // namespace loop
