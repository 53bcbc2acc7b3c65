/*
 * Checks a frame's cheat bits before storing them; a frame with no bits passes even without a
 * state.
 */
#include "game/framework/cheats.h"

namespace game {

std::string_view accept_cheats(gameplay_callbacks& game, uint32_t cheats)
{
    if ((cheats & ~game.supported_cheats) != 0 || (cheats != 0 && !game.state))
        return "replay uses unsupported cheats";
    if (game.state)
        game.state->cheats = cheats;
    return {};
}

}  // namespace game
