/*
 * Describes the game's controls to the host as one table that ties action slots to port bits,
 * default keys, pad buttons and analogue channels. The table is built once and then only read,
 * both through each host object and through the free function at the end. Buttons reach the game
 * as port bits; the stick and throttle slots get no bit here and drive channels instead.
 */
#include "host/skyrend_host/skyrend_host.h"

#include "core/game_api/registry.h"
#include "host/controls/player_bindings.h"
#include "host/game_host/game_host.h"
#include "host/platform/input_devices.h"

#include <SDL_scancode.h>

#include <utility>

namespace game::skyrend {

namespace {

// Action slots: 0 to 3 push the stick (the D-pad answers them), then the
// weapons, the throttle and the four views; 12 unused.
constexpr int up = 0, down = 1, left = 2, right = 3, machine_gun = 4, missile = 5, smoke = 6, throttle = 7,
              view_1 = 8, view_2 = 9, view_3 = 10, view_4 = 11;

// Port 1: the weapons and View 4; port 0: Start and Views 1 to 3.
constexpr uint8_t machine_gun_bit = 0x10, missile_bit = 0x20, smoke_bit = 0x40, view_4_bit = 0x01;
// A bit means something only together with its port: View 1 and the missile are both 0x20, and
// Start and the machine gun both 0x10.
constexpr uint8_t start_bit = 0x10, view_1_bit = 0x20, view_2_bit = 0x40, view_3_bit = 0x80;

// The channels that `button_axes` ties to slots. Each stick row names a slot for both directions;
// the throttle row has -1 in place of one, so a single key works it.
constexpr int stick_x_channel = 0, stick_y_channel = 1, throttle_channel = 2;

control_layout make_controls()
{
    namespace button = platform::pad_button;
    control_layout l;
    l.game_key = "skyrend";
    l.two_players = false;
    // An entry's position is its slot number, so the null for slot 12 has to stay or the labels
    // after it would shift.
    l.action_labels = {"Stick Up", "Stick Down", "Stick Left", "Stick Right", "Machine Gun", "Missile",
                       "Smoke",    "Throttle",   "View 1",     "View 2",      "View 3",      "View 4",
                       nullptr,    "Start",      "Coin",       "Menu"};
    l.action_names[machine_gun] = "machine_gun";
    l.action_names[missile] = "missile";
    l.action_names[smoke] = "smoke";
    l.action_names[throttle] = "throttle";
    l.action_names[view_1] = "view_1";
    l.action_names[view_2] = "view_2";
    l.action_names[view_3] = "view_3";
    l.action_names[view_4] = "view_4";

    // -1 gives an action no port of its own, which leaves the weapons and View 4 on the player's
    // port, 1. The fill must come before the loop that puts Views 1 to 3 on port 0, or it would
    // wipe their entries.
    l.action_ports.fill(-1);
    l.player_ports = {1, 1};
    l.action_bits[machine_gun] = machine_gun_bit;
    l.action_bits[missile] = missile_bit;
    l.action_bits[smoke] = smoke_bit;
    l.action_bits[view_4] = view_4_bit;
    for (auto [action, bit] : {std::pair{view_1, view_1_bit}, {view_2, view_2_bit}, {view_3, view_3_bit}}) {
        l.action_bits[std::size_t(action)] = bit;
        l.action_ports[std::size_t(action)] = 0;
    }
    l.start_bits = {start_bit, start_bit};

    auto& p1 = l.default_keys[0];
    p1[up] = SDL_SCANCODE_UP;
    p1[down] = SDL_SCANCODE_DOWN;
    p1[left] = SDL_SCANCODE_LEFT;
    p1[right] = SDL_SCANCODE_RIGHT;
    p1[machine_gun] = SDL_SCANCODE_Z;
    p1[missile] = SDL_SCANCODE_X;
    p1[smoke] = SDL_SCANCODE_C;
    p1[throttle] = SDL_SCANCODE_A;
    p1[view_1] = SDL_SCANCODE_F5;
    p1[view_2] = SDL_SCANCODE_F6;
    p1[view_3] = SDL_SCANCODE_F7;
    p1[view_4] = SDL_SCANCODE_F8;
    p1[action_start] = SDL_SCANCODE_1;
    p1[action_coin] = SDL_SCANCODE_5;

    // Slots not named below, such as Views 2 to 4 and Coin, start without a pad button.
    l.default_pad.fill(pad_none);
    l.default_pad[machine_gun] = button::south;
    l.default_pad[missile] = button::east;
    l.default_pad[smoke] = button::west;
    l.default_pad[view_1] = button::north;
    l.default_pad[action_start] = button::start;
    l.default_pad[action_menu] = button::back;
    // The stick and throttle slots are left out because a pad works them as axes. Views 2 to 4 and
    // Coin are listed although they have no default button.
    l.pad_actions = {machine_gun, missile, smoke, view_1, view_2, view_3, view_4, action_start, action_coin,
                     action_menu};

    // The stick rests at the centre; the throttle rises from its rest.
    l.button_axes = {{stick_x_channel, left, right, true},
                     {stick_y_channel, up, down, true},
                     {throttle_channel, -1, throttle, false}};

    l.player_help = "Change the weapon, view, start, coin and menu buttons.";
    l.analog_help = "For a pad, select and move a stick axis or squeeze a trigger. The keyboard also has stick "
                    "keys and a throttle key.";
    return l;
}

// Built during static initialisation, whose order between source files isn't fixed, so another
// file's static initialiser must not read it.
const control_layout controls_instance = make_controls();

class host final : public game_host {
public:
    // Looked up afresh on each call, by the same text as the layout's `game_key`.
    const game::profile* profile() const override { return game::profile_of("skyrend"); }
    const control_layout& controls() const override { return controls_instance; }
};

}  // namespace

// Each call makes a new host that the caller owns. The controls it hands out are the shared table,
// so a reference to them stays valid after the host is gone.
std::unique_ptr<game_host> make_host() { return std::make_unique<host>(); }

const control_layout& flight_controls() { return controls_instance; }

}  // namespace game::skyrend
