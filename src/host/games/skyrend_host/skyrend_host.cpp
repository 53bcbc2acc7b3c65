/*
 * Describes a flying game's cabinet controls to the shared host code: which keys and pad buttons
 * drive each action, and which input port bit or analog channel each action ends up on. The
 * constants feed the row table, the table and the axis pairs are built once into a single constant
 * layout, and the host object and the free accessor both hand out that same layout. Nothing here
 * changes after start-up.
 */
#include "host/games/skyrend_host/skyrend_host.h"

#include "core/game_api/registry.h"
#include "host/games/controls/player_bindings.h"
#include "host/games/game_host/cabinet_rows.h"
#include "host/games/game_host/control_table.h"
#include "host/games/game_host/game_host.h"
#include "host/system/platform/input_devices.h"

#include <SDL_scancode.h>

namespace game::skyrend {

namespace {

// Action slots: 0 to 3 push the stick (the D-pad answers them), then the
// weapons, the throttle and the four views; 12 unused.
constexpr int up = 0, down = 1, left = 2, right = 3, machine_gun = 4, missile = 5, smoke = 6, throttle = 7,
              view_1 = 8, view_2 = 9, view_3 = 10, view_4 = 11;

// Port 1: the weapons and View 4; port 0: Start and Views 1 to 3.
constexpr uint8_t machine_gun_bit = 0x10, missile_bit = 0x20, smoke_bit = 0x40, view_4_bit = 0x01;
// These masks reuse values from port 1: 0x10 is Start here but the machine gun there, and 0x20 is
// View 1 here but the missile there. A bit therefore means something only together with its port,
// which is why the rows of Views 1 to 3 set .port = 0.
constexpr uint8_t start_bit = 0x10, view_1_bit = 0x20, view_2_bit = 0x40, view_3_bit = 0x80;

constexpr int stick_x_channel = 0, stick_y_channel = 1, throttle_channel = 2;

namespace button = platform::pad_button;

// The stick and throttle rows carry no .bit, because their actions reach the game through the
// analog channels in button_axes below. Start has none either: its mask is given in start_bits.
constexpr control_row rows[] = {
    {.action = up, .label = "Stick Up", .keys = {SDL_SCANCODE_UP}},
    {.action = down, .label = "Stick Down", .keys = {SDL_SCANCODE_DOWN}},
    {.action = left, .label = "Stick Left", .keys = {SDL_SCANCODE_LEFT}},
    {.action = right, .label = "Stick Right", .keys = {SDL_SCANCODE_RIGHT}},
    {.action = machine_gun, .label = "Machine Gun", .name = "machine_gun", .bit = machine_gun_bit,
     .keys = {SDL_SCANCODE_Z}, .pad = button::south, .on_pad = true},
    {.action = missile, .label = "Missile", .name = "missile", .bit = missile_bit, .keys = {SDL_SCANCODE_X},
     .pad = button::east, .on_pad = true},
    {.action = smoke, .label = "Smoke", .name = "smoke", .bit = smoke_bit, .keys = {SDL_SCANCODE_C},
     .pad = button::west, .on_pad = true},
    {.action = throttle, .label = "Throttle", .name = "throttle", .keys = {SDL_SCANCODE_A}},
    {.action = view_1, .label = "View 1", .name = "view_1", .bit = view_1_bit, .port = 0, .keys = {SDL_SCANCODE_F5},
     .pad = button::north, .on_pad = true},
    {.action = view_2, .label = "View 2", .name = "view_2", .bit = view_2_bit, .port = 0, .keys = {SDL_SCANCODE_F6},
     .on_pad = true},
    {.action = view_3, .label = "View 3", .name = "view_3", .bit = view_3_bit, .port = 0, .keys = {SDL_SCANCODE_F7},
     .on_pad = true},
    {.action = view_4, .label = "View 4", .name = "view_4", .bit = view_4_bit, .keys = {SDL_SCANCODE_F8},
     .on_pad = true},
    {.action = action_start, .label = "Start", .keys = {SDL_SCANCODE_1}, .pad = button::start, .on_pad = true},
    {.action = action_coin, .label = "Coin", .keys = {SDL_SCANCODE_5}, .on_pad = true},
    menu_row,
};

// Each button_axes entry pairs a channel with the two actions that push it in opposite directions;
// -1 leaves a direction without an action, so channel 2 has only the throttle action. The action
// numbers must match those in the rows.
const control_layout controls_instance = make_control_layout(
    {
        .game_key = "skyrend",
        .two_players = false,
        .player_ports = {1, 1},
        .start_bits = {start_bit, start_bit},
        // The stick rests at the centre; the throttle rises from its rest.
        .button_axes = {{stick_x_channel, left, right, true},
                        {stick_y_channel, up, down, true},
                        {throttle_channel, -1, throttle, false}},
        .player_help = "Change the weapon, view, start, coin and menu buttons.",
        .analog_help = "For a pad, select and move a stick axis or squeeze a trigger. The keyboard also has stick "
                       "keys and a throttle key.",
    },
    rows);

class host final : public game_host {
public:
    // The key must stay equal to .game_key above and to the name of the ROM set.
    const game::profile* profile() const override { return game::profile_of("skyrend"); }
    const control_layout& controls() const override { return controls_instance; }
};

}  // namespace

std::unique_ptr<game_host> make_host() { return std::make_unique<host>(); }

// Returns the very object that host::controls() returns, without needing a host.
const control_layout& flight_controls() { return controls_instance; }

}  // namespace game::skyrend
