#pragma once

// Row makers shared by both menus' binding pages.

#include "host/games/game_host/menu_page.h"

#include <functional>
#include <string>

class menu_ui;

// A binding's row: its value, the prompt it opens and what Delete does.
menu_item binding_row(std::string label, std::string help, std::function<std::string()> value,
                      std::function<void()> capture, std::function<void()> clear);

// The player's steering response: an odd step toggles it, and every step
// runs `changed`.
menu_item steering_curve_row(bool* standard, std::function<void()> changed);

// Pushes the page `build` makes.
std::function<void()> push_built(menu_ui* menu, std::function<menu_page()> build);
