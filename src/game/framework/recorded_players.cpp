/*
 * Keeps one loader and one failure count for the whole program. A load fails either because no
 * loader is installed or because the loader returns null, and both are counted here.
 */
#include "game/framework/recorded_players.h"

#include <cstdio>

namespace game {

namespace {

recorded_player_loader& installed()
{
    static recorded_player_loader loader = nullptr;
    return loader;
}

std::size_t& failures()
{
    static std::size_t count = 0;
    return count;
}

}  // namespace

void set_recorded_player_loader(recorded_player_loader loader) { installed() = loader; }

std::unique_ptr<auto_play> load_recorded_player(const char* path, std::string_view game, const std::string& label)
{
    if (!installed()) {
        std::fprintf(stderr, "%s recording scenario: this program cannot read input recordings (%s)\n", label.c_str(),
                     path);
        ++failures();
        return nullptr;
    }
    // No message is printed for a null player, since the loader has already written its own line.
    std::unique_ptr<auto_play> player = installed()(path, game, label);
    if (!player)
        ++failures();
    return player;
}

std::size_t recorded_player_failures() { return failures(); }

}  // namespace game
