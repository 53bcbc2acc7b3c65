#include "host/games/kartova_host/racing_host.h"

#include "host/games/controls/player_bindings.h"
#include "host/games/game_host/cabinet_rows.h"
#include "host/games/game_host/control_table.h"
#include "host/system/platform/input_devices.h"

#include <SDL_scancode.h>

namespace game::kv {

namespace {

// Action slots of the racing game; 8 to 12 are unused.
constexpr int shift_up = 0, shift_down = 1, steer_left = 2, steer_right = 3, accelerator = 4, brake = 5,
              camera = 6, look_back = 7;

// Bits of the player's input port (player 1: port 1, player 2: port 2).
constexpr uint8_t shift_up_bit = 0x20, shift_down_bit = 0x10, camera_bit = 0x40, look_back_bit = 0x80;
// The cabinet's one Start button: port 0, bit 0x10.
constexpr uint8_t start_bit = 0x10;

// Analog channels.
constexpr int wheel_channel = 0, accelerator_channel = 1, brake_channel = 2;

namespace button = platform::pad_button;

// Settings names: pad_<action> uses the action name, key_<action> the key
// name where it differs; the rest are the front end's defaults.
constexpr control_row rows[] = {
    {.action = shift_up, .label = "Shift Up", .key_name = "shift_up", .bit = shift_up_bit,
     .keys = {SDL_SCANCODE_X, SDL_SCANCODE_I}, .pad = button::south, .on_pad = true},
    {.action = shift_down, .label = "Shift Down", .key_name = "shift_down", .bit = shift_down_bit,
     .keys = {SDL_SCANCODE_Z, SDL_SCANCODE_K}, .pad = button::east, .on_pad = true},
    {.action = steer_left, .label = "Steer Left", .keys = {SDL_SCANCODE_LEFT, SDL_SCANCODE_J}},
    {.action = steer_right, .label = "Steer Right", .keys = {SDL_SCANCODE_RIGHT, SDL_SCANCODE_L}},
    {.action = accelerator, .label = "Accelerator", .name = "accelerator", .keys = {SDL_SCANCODE_UP, SDL_SCANCODE_U}},
    {.action = brake, .label = "Brake", .name = "brake", .keys = {SDL_SCANCODE_DOWN, SDL_SCANCODE_O}},
    {.action = camera, .label = "Cycle camera", .name = "camera", .bit = camera_bit, .keys = {SDL_SCANCODE_C},
     .pad = button::north, .on_pad = true},
    {.action = look_back, .label = "Look back", .name = "look_back", .bit = look_back_bit, .keys = {SDL_SCANCODE_V},
     .on_pad = true},
    {.action = action_start, .label = "Start", .keys = {SDL_SCANCODE_1, SDL_SCANCODE_2}, .pad = button::start,
     .on_pad = true},
    {.action = action_coin, .label = "Coin", .pad = button::dpad_up, .on_pad = true},
    menu_row,
};

const control_layout controls_instance = make_control_layout(
    {
        .game_key = "kv",
        // One player a cabinet: a second player races on a cabinet of their
        // own (the two-cabinet modes), so the Controls page offers no player 2.
        .two_players = false,
        .player_ports = {1, 2},
        .start_bits = {start_bit, start_bit},
        .right_stick_down_bit = look_back_bit,
        .steering_curve = true,
        // Older files named the shift keys up and down, with the arrow keys
        // as their defaults; those now steer and work the pedals.
        .key_aliases = {{shift_up, "up", SDL_SCANCODE_UP, SDL_SCANCODE_X},
                        {shift_down, "down", SDL_SCANCODE_DOWN, SDL_SCANCODE_Z}},
        // The wheel rests at the centre; the pedals rise from their rest.
        .button_axes = {{wheel_channel, steer_left, steer_right, true},
                        {accelerator_channel, -1, accelerator, false},
                        {brake_channel, -1, brake, false}},
        .pad_buttons_help = "",
        .player_help = "Change the shift, camera, look-back, start, coin and menu buttons. Hold View / Select for 1 "
                       "second to restart a solo race.",
        .analog_help = "For a pad, select and move a stick axis or squeeze a trigger. The keyboard also has separate "
                       "steering, accelerator and brake keys. On course selection and initials entry, tap the stick, "
                       "D-pad or keys Left/Right to move one course or letter (hold to repeat), and press "
                       "Accelerator (default: right trigger or Up key) to confirm.",
    },
    rows);

const local_multiplayer_info two_cabinets{
    .supported = true,
    .game_page_help = "Race type, course, language, car color, difficulty and service settings.",
    .shared_rows_help = "Language, race type and course selection are shared; player settings are kept separately.",
    .player_rows_help = "Car color, difficulty and the arcade service menu.",
    .join_wait_help = "waiting for attract mode or course selection",
    .analog_axes_help = "Change this player's steering and pedal axes.",
    .players_can_leave = true,
    .max_players = 4,
};

}  // namespace

const control_layout& racing_controls() { return controls_instance; }
const local_multiplayer_info& racing_local_multiplayer() { return two_cabinets; }

}  // namespace game::kv
