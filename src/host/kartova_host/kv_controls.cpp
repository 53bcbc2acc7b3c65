#include "host/kartova_host/racing_host.h"

#include "host/controls/player_bindings.h"
#include "host/platform/input_devices.h"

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

control_layout make_controls()
{
    namespace button = platform::pad_button;
    control_layout l;
    l.game_key = "kv";
    // One player a cabinet: a second player races on a cabinet of their own
    // (the two-cabinet modes), so the Controls page offers no player 2.
    l.two_players = false;
    l.steering_curve = true;
    l.action_labels = {"Shift Up", "Shift Down", "Steer Left", "Steer Right", "Accelerator", "Brake",
                       "Cycle camera", "Look back", nullptr, nullptr, nullptr, nullptr, nullptr,
                       "Start", "Coin", "Menu"};
    // Settings names: pad_<action> uses the action name, key_<action> the
    // key name where it differs; the rest are the front end's defaults.
    l.action_names[accelerator] = "accelerator";
    l.action_names[brake] = "brake";
    l.action_names[camera] = "camera";
    l.action_names[look_back] = "look_back";
    l.key_names[shift_up] = "shift_up";
    l.key_names[shift_down] = "shift_down";

    l.action_ports.fill(-1);
    l.player_ports = {1, 2};
    l.action_bits[shift_up] = shift_up_bit;
    l.action_bits[shift_down] = shift_down_bit;
    l.action_bits[camera] = camera_bit;
    l.action_bits[look_back] = look_back_bit;
    l.start_bits = {start_bit, start_bit};
    l.right_stick_down_bit = look_back_bit;

    auto& p1 = l.default_keys[0];
    p1[shift_up] = SDL_SCANCODE_X;
    p1[shift_down] = SDL_SCANCODE_Z;
    p1[steer_left] = SDL_SCANCODE_LEFT;
    p1[steer_right] = SDL_SCANCODE_RIGHT;
    p1[accelerator] = SDL_SCANCODE_UP;
    p1[brake] = SDL_SCANCODE_DOWN;
    p1[camera] = SDL_SCANCODE_C;
    p1[look_back] = SDL_SCANCODE_V;
    p1[action_start] = SDL_SCANCODE_1;
    auto& p2 = l.default_keys[1];
    p2[shift_up] = SDL_SCANCODE_I;
    p2[shift_down] = SDL_SCANCODE_K;
    p2[steer_left] = SDL_SCANCODE_J;
    p2[steer_right] = SDL_SCANCODE_L;
    p2[accelerator] = SDL_SCANCODE_U;
    p2[brake] = SDL_SCANCODE_O;
    p2[action_start] = SDL_SCANCODE_2;

    l.default_pad.fill(pad_none);
    l.default_pad[shift_up] = button::south;
    l.default_pad[shift_down] = button::east;
    l.default_pad[camera] = button::north;
    l.default_pad[action_start] = button::start;
    l.default_pad[action_coin] = button::dpad_up;
    l.default_pad[action_menu] = button::back;
    l.pad_actions = {shift_up, shift_down, camera, look_back, action_start, action_coin, action_menu};

    // Older files named the shift keys up and down, with the arrow keys as
    // their defaults; those now steer and work the pedals.
    l.key_aliases = {{shift_up, "up", SDL_SCANCODE_UP, SDL_SCANCODE_X},
                     {shift_down, "down", SDL_SCANCODE_DOWN, SDL_SCANCODE_Z}};
    // The wheel rests at the centre; the pedals rise from their rest.
    l.button_axes = {{wheel_channel, steer_left, steer_right, true},
                     {accelerator_channel, -1, accelerator, false},
                     {brake_channel, -1, brake, false}};

    l.pad_buttons_help = "";
    l.player_help = "Change the shift, camera, look-back, start, coin and menu buttons. Hold View / Select for 1 "
                    "second to restart a solo race.";
    l.analog_help = "For a pad, select and move a stick axis or squeeze a trigger. The keyboard also has separate "
                    "steering, accelerator and brake keys. On course selection and initials entry, tap the stick, "
                    "D-pad or keys Left/Right to move one course or letter (hold to repeat), and press Accelerator "
                    "(default: right trigger or Up key) to confirm.";
    return l;
}

const control_layout controls_instance = make_controls();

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
