#pragma once

// The input of each machine frame as the shell's frame loop asks for it: an
// attached automatic player's frame, or the live controls with their hot
// keys carried out.

#include "host/games/controls/pad_assignment.h"
#include "host/input/live_input/live_input.h"
#include "host/user_data/settings/app_settings.h"

#include <array>
#include <cstdint>
#include <string>

class corvin;
class game_host;
struct command_script;

namespace game {
class auto_play_runner;
}

// What the feed asks of the shell.
class feed_shell {
public:
    virtual ~feed_shell() = default;
    // The menu's documents are there, so it can be shown.
    virtual bool menu_has_assets() const = 0;
    virtual bool menu_open() const = 0;
    virtual void open_root_menu() = 0;
    virtual void show_toast(const std::string& text, double seconds) = 0;
    // Apply and keep a render scale (1..4 here) or a picture shape (0..5).
    virtual void apply_scale(int scale) = 0;
    virtual void set_picture_shape(int shape) = 0;
    // The picture is stopped (paused): a change must redraw it.
    virtual bool picture_stopped() const = 0;
    virtual void redraw_stopped_frame() = 0;
    virtual uint64_t now_ms() const = 0;
};

// The shell's state the feed works on; all of it belongs to the shell.
struct frame_feed {
    corvin& board;
    game_host& host;
    feed_shell& shell;
    const platform::keyboard& keyboard;
    app_settings& settings;  // both players' bindings, the scale and picture shape
    player_pads& pads;
    std::array<player_input_state, 2>& states;
    test_menu_assist& assist;
    const uint64_t& machine_frames;  // machine frames run so far
    const uint8_t& play_style;       // 1 PC play style (free play), 0 Arcade
    bool& restart_request;           // the shell restarts the solo race
    bool& handoff_message;           // print the live-controls line at the first live frame
    // An attached automatic player drives the cabinet: the runner asks it
    // for each frame's input and, after the frame, for its check.
    game::auto_play_runner* player = nullptr;
    command_script* script = nullptr;
    // The menu's Swap pads flag: the players exchange their gamepads. Every
    // reassignment keeps it; null: never swapped.
    const bool* pad_swap = nullptr;
};

// Puts the next machine frame's input into the board. True: run the frame
// now; false: the menu is open or a restart was asked for.
bool feed_frame_input(frame_feed& feed);

// The controllers changed: reassigns both players' gamepads (no preferred
// ids) and, when any changed, gives both players a fresh input state.
bool reassign_player_pads(platform::gamepad_system& system, player_pads& pads, const app_settings& settings,
                          bool swap, std::array<player_input_state, 2>& states);
