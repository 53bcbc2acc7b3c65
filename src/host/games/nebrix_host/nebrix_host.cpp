/*
 * Describes the cabinet's controls once and hands the same layout out by two ways: through the
 * host object, and through space_controls for callers that have no host. Each row joins an action
 * to its port bits, default keys and pad button, and make_control_layout combines the rows with
 * the port settings. The host adds the profile found under the key "nbx" and keeps no state of its
 * own.
 */
#include "host/games/nebrix_host/nebrix_host.h"

#include "core/game_api/registry.h"
#include "host/games/controls/player_bindings.h"
#include "host/games/game_host/cabinet_rows.h"
#include "host/games/game_host/control_table.h"
#include "host/games/game_host/game_host.h"
#include "host/system/platform/input_devices.h"

#include <SDL_scancode.h>

namespace game::nbx {

namespace {

// Action slots 4 to 6; the others unused but Start, Coin and Menu.
constexpr int laser = 4, torpedo = 5, kv_button = 6;

// Input port 1: the pilot's and the gunner's buttons; port 0: Start.
constexpr uint8_t pilot_laser = 0x01, pilot_torpedo = 0x02, gunner_laser = 0x04, gunner_torpedo = 0x08,
                  pilot_kv = 0x10;
// The same value as pilot_kv, without a clash, because Start is read on the other port.
constexpr uint8_t start_bit = 0x10;

namespace button = platform::pad_button;

// The gunner has no KV button.
constexpr control_row rows[] = {
    {.action = laser, .label = "Laser", .name = "laser", .bit = pilot_laser, .player2_bit = gunner_laser,
     .keys = {SDL_SCANCODE_Z, SDL_SCANCODE_U}, .pad = button::south, .on_pad = true},
    {.action = torpedo, .label = "Torpedo", .name = "torpedo", .bit = pilot_torpedo, .player2_bit = gunner_torpedo,
     .keys = {SDL_SCANCODE_X, SDL_SCANCODE_O}, .pad = button::west, .on_pad = true},
    {.action = kv_button, .label = "KV Button", .name = "kv_button", .bit = pilot_kv, .player1_only = true,
     .keys = {SDL_SCANCODE_C}, .pad = button::east, .on_pad = true},
    two_player_start_row,
    two_player_coin_row,
    menu_row,
};

// Both players read port 1, so the gunner needs bits of its own: the laser is 0x01 for the pilot
// and 0x04 for the gunner. Start is one shared bit, given twice.
const control_layout controls_instance = make_control_layout(
    {
        .game_key = "nbx",
        .two_players = true,
        .player_ports = {1, 1},
        .separate_player2_bits = true,
        .start_bits = {start_bit, start_bit},
        .player_help = "Change the laser, torpedo, KV, start, coin and menu buttons. The sticks aim; the pilot's "
                       "right stick is the throttle.",
    },
    rows);

class host final : public game_host {
public:
    const game::profile* profile() const override { return game::profile_of("nbx"); }
    const control_layout& controls() const override { return controls_instance; }
};

}  // namespace

std::unique_ptr<game_host> make_host() { return std::make_unique<host>(); }

const control_layout& space_controls() { return controls_instance; }

}  // namespace game::nbx
