#pragma once

// The menu callbacks every front end gives its game hosts: pushing and
// replacing pages, the Back row of its pages, prompts, refresh, 8-second
// notices and closing, each bound to one menu. The front ends add the
// settings mark and the test-menu request their own way.

#include "host/games/game_host/menu_page.h"

#include <functional>

struct game_host_context;
class menu_ui;

void bind_menu_callbacks(game_host_context& context, menu_ui& menu, std::function<menu_item()> back_row);
