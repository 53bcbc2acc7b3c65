#pragma once

// The program's one game host, built on first use: its game fixes every
// game-dependent choice of the start-up. The game is Kartova unless CV_GAME
// names another game this program has a host for.

#include <memory>
#include <string_view>

class game_host;

game_host& game_host_instance();

// A host for the game with that key ("kv", "nbx", "skyrend", "bk"); null for any other.
std::unique_ptr<game_host> make_game_host(std::string_view game_key);
