#pragma once

// The single cabinet's Controls pages: the Controls page with its player
// rows, each player's page (controller choice, keyboard, pad buttons, analog
// axes, reset to defaults) and the three binding pages whose rows open the
// capture prompts. The pages keep nothing of their own: every row reaches
// the front end's state through `single_controls_state` and applies each
// change at once, so the live input sees it on its next frame.

#include "host/games/controls/pad_assignment.h"
#include "host/games/game_host/menu_page.h"
#include "host/input/live_input/live_input.h"

#include <array>
#include <string>

struct app_settings;
class menu_ui;

namespace game {
struct cabinet_inputs;
}

// What the pages work on; all of it belongs to the front end and outlives
// the menu's pages, which copy this record.
struct single_controls_state {
    menu_ui* menu = nullptr;
    platform::gamepad_system* gamepads = nullptr;
    app_settings* settings = nullptr;  // both players' bindings
    player_pads* pads = nullptr;       // the players' open gamepads
    bool* settings_changed = nullptr;  // settings.ini is written when set
    bool* pad_swap = nullptr;          // the two players exchange gamepads
    std::array<player_input_state, 2>* input_states = nullptr;
    const control_layout* layout = nullptr;
    // The running game's inputs, found by the name the board's ROM regions
    // carry; null: the game has no analog channels.
    const game::cabinet_inputs* inputs = nullptr;
};

// The page the root page's "Controls" row opens.
menu_page controls_page(const single_controls_state& s);
menu_page player_controls_page(const single_controls_state& s, int player);
menu_page keyboard_page(const single_controls_state& s, int player);
menu_page pad_buttons_page(const single_controls_state& s, int player);
menu_page analog_axes_page(const single_controls_state& s, int player);

// The controller a player uses, as the player rows show it.
std::string pad_choice_label(const single_controls_state& s, int player);
// Steps the player's controller choice through "auto", each connected
// controller and "none".
void cycle_pad_choice(const single_controls_state& s, int player, int step);
// The two players exchange controllers.
void swap_pads(const single_controls_state& s);
// The player's keys, buttons, axes and choice back to the game's defaults.
void reset_player_controls(const single_controls_state& s, int player);
// Reassigns both players' gamepads after their choices changed; the players'
// input states start afresh when a gamepad changed.
void reassign_pads(const single_controls_state& s);
