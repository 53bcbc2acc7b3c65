#pragma once

// What each player's keys, gamepad buttons and analog axes do, and how they
// are kept in settings.ini. A game describes its controls once in a
// constant `control_layout`; each player's choices are a `player_bindings`.

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Sixteen action slots, the same for every game; a game uses those it
// labels. Actions 0 to 3 also answer to the D-pad (SDL button action + 11).
constexpr int action_count = 16;
constexpr int action_start = 13;
constexpr int action_coin = 14;
constexpr int action_menu = 15;
constexpr int analog_axis_slots = 8;

// Pad button codes beside SDL's gamepad button numbers.
constexpr int32_t pad_none = -1;
constexpr int32_t pad_left_trigger = 100;
constexpr int32_t pad_right_trigger = 101;
constexpr int32_t pad_button_back = 4;  // SDL's Back (View) button
// An analog channel that no gamepad axis drives.
constexpr uint8_t axis_none = 255;

// An older settings name of a key entry. A key found only under the older
// name that equals `old_key` becomes `new_key` (the default moved).
struct key_alias {
    int action = 0;
    const char* name = nullptr;  // follows "key_"
    uint32_t old_key = 0;
    uint32_t new_key = 0;
};

// An analog channel that keys and pad buttons drive.
struct button_axis {
    int channel = 0;
    int minus_action = -1;
    int plus_action = -1;
    bool dpad = false;  // actions 0 to 3 also answer to their D-pad direction
};

struct control_layout {
    std::string_view game_key;  // finds the game's cabinet inputs in the registry
    bool two_players = false;
    std::array<const char*, action_count> action_labels{};  // null: the game does not use it
    std::array<const char*, action_count> action_names{};   // settings names; null: the default
    std::array<const char*, action_count> key_names{};      // key entries only; null: the action name
    std::array<uint8_t, action_count> action_bits{};
    std::array<int8_t, action_count> action_ports{};  // negative: the player's own port
    std::array<uint8_t, 2> player_ports{};
    std::array<uint8_t, action_count> player2_bits{};
    bool separate_player2_bits = false;
    std::array<uint8_t, action_count> player1_only{};
    std::array<uint8_t, 2> start_bits{};
    bool start_follows_key = false;
    bool stick_up_down = false;
    uint8_t right_stick_down_bit = 0;
    bool steering_curve = false;  // offers the per-player steering_curve setting
    std::array<std::array<uint32_t, action_count>, 2> default_keys{};  // scancodes per player
    std::array<int32_t, action_count> default_pad{};
    std::vector<int> pad_actions{};
    std::vector<key_alias> key_aliases{};
    std::vector<button_axis> button_axes{};
    const char* pad_buttons_help = "";
    const char* player_help = "";
    const char* analog_help = "";
};

// One player's controls. Default-constructed: no keys, pad buttons 0, no
// analog axes, any free controller, the arcade steering curve.
struct player_bindings {
    std::array<uint32_t, action_count> keys{};        // SDL scancodes; 0 none
    std::array<int32_t, action_count> pad_buttons{};  // SDL gamepad buttons, pad_none, triggers
    std::array<uint8_t, analog_axis_slots> analog_axes{axis_none, axis_none, axis_none, axis_none,
                                                       axis_none, axis_none, axis_none, axis_none};
    std::string pad = "auto";  // "auto", "none" or one controller's GUID text
    bool steering_standard = false;

    bool operator==(const player_bindings&) const = default;
};

// The default action names: "up", "down", "left", "right", "button_1" to
// "button_9", "start", "coin", "menu".
const char* default_action_name(int action);
// The default labels on screen: "Up", "Down", "Left", "Right", "Button 1"
// to "Button 9", "Start", "Coin", "Menu".
const char* default_action_label(int action);

// Fills `out` with the layout's defaults for player 0 or 1.
void default_player_bindings(player_bindings& out, int player, const control_layout& layout);

// Overwrites the members whose keys ("p1_" for player 0, "p2_" for player
// 1) the settings hold; the others stay as they were.
void read_player_bindings(player_bindings& io, const std::map<std::string, std::string>& settings, int player,
                          const control_layout& layout);

// Appends the player's settings lines to an open file.
void write_player_bindings(const player_bindings& bindings, std::FILE* file, int player,
                           const control_layout& layout);
