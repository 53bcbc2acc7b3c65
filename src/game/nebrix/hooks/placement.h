#pragma once

// Captured objects drawn again where the widened view reaches, and the
// briefing view's objects rebuilt from the game's tables. The game writes
// its objects into the display list at a few sites; at each of them the
// objects captured so far are repeated on a lattice around the camera, those
// in front of the widened view are kept, and all of them are handed to the
// display list at the briefing view's position, undone from the view's own
// matrix so that they sit in the camera's space.

#include "core/render3d/object_records.h"
#include "game/nebrix/hooks/gameplay_state.h"

#include <array>
#include <cstdint>
#include <vector>

class corvin;

namespace game::nbx {

// The camera the placement works from: its position (R25 + 0x7700, 0x7704,
// 0x7708) and its rotation, nine floats from R25 + 0x7570 in the display
// list's matrix layout (the images of the x, y and z axes), which takes an
// offset from the camera into the camera's space.
struct camera_view {
    std::array<int32_t, 3> position{};
    std::array<float, 9> rotation{};
};
camera_view camera_of(corvin& board);

// Repeats `o`, at `offset` from the camera, on its lattice and stores the
// copies of its models that the view (widened by `side_columns`) can show.
void place_object(corvin& board, gameplay_state& s, const camera_view& camera, const captured_object& o,
                  std::array<double, 3> offset, int side_columns);

// The briefing scene's objects from the game's tables, placed.
void place_briefing(corvin& board, gameplay_state& s, const camera_view& camera, int side_columns);

// The hook at the object-writing sites (display-list write at word `index`,
// which it moves to the briefing view's word when it hands objects over).
std::vector<game::extra_object> placed_objects(corvin& board, gameplay_state& s, int side_columns,
                                               uint32_t& index);

}  // namespace game::nbx
