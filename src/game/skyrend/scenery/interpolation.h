#pragma once

// Skyrend's display-list hook. On every main-CPU write into a display-list
// bank it, in order: keeps a verified copy of a scenery camera matrix the
// game has just written (the bank camera frame smoothing uses); during the
// end credits collects the model points and the transformed points the game
// writes and fits the camera between them; and at the end of a scenery pass
// returns the scenery records of the 256 grid cells around the camera that
// the game left out, to be drawn where the pass's first scenery object was.
//
// A check of the game's data that fails leaves that step's work undone for
// the write (the bank's camera stays invalid, the pass adds nothing) and is
// reported once to the fault log.

#include "core/render3d/object_records.h"
#include "game/skyrend/state/gameplay_state.h"

#include <optional>
#include <vector>

class corvin;

namespace game {
class fault_log;
}

namespace game::skyrend {

// Step 1: the scenery camera, at PC 0x2FFAE.
void capture_camera(corvin& board, gameplay_state& s, uint32_t list_word);

// Step 2: the credits camera, at PC 0x26D8 called from 0x3AFA0.
void interpolate_camera(corvin& board, gameplay_state& s, uint32_t list_word);

// The least-squares camera that maps the pairs' model points onto their list
// points, when it is a rotation that predicts every pair; else nullopt.
std::optional<camera_matrix> fit_credits_camera(const std::vector<point_pair>& pairs);

// Step 3: the draw-distance top-up. May rewrite list_word to the list
// position the objects are drawn at.
std::vector<game::extra_object> draw_distance_scenery(corvin& board, gameplay_state& s, uint32_t& list_word);

// The extra_objects hook: the three steps, each guarded on its own.
std::vector<game::extra_object> interpolation_objects(corvin& board, gameplay_state& s, fault_log& faults,
                                                      uint32_t& list_word);

}  // namespace game::skyrend
