#include "game/framework/recorded_players.h"

#include <cstdio>

namespace game {

namespace {

recorded_player_loader& installed()
{
    static recorded_player_loader loader = nullptr;
    return loader;
}

}  // namespace

void set_recorded_player_loader(recorded_player_loader loader) { installed() = loader; }

std::unique_ptr<auto_play> load_recorded_player(const char* path, std::string_view game, const std::string& label)
{
    if (!installed()) {
        std::fprintf(stderr, "%s recording scenario: this program cannot read input recordings (%s)\n", label.c_str(),
                     path);
        return nullptr;
    }
    return installed()(path, game, label);
}

}  // namespace game
