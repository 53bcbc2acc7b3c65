#pragma once

// The program's one game host, built on first use: its game fixes every
// game-dependent choice of the start-up. The game is the one CV_GAME names;
// without it the synthetic board program when the command line's folder
// holds it, else Kartova.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class game_host;
class environment;

// The first call chooses the game from the command line (args[0] is the
// program name) and the environment; later calls return the same host.
game_host& game_host_instance(const std::vector<std::string>& args = {});

// The key of the game the program runs (see above).
std::string program_game_key(const std::vector<std::string>& args, const environment& env);

// A host for the game with that key ("kv", "nbx", "skyrend", "bk", "cvsynth");
// null for any other.
std::unique_ptr<game_host> make_game_host(std::string_view game_key);
