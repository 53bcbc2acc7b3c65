#include "core/board/corvin.h"

// The board's calls into frame smoothing. The smoothing subsystem replaces
// this file (and the logic-frame members of corvin.h); until then smoothing
// stays off, so the board never asks for a capture, and the notifications
// of list and scroll writes have no listener.

void corvin::keep_smooth_state() {}

void corvin::swap_smooth_state() {}

void corvin::capture_logic_frame() {}

void corvin::note_list_write(int, uint32_t) {}

void corvin::note_scroll_write(uint32_t) {}

void corvin::clear_logic_frames()
{
    for (logic_frame& f : logic_frames)
        f = logic_frame{};
}
