/*
 * Finds the board's Skyrend state by a dynamic cast, null for another type, and empties the
 * records kept during a run.
 */
#include "game/skyrend/state/gameplay_state.h"

#include "core/board/corvin.h"

namespace game::skyrend {

void scenery_bank::clear()
{
    seen = 0;
    enabled = 0;
    saved_list_word = 0;
    armed = 0;
    reference_record = 0;
    drawn_records.clear();
}

std::shared_ptr<gameplay_state> state_of(corvin& board)
{
    return std::dynamic_pointer_cast<gameplay_state>(board.gameplay.state);
}

void reset_run_state(gameplay_state& s)
{
    for (scenery_bank& bank : s.scenery_banks)
        bank.clear();
    // Fresh records are marked invalid, so recent_bank_camera returns nothing until a camera is
    // stored again.
    s.bank_cameras = {};
    for (credits_point_list& list : s.credits_points) {
        list.points.clear();
        list.frame = 0;
    }
    s.cheats = 0;
}

}  // namespace game::skyrend
