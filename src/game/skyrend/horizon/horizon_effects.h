#pragma once

// On a widened picture the game's horizon object and its flat ground squares
// end short of the new sides. The object_effects_for hook recognises them by
// their object words and the memory their polygons lie in, widens the
// horizon and moves the ground squares' edges out to cover the view.

#include "core/game_api/gameplay.h"

#include <array>
#include <cstdint>

class corvin;

namespace game {
class fault_log;
}

namespace game::skyrend {

// The x edges, new x edges, z edges and new z edges of a ground square.
struct ground_edges {
    float x0, new_x0, x1, new_x1, z0, new_z0, z1, new_z1;
};

// Moves a vertex on a square's edge to the new edge; others keep their place.
void extend_ground_vertex(const ground_edges& e, float& x, float& y, float& z);

// Multiplies x by the factor.
void scale_horizon_x(float factor, float& x, float& y, float& z);

// The hook. A view that cannot be inverted or gives non-finite values is
// reported once to `faults` and the object keeps the default effects.
game::object_effects horizon_effects(corvin& board, fault_log& faults, uint32_t texture, uint32_t polygon,
                                     uint32_t size, const float* polygon_data);

}  // namespace game::skyrend
