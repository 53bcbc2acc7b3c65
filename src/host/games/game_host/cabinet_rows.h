#pragma once

// Rows of the controls table that several games' cabinets share.

#include "host/games/game_host/control_table.h"
#include "host/system/platform/input_devices.h"

#include <SDL_scancode.h>

// The front end's menu: the pad's View / Select.
inline constexpr control_row menu_row{
    .action = action_menu, .label = "Menu", .pad = platform::pad_button::back, .on_pad = true};

// A cabinet with a Start button and a coin slot for each of two players:
// keys 1 and 2 start, 5 and 6 insert coins; on the pad Start and Y.
inline constexpr control_row two_player_start_row{.action = action_start,
                                                  .label = "Start",
                                                  .keys = {SDL_SCANCODE_1, SDL_SCANCODE_2},
                                                  .pad = platform::pad_button::start,
                                                  .on_pad = true};
inline constexpr control_row two_player_coin_row{.action = action_coin,
                                                 .label = "Coin",
                                                 .keys = {SDL_SCANCODE_5, SDL_SCANCODE_6},
                                                 .pad = platform::pad_button::north,
                                                 .on_pad = true};
