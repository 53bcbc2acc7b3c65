/*
 * Finds a board's state by ROM key and then by checked cast, null when either fails.
 */
#include "game/brawlka/state/gameplay_state.h"

#include "core/board/corvin.h"

namespace game::bk {

std::shared_ptr<gameplay_state> state_of(corvin& board)
{
    if (board.roms.key != game_key)
        return nullptr;
    return std::dynamic_pointer_cast<gameplay_state>(board.gameplay.state);
}

}  // namespace game::bk
