/*
 * Describes a fighting game's controls as a table of rows and offers them to the front end through
 * a `game_host`. The rows are turned once, at program start, into a constant `control_layout`, and
 * both the hosts and `fighting_controls` return a reference to that one object. A host holds no
 * data of its own, so cabinets share nothing here that can change.
 */
#include "host/games/brawlka_host/brawlka_host.h"

#include "core/game_api/registry.h"
#include "host/games/controls/player_bindings.h"
#include "host/games/game_host/cabinet_rows.h"
#include "host/games/game_host/control_table.h"
#include "host/games/game_host/game_host.h"
#include "host/system/platform/input_devices.h"

#include <SDL_scancode.h>

namespace game::bk {

namespace {

// Action slots: 0 to 3 the stick (the D-pad answers them), then the three
// buttons; 7 to 12 unused.
constexpr int up = 0, down = 1, left = 2, right = 3, punch = 4, kick = 5, guard = 6;

// Bits of the player's input port (player 1: port 1, player 2: port 2).
constexpr uint8_t punch_bit = 0x01, kick_bit = 0x02, guard_bit = 0x04;
constexpr uint8_t down_bit = 0x10, up_bit = 0x20, right_bit = 0x40, left_bit = 0x80;
// Port 0: each player's own Start.
constexpr uint8_t start_1_bit = 0x10, start_2_bit = 0x20;

namespace button = platform::pad_button;

// No row sets a port, so each bit belongs to the player's own port: Punch is 0x01 on port 1 for
// player 1 and on port 2 for player 2. Row order is also the pad page's order: punch, kick, guard,
// start, coin, menu.
constexpr control_row rows[] = {
    {.action = up, .label = "Up", .bit = up_bit, .keys = {SDL_SCANCODE_UP, SDL_SCANCODE_I}},
    {.action = down, .label = "Down", .bit = down_bit, .keys = {SDL_SCANCODE_DOWN, SDL_SCANCODE_K}},
    {.action = left, .label = "Left", .bit = left_bit, .keys = {SDL_SCANCODE_LEFT, SDL_SCANCODE_J}},
    {.action = right, .label = "Right", .bit = right_bit, .keys = {SDL_SCANCODE_RIGHT, SDL_SCANCODE_L}},
    {.action = punch, .label = "Punch", .name = "punch", .bit = punch_bit, .keys = {SDL_SCANCODE_Z, SDL_SCANCODE_U},
     .pad = button::west, .on_pad = true},
    {.action = kick, .label = "Kick", .name = "kick", .bit = kick_bit, .keys = {SDL_SCANCODE_X, SDL_SCANCODE_O},
     .pad = button::south, .on_pad = true},
    {.action = guard, .label = "Guard", .name = "guard", .bit = guard_bit, .keys = {SDL_SCANCODE_C, SDL_SCANCODE_P},
     .pad = button::east, .on_pad = true},
    two_player_start_row,
    two_player_coin_row,
    menu_row,
};

// The shared Start row carries no bit, so the Start inputs come from `start_bits`. This is built
// during static initialization, so another file's static initializer must not read it.
const control_layout controls_instance = make_control_layout(
    {
        .game_key = "bk",
        .two_players = true,
        .player_ports = {1, 2},
        .start_bits = {start_1_bit, start_2_bit},
        .stick_up_down = true,
        .player_help = "Change the punch, kick, guard, start, coin and menu buttons. The stick and the D-pad move.",
    },
    rows);

class host final : public game_host {
public:
    // The key must stay equal to `game_key` above, by which `default_player_bindings` finds the
    // same game's analog defaults.
    const game::profile* profile() const override { return game::profile_of("bk"); }
    const control_layout& controls() const override { return controls_instance; }
};

}  // namespace

std::unique_ptr<game_host> make_host() { return std::make_unique<host>(); }

const control_layout& fighting_controls() { return controls_instance; }

}  // namespace game::bk
