#include "core/board/corvin.h"
#include "core/smoothing/blend.h"

// The board's side of the blend: the blend of two of its logic frames with
// the game's settings, and the three accessors the display-list walk calls
// while it draws a blended picture (the walk's object cursor numbers the
// captured objects in list order).

void corvin::blend_slots(const smoothing::logic_frame& a, const smoothing::logic_frame& b, double w)
{
    smoothing::blend_settings g = smoothing::blend_settings::of(video_profile);
    g.full_picture = drawing_whole_screen;
    smoothing::blend_slots(smooth_blend, g, {a, b, &smooth_slots}, w);
}

void corvin::smoothed_pair(const std::array<uint32_t, 8>& key, float& a, float& b)
{
    smoothing::smoothed_pair(smooth_blend, blend_active, key, a, b);
}

bool corvin::smoothed_object_pose(uint32_t, std::array<float, 12>& pose)
{
    if (!blend_active)
        return false;
    return smoothing::smoothed_object_pose(smooth_blend, logic_object_cursor, pose, blend_pointers);
}

void corvin::smoothed_matrix(std::size_t index, const std::array<float, 12>& in, std::array<float, 12>& out)
{
    smoothing::smoothed_matrix(smooth_blend, blend_active, logic_object_cursor, index, in, out);
}
