#pragma once

// The Controls pages' test bench: a racing layout shaped like the racing
// game's (eleven labelled actions, seven on the pad-buttons page, the
// steering setting) registered with three analog channels of player 1, a
// two-player variant whose Menu is player 1's only, fake gamepads, a
// headless menu, and helpers that find and work a page's rows.

#include "core/game_api/records.h"
#include "fake_devices.h"
#include "host/games/game_host/game_host.h"
#include "host/menus/controls_menu/cabinet_controls.h"
#include "host/menus/controls_menu/single_controls.h"
#include "host/menus/menu/pages/cabinet_pages.h"
#include "host/user_data/settings/app_settings.h"
#include "menu_fixture.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace controls_menu_test {

using namespace controls_test;
using namespace menu_test;

// The GUID texts of the fake gamepads: two models.
inline const std::string guid_a = "030000005e040000e002000000007801";
inline const std::string guid_b = "030000004c050000cc09000000006800";

// Channels 0-2 "Wheel", "Accelerator", "Brake" of player 1, on the left
// stick's X, the right trigger and the left trigger by default.
const control_layout& racing_layout();
// The same with a second player, who has no Menu action.
const control_layout& two_player_layout();
const game::cabinet_inputs& racing_inputs();
// The racing inputs plus channel 3 "Throttle" of player 2.
const game::cabinet_inputs& two_player_inputs();

std::vector<std::string> row_labels(const menu_page& page);
const menu_item& find_row(const menu_page& page, const std::string& label);
std::string value_of(const menu_page& page, const std::string& label);

// Pushes `page`, selects the row and activates it as Enter would.
void activate(menu_ui& menu, menu_page page, const std::string& label);
// Opens the row's capture prompt afresh: the menu reopened on a root page,
// then the row's page pushed and the row activated.
void open_prompt(menu_ui& menu, menu_page page, const std::string& label);
// Sends events to the menu, in order.
void send(menu_ui& menu, const std::vector<SDL_Event>& events);

// The single cabinet's front end.
struct single_bench : ::testing::Test, menu_fixture {
    fake_gamepad_system gamepads;
    app_settings settings;
    player_pads pads;
    bool changed = false;
    bool swap = false;
    std::array<player_input_state, 2> states{};
    const control_layout* layout = &racing_layout();
    const game::cabinet_inputs* inputs = &racing_inputs();

    single_bench();
    single_controls_state state();
    // Connects gamepads and assigns them as the front end does.
    void connect(std::vector<fake_pad_entry> entries);
};

// The two-cabinet mode with four players allowed and one running.
struct cabinet_bench : ::testing::Test, menu_fixture {
    fake_gamepad_system gamepads;
    std::array<app_settings, 4> cabinet_settings;
    cabinet_menu_state cabinets;
    local_multiplayer_info multiplayer{true, "", "", "", "", "Change this player's steering and pedal axes.", true, 4};
    cabinet_controls controls;
    std::vector<int> states_reset;

    cabinet_bench();
    void connect(std::vector<fake_pad_entry> entries);
};

}  // namespace controls_menu_test
