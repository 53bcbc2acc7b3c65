#pragma once

// The live controls of one cabinet, read once per machine frame: the
// keyboard and up to two gamepads through the players' bindings become the
// board's three input ports and its analog channels. Coin and Start presses
// are stretched into pulses the game sees, a pad can work the game's own
// test menu, the next command-script frame is added, and chords on the
// pad's View button (or its menu buttons) return a hot key for the shell.

#include "host/games/controls/player_bindings.h"
#include "host/system/platform/input_devices.h"

#include <array>
#include <cstdint>

class corvin;
class game_host;
struct command_script;

// One player's edges and pulses between frames. A fresh state (controllers
// changed) has everything 0 and no Start pending.
struct player_input_state {
    uint8_t view_held = 0;  // View was down in the previous frame
    uint8_t view_used = 0;  // the current View hold served as a modifier (or hit the one-second hold)
    uint8_t pad_start_prev = 0;  // bound Start while View is up, the pad's own Start while View is down
    uint8_t menu_button_prev = 0;
    uint8_t touchpad_prev = 0;
    uint8_t stick_clicks_prev = 0;  // both stick buttons together
    int32_t coin_frames = 0;        // frames left of the coin pulse
    int32_t start_delay = -1;       // frames until a Start pulse begins; negative: none pending
    int32_t start_frames = 0;       // frames left of the Start pulse after its first
    uint8_t start_key_prev = 0;
    uint8_t coin_key_prev = 0;
    uint8_t coin_button_prev = 0;
    uint8_t menu_key_prev = 0;
    uint8_t left_shoulder_prev = 0;
    uint8_t right_shoulder_prev = 0;
    uint8_t right_stick_prev = 0;
    uint64_t view_down_ms = 0;  // when the current View hold began

    bool operator==(const player_input_state&) const = default;
};

// Lets a pad work the game's own test menu: once the game has sat in it for
// half a second soon after a Test press, Shift Down (action 1's bit) gives
// Service pulses and Start gives Test pulses. One for the program.
struct test_menu_assist {
    int32_t test_frames = 0;         // frames left of a Test pulse (port 0 bit 0x04)
    int32_t service_frames = 0;      // frames left of a Service pulse (port 0 bit 0x08)
    int32_t frames_since_test = 4096;
    int32_t frames_in_menu = 0;
    bool enter_requested = false;  // the menu's "Service menu" row: open the test menu
    bool left_menu = false;        // the assisted test menu was left; the shell reads and clears it
    bool select_prev = false;
    bool start_prev = false;
    bool active = false;
};

enum class live_hotkey : int {
    none = 0,
    open_menu = 1,
    next_scale = 2,
    next_picture_shape = 3,
    free_camera = 4,
    restart = 5,
};

// What the live input reads besides the bindings.
struct live_input_sources {
    const platform::keyboard& keyboard;
    std::array<const platform::gamepad*, 2> pads{};  // null: the player has no controller
    uint64_t now_ms = 0;                             // times the one-second View hold
    bool pc_play_style = false;                      // free play: live coin inputs insert nothing
    command_script* script = nullptr;                // its next frame is added, when set
};

// Input-port bits the live input drives itself.
namespace port0 {
constexpr uint8_t coin1 = 0x01;
constexpr uint8_t coin2 = 0x02;
constexpr uint8_t test = 0x04;
constexpr uint8_t service = 0x08;
constexpr uint8_t starts = 0x30;  // the Start bits the test-menu assist watches
// With the free camera on only these reach the game: no coins, no Starts.
constexpr uint8_t free_camera_mask = 0xCC;
}  // namespace port0

// Whether a binding's button is held: false for no pad or no button; the
// trigger codes read their axis past 16000.
bool pad_button_down(const platform::gamepad* pad, int32_t button);

// Whether a key or button that opens the menu was down at the last read
// (View alone counts while it is held: it opens the menu as it goes up).
bool menu_press_down(const player_input_state& state);

// Reads one machine frame of live input into the board (ports and, with an
// I/O board, analog channels), may toggle its free camera, advances the
// script, and returns the hot key the players asked for.
live_hotkey read_live_input(corvin& board, const live_input_sources& sources,
                            std::array<player_input_state, 2>& states, const std::array<player_bindings, 2>& bindings,
                            const control_layout& layout, game_host& host, test_menu_assist& assist);
