/*
 * Runs three display-list steps in a fixed order for one write, each in its own try block, so a
 * data_fault in one is noted and the later steps still run. Only the last step can change the list
 * word, after the other two have used it.
 */
#include "game/skyrend/scenery/interpolation.h"

#include "game/framework/data_fault.h"

namespace game::skyrend {

std::vector<game::extra_object> interpolation_objects(corvin& board, gameplay_state& s, fault_log& faults,
                                                      uint32_t& list_word)
{
    try {
        capture_camera(board, s, list_word);
    } catch (const data_fault& f) {
        faults.note(f, "the scenery camera is not kept for this frame");
    }
    try {
        interpolate_camera(board, s, list_word);
    } catch (const data_fault& f) {
        faults.note(f, "the credits camera is not fitted for this frame");
    }
    try {
        return draw_distance_scenery(board, s, list_word);
    } catch (const data_fault& f) {
        faults.note(f, "the far scenery is not added for this pass");
    }
    return {};
}

}  // namespace game::skyrend
