#pragma once

// The analyses that compare a new logic frame with the newest slot before
// the slots rotate: hidden tracked objects carried into the new frame so
// that they still have a partner to blend with, the camera's orientation
// tested for continuity and filtered into a smooth orientation and turn
// rate, and per tagged object how steady its direction stays in the raw
// and in the filtered camera's view. Pure functions of the two frames and
// the game's camera settings.

#include "core/smoothing/frame_records.h"

namespace smoothing {

// How far a tracked object may move between two logic frames and still be
// carried while the game hides it.
inline constexpr float carry_distance = 8.0f;

struct camera_settings {
    float max_move = 0.0f;        // the camera's largest move per logic frame
    bool filter = false;          // the camera-filter switch
    bool tracked_hook = false;    // the game answers for tracked objects
};

void carry_tracked_objects(logic_frame& next, const logic_frame& newest, const camera_settings& s);
void track_camera(logic_frame& next, const logic_frame& newest, const camera_settings& s);
void track_directions(logic_frame& next, const logic_frame& newest);

}  // namespace smoothing
