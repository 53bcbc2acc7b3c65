#pragma once

// The two-cabinet mode's Controls pages: one player row for every player
// the game allows (joined or not), Swap controllers, and each player's page
// with the controller choice, the binding pages and reset to defaults. The
// mode keeps one set of bindings per player in `cabinet_controls`; every
// change is copied into the player's own cabinet (when it runs) by
// `apply_player_bindings`, which also reassigns the mode's gamepads.

#include "host/games/controls/pad_assignment.h"
#include "host/games/game_host/menu_page.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

struct cabinet_menu_state;
struct local_multiplayer_info;

namespace game {
struct cabinet_inputs;
}

constexpr int cabinet_player_slots = 4;

// The mode's controls, kept for the mode's life; the pages hold a reference.
struct cabinet_controls {
    // The mode's menu, its running cabinets (their count, and each one's
    // settings with its mark for writing).
    cabinet_menu_state* cabinets = nullptr;
    platform::gamepad_system* gamepads = nullptr;
    const control_layout* layout = nullptr;
    // The game's local multiplayer: its most players and the analog row's help.
    const local_multiplayer_info* multiplayer = nullptr;

    std::array<player_bindings, cabinet_player_slots> bindings;
    std::array<pad_slot, cabinet_player_slots> pads;
    // Gamepad ids each player is given first when they are connected; 0 none.
    std::array<uint32_t, cabinet_player_slots> preferred{};
    // The gamepad each player joined with; 0 none.
    std::array<uint32_t, cabinet_player_slots> joined{};
    uint32_t queued_join = 0;  // the gamepad of a second player's queued join; 0 none
    // Gives the player's live input a fresh state (its gamepad changed under
    // it); empty: nothing to reset.
    std::function<void(int player)> reset_input_state;
};

// The number of players the game allows (at most four).
int max_players(const cabinet_controls& c);
// The game's inputs by the layout's game key; null when it has none.
const game::cabinet_inputs* cabinet_inputs_for(const cabinet_controls& c);

// The page the root page's "Controls" row opens.
menu_page cabinet_controls_page(cabinet_controls& c);
menu_page cabinet_player_page(cabinet_controls& c, int player);
menu_page cabinet_keyboard_page(cabinet_controls& c, int player);
menu_page cabinet_pad_buttons_page(cabinet_controls& c, int player);
menu_page cabinet_analog_axes_page(cabinet_controls& c, int player);

std::string cabinet_pad_choice_label(cabinet_controls& c, int player);
void cycle_cabinet_pad_choice(cabinet_controls& c, int player, int step);
// Players 1 and 2 exchange controllers, whatever the number of players.
void swap_controllers(cabinet_controls& c);
void reset_cabinet_player_controls(cabinet_controls& c, int player);

// Copies player i's bindings into cabinet i (when it runs) and marks its
// settings for writing, reassigns the gamepads and redraws the menu.
void apply_player_bindings(cabinet_controls& c, int player);
// The same for every player the game allows, in order.
void apply_every_player(cabinet_controls& c);
