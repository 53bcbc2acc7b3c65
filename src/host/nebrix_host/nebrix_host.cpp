/*
 * Builds one table of labels, port bits, default keys and pad buttons for the "nbx" game, once,
 * during static initialisation. Each host and the free accessor at the end hand out a reference to
 * that same constant table, so a change to the builder reaches both paths.
 */
#include "host/nebrix_host/nebrix_host.h"

#include "core/game_api/registry.h"
#include "host/controls/player_bindings.h"
#include "host/game_host/game_host.h"
#include "host/platform/input_devices.h"

#include <SDL_scancode.h>

namespace game::nbx {

namespace {

// Action slots 4 to 6; the others unused but Start, Coin and Menu.
constexpr int laser = 4, torpedo = 5, kv_button = 6;

// Input port 1: the pilot's and the gunner's buttons; port 0: Start.
constexpr uint8_t pilot_laser = 0x01, pilot_torpedo = 0x02, gunner_laser = 0x04, gunner_torpedo = 0x08,
                  pilot_kv = 0x10;
constexpr uint8_t start_bit = 0x10;

control_layout make_controls()
{
    namespace button = platform::pad_button;
    control_layout l;
    l.game_key = "nbx";
    l.two_players = true;
    // Position is the slot number: "Laser" sits at index 4 to match its constant, and Start, Coin
    // and Menu land at 13, 14 and 15.
    l.action_labels = {nullptr, nullptr, nullptr, nullptr, "Laser", "Torpedo", "KV Button", nullptr,
                       nullptr, nullptr, nullptr, nullptr, nullptr, "Start", "Coin",    "Menu"};
    l.action_names[laser] = "laser";
    l.action_names[torpedo] = "torpedo";
    l.action_names[kv_button] = "kv_button";

    l.action_ports.fill(-1);
    l.player_ports = {1, 1};
    l.action_bits[laser] = pilot_laser;
    l.action_bits[torpedo] = pilot_torpedo;
    l.action_bits[kv_button] = pilot_kv;
    // Both players read port 1, so shared bits would merge them; with their own, both lasers
    // together make 0x01 | 0x04 = 0x05.
    l.separate_player2_bits = true;
    l.player2_bits[laser] = gunner_laser;
    l.player2_bits[torpedo] = gunner_torpedo;
    l.player1_only[kv_button] = 1;
    l.start_bits = {start_bit, start_bit};

    auto& p1 = l.default_keys[0];
    p1[laser] = SDL_SCANCODE_Z;
    p1[torpedo] = SDL_SCANCODE_X;
    p1[kv_button] = SDL_SCANCODE_C;
    p1[action_start] = SDL_SCANCODE_1;
    p1[action_coin] = SDL_SCANCODE_5;
    auto& p2 = l.default_keys[1];
    p2[laser] = SDL_SCANCODE_U;
    p2[torpedo] = SDL_SCANCODE_O;
    p2[action_start] = SDL_SCANCODE_2;
    p2[action_coin] = SDL_SCANCODE_6;

    // The fill has to come first, since it would wipe the buttons assigned below.
    l.default_pad.fill(pad_none);
    l.default_pad[laser] = button::south;
    l.default_pad[torpedo] = button::west;
    l.default_pad[kv_button] = button::east;
    l.default_pad[action_start] = button::start;
    l.default_pad[action_coin] = button::north;
    l.default_pad[action_menu] = button::back;
    // Holds the same six slots that were given a pad button above.
    l.pad_actions = {laser, torpedo, kv_button, action_start, action_coin, action_menu};

    l.player_help = "Change the laser, torpedo, KV, start, coin and menu buttons. The sticks aim; the pilot's "
                    "right stick is the throttle.";
    return l;
}

// Another source file's static initialiser may run before this one, so it must not read the table.
const control_layout controls_instance = make_controls();

class host final : public game_host {
public:
    const game::profile* profile() const override { return game::profile_of("nbx"); }
    const control_layout& controls() const override { return controls_instance; }
};

}  // namespace

// The caller owns the new host, but the controls it returns outlive it.
std::unique_ptr<game_host> make_host() { return std::make_unique<host>(); }

const control_layout& space_controls() { return controls_instance; }

}  // namespace game::nbx
