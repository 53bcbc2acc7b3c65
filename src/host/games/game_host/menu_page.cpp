/*
 * Turns a zero-based player index into a one-based menu label.
 */
#include "host/games/game_host/menu_page.h"

std::string player_label(int n) { return "Player " + std::to_string(n + 1); }
