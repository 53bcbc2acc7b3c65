#pragma once

// Rival paint: with the rival-cars option each rival car is drawn with the
// player car's detailed model, and every painted face of that model takes
// the colour of the nearest painted face of the rival's own model, so the
// rival keeps its livery. The object-remap hook swaps the model and leaves
// in the board's mapping which face gets which colour; the car-object hook
// then installs the surface function for exactly that object. The same
// remap also swaps the player's livery models for the chosen extra car's
// body while the standalone colour applies.

#include "core/game_api/gameplay.h"
#include "core/render3d/object_records.h"
#include "game/framework/data_fault.h"
#include "game/kartova/hooks/gameplay_state.h"

#include <glm/vec3.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class corvin;

namespace game::kv {

inline constexpr uint32_t keep_colour = 0xFFFFFFFF;
using face_table = std::vector<uint32_t>;  // per face: texture-RAM index of its colour, or keep_colour

struct rival_paint_mapping {
    uint32_t tag = 0;      // the request last remapped for rival paint; 0 = none
    uint32_t polygon = 0;  // the polygon put into it
    std::shared_ptr<const face_table> faces;
    std::map<std::pair<uint32_t, uint32_t>, std::shared_ptr<const face_table>> cache;  // (rival, player descriptor)
    // The models that carry the arcade car's livery; read once from the program.
    std::optional<std::vector<uint32_t>> livery_models;
};

// One face of a model: the quad (or triangle, c3 = c2) the decoder draws.
struct body_face {
    std::array<glm::vec3, 4> c{};
    glm::vec3 normal{0.0f};
    uint32_t texture = 0;  // texture-RAM index
    bool painted = false;
};

// The faces of the model of the descriptor at `descriptor`; throws
// data_fault on model data that is broken or does not end.
std::vector<body_face> body_faces(corvin& board, uint32_t descriptor);

float point_triangle_distance2(glm::vec3 p, const std::array<glm::vec3, 3>& triangle);

// The face table for a rival body `rival` and the player's descriptor `player`.
face_table nearest_painted_faces(corvin& board, uint32_t rival, uint32_t player);

// remap_object. Faults in the game's tables leave the object as it is and
// are logged once.
void rival_paint_remap(corvin& board, const gameplay_state& state, rival_paint_mapping& mapping, fault_log& log,
                       uint32_t tag, uint32_t& texture, uint32_t& polygon, uint32_t& size);

// The surface function that paints the faces of `faces`, then runs the
// object's earlier surface function.
using surface_function = decltype(game::object_effects::surface);
surface_function rival_paint_surface(corvin& board, std::shared_ptr<const face_table> faces, surface_function earlier);

// The models of the arcade car's livery: those named by 0xFCD399, by the 16
// pointers at 0xFD377A and the 3 at 0xFD4A39.
std::vector<uint32_t> read_livery_models(corvin& board);

}  // namespace game::kv
