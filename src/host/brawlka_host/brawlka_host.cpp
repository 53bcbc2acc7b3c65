/*
 * Describes the two-player controls of the game registered as "bk" and hands them to the host
 * program. One layout is built during static initialisation, and both the host object and
 * fighting_controls() return references to it, so every caller sees the same defaults.
 */
#include "host/brawlka_host/brawlka_host.h"

#include "core/game_api/registry.h"
#include "host/controls/player_bindings.h"
#include "host/game_host/game_host.h"
#include "host/platform/input_devices.h"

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

control_layout make_controls()
{
    namespace button = platform::pad_button;
    control_layout l;
    l.game_key = "bk";
    l.two_players = true;
    l.stick_up_down = true;
    // The position in this list is the action slot: slots 7 to 12 stay null, and Start, Coin and
    // Menu fill 13 to 15.
    l.action_labels = {"Up",    "Down",    "Left",    "Right",   "Punch", "Kick",  "Guard", nullptr,
                       nullptr, nullptr,   nullptr,   nullptr,   nullptr, "Start", "Coin",  "Menu"};
    l.action_names[punch] = "punch";
    l.action_names[kick] = "kick";
    l.action_names[guard] = "guard";

    l.action_ports.fill(-1);
    // One set of action bits serves both players because the port differs: punch is bit 0x01 of
    // port 1 for player 1 and of port 2 for player 2.
    l.player_ports = {1, 2};
    l.action_bits[up] = up_bit;
    l.action_bits[down] = down_bit;
    l.action_bits[left] = left_bit;
    l.action_bits[right] = right_bit;
    l.action_bits[punch] = punch_bit;
    l.action_bits[kick] = kick_bit;
    l.action_bits[guard] = guard_bit;
    // Start 1 has the same value as down_bit, but it belongs to port 0, so the two don't clash.
    l.start_bits = {start_1_bit, start_2_bit};

    auto& p1 = l.default_keys[0];
    p1[up] = SDL_SCANCODE_UP;
    p1[down] = SDL_SCANCODE_DOWN;
    p1[left] = SDL_SCANCODE_LEFT;
    p1[right] = SDL_SCANCODE_RIGHT;
    p1[punch] = SDL_SCANCODE_Z;
    p1[kick] = SDL_SCANCODE_X;
    p1[guard] = SDL_SCANCODE_C;
    p1[action_start] = SDL_SCANCODE_1;
    p1[action_coin] = SDL_SCANCODE_5;
    // No key here repeats one of player 1's, so both can share a keyboard; a changed default must
    // keep that.
    auto& p2 = l.default_keys[1];
    p2[up] = SDL_SCANCODE_I;
    p2[down] = SDL_SCANCODE_K;
    p2[left] = SDL_SCANCODE_J;
    p2[right] = SDL_SCANCODE_L;
    p2[punch] = SDL_SCANCODE_U;
    p2[kick] = SDL_SCANCODE_O;
    p2[guard] = SDL_SCANCODE_P;
    p2[action_start] = SDL_SCANCODE_2;
    p2[action_coin] = SDL_SCANCODE_6;

    // Filled first, so the four directions keep no pad button of their own. Menu gets a button
    // below, though neither player has a default key for it.
    l.default_pad.fill(pad_none);
    l.default_pad[punch] = button::west;
    l.default_pad[kick] = button::south;
    l.default_pad[guard] = button::east;
    l.default_pad[action_start] = button::start;
    l.default_pad[action_coin] = button::north;
    l.default_pad[action_menu] = button::back;
    l.pad_actions = {punch, kick, guard, action_start, action_coin, action_menu};

    l.player_help = "Change the punch, kick, guard, start, coin and menu buttons. The stick and the D-pad move.";
    return l;
}

// Defined at namespace scope, so references to it stay valid until the program shuts down.
const control_layout controls_instance = make_controls();

class host final : public game_host {
public:
    const game::profile* profile() const override { return game::profile_of("bk"); }
    const control_layout& controls() const override { return controls_instance; }
};

}  // namespace

std::unique_ptr<game_host> make_host() { return std::make_unique<host>(); }

const control_layout& fighting_controls() { return controls_instance; }

}  // namespace game::bk
