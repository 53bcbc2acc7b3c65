#pragma once

// The program's one game host: its game fixes every game-dependent choice of
// the start-up. The game is the one CV_GAME names; without it the synthetic
// board program when the command line's folder holds it, else Kartova.
// main builds the host first and lets it go before it returns: a host holds
// the context it was started with, and nothing that outlives main may hold
// a board, a renderer or a context (at exit they are long gone).

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class game_host;
class environment;

class program_host {
public:
    // Chooses the game from the command line (args[0] is the program name)
    // and the environment and builds its host; a game without a host ends
    // the program with status 2.
    explicit program_host(const std::vector<std::string>& args);
    ~program_host();
    program_host(const program_host&) = delete;
    program_host& operator=(const program_host&) = delete;

    game_host& host() const { return *m_host; }

private:
    std::unique_ptr<game_host> m_host;
};

// The host of the live program_host (there is one at a time).
game_host& game_host_instance();

// The key of the game the program runs (see above).
std::string program_game_key(const std::vector<std::string>& args, const environment& env);

// A host for the game with that key ("kv", "nbx", "skyrend", "bk", "cvsynth");
// null for any other.
std::unique_ptr<game_host> make_game_host(std::string_view game_key);
