/*
 * Gives the hooks their state, through a checked downcast, and a widened column count that is
 * never negative.
 */
#include "game/nebrix/hooks/gameplay_state.h"

#include "core/board/corvin.h"

namespace game::nbx {

std::shared_ptr<gameplay_state> state_of(corvin& board)
{
    return std::dynamic_pointer_cast<gameplay_state>(board.gameplay.state);
}

int widened_columns(const corvin& board) { return board.wide_frame && board.side_columns > 0 ? board.side_columns : 0; }

}  // namespace game::nbx
