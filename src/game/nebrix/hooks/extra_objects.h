#pragma once

// The objects Nebrix adds to what the game draws on a widened screen: the
// model swapped in for a side view, the far rows of the object grid, extra
// copies of repeated wall segments, and the bounds of polygon models. The
// display-list write hook chooses among them by the main CPU's program
// counter at the write.

#include "core/render3d/object_records.h"
#include "game/nebrix/hooks/gameplay_state.h"

#include <cstdint>
#include <vector>

class corvin;

namespace game {
class fault_log;
}

namespace game::nbx {

// The hook: extra objects for a display-list write at word `index` (which it
// may move).
std::vector<game::extra_object> path_objects(corvin& board, gameplay_state& s, game::fault_log& faults,
                                             uint32_t& index);

// A record of a model with nothing else set (brightness 1).
game::extra_object plain_object(uint32_t texture, uint32_t polygon);

// Copies of a wall segment beside the 4:3 view for `side_columns` columns.
int side_repeat_count(int side_columns);

// A model placed on the ground: turned about the vertical axis by
// heading - yaw, at ground position (x, z) turned by the yaw. Angles in the
// game's units (65,536 a turn).
game::extra_object ground_record(uint32_t texture, uint32_t polygon, uint16_t heading, uint16_t yaw, float x,
                                 float z);

// Bounds of the polygon model at `polygon` (bit 23: polygon RAM, else the
// polygon ROM), cached per address; zero bounds for a model that does not fit.
model_bounds polygon_bounds(corvin& board, gameplay_state& s, uint32_t polygon);

}  // namespace game::nbx
