#include "core/board/corvin.h"

// The board's calls into frame smoothing. The smoothing subsystem replaces
// this file (and the logic-frame members of corvin.h); until then smoothing
// stays off, so the board never asks for a capture and no picture is
// blended. Display-list writes keep only what the live walk reads without
// smoothing: the game's extra objects under the written word, and the end
// of a bank's reference record when word 0 is written again. Tagging writes
// by the game's object-tag rules belongs to the capture and is left out:
// every list word carries tag 0.

void corvin::keep_smooth_state() {}

void corvin::swap_smooth_state() {}

void corvin::capture_logic_frame() {}

void corvin::note_list_write(int bank, uint32_t word_index)
{
    list_notes_t& notes = list_notes[std::size_t(bank & 1)];
    if (word_index == 0)
        notes.reference_record = -1;
    if (!gameplay.extra_objects)
        return;
    // The game may move the objects to another word of the list.
    uint32_t index = word_index;
    std::vector<game::extra_object> objects = gameplay.extra_objects(index);
    index &= render3d::list_index_mask;
    if (objects.empty())
        notes.extra_objects.erase(index);
    else
        notes.extra_objects[index] = std::move(objects);
}

void corvin::note_scroll_write(uint32_t) {}

void corvin::clear_logic_frames()
{
    for (logic_frame& f : logic_frames)
        f = logic_frame{};
}

// No blended picture is ever drawn: the walk's values stay as they are.
void corvin::smoothed_pair(const std::array<uint32_t, 8>&, float&, float&) {}

bool corvin::smoothed_object_pose(uint32_t, std::array<float, 12>&) { return false; }

void corvin::smoothed_matrix(std::size_t, const std::array<float, 12>& in, std::array<float, 12>& out) { out = in; }
