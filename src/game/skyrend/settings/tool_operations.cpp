/*
 * Sets two switches in the board's Skyrend state and holds a view button down for several frames.
 * The pulse's progress lives in the caller's view_pulse, so the same one must be passed on each
 * call.
 */
#include "game/skyrend/settings/tool_operations.h"

#include "core/board/corvin.h"
#include "game/framework/bus.h"
#include "game/skyrend/state/gameplay_state.h"

namespace game::skyrend {

namespace {

constexpr uint32_t current_view_address = 0x40F380;
constexpr int32_t pulse_frames = 6;

}  // namespace

void set_geometry_patch_off(corvin& board, bool off)
{
    if (const std::shared_ptr<gameplay_state> s = state_of(board))
        s->geometry_patch_off = off ? 1 : 0;
}

void set_draw_distance(corvin& board, bool on)
{
    if (const std::shared_ptr<gameplay_state> s = state_of(board))
        s->draw_distance_on = on ? 1 : 0;
}

void view_button_pulse(view_pulse& pulse, corvin& board, bool request)
{
    if (request && !pulse.held) {
        // The mask wraps view 3 round to view 0.
        pulse.view = (game::read8(board, current_view_address) + 1) & 3;
        pulse.frames_left = pulse_frames;
        pulse.held = 1;
    } else {
        pulse.held = request ? 1 : 0;
        // Letting go of the request does not cut a pulse short; the remaining frames still press
        // the button.
        if (pulse.frames_left == 0)
            return;
    }
    if (pulse.view < 3)
        board.inputs[0] &= uint8_t(~(1u << (5 + pulse.view)));
    else
        board.inputs[1] &= uint8_t(~1u);
    --pulse.frames_left;
}

}  // namespace game::skyrend
