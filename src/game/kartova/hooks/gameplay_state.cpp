/*
 * Casts the board's generic game state to Kartova's, sharing its ownership.
 */
#include "game/kartova/hooks/gameplay_state.h"

#include "core/board/corvin.h"

namespace game::kv {

std::shared_ptr<gameplay_state> state_of(corvin& board)
{
    return std::dynamic_pointer_cast<gameplay_state>(board.gameplay.state);
}

}  // namespace game::kv
