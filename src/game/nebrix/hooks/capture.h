#pragma once

// Objects the game sends to the geometry processor, captured so that the
// widened view can draw them again (their position, rotation and models).

#include "core/render3d/object_records.h"
#include "game/nebrix/hooks/gameplay_state.h"

#include <cstdint>
#include <vector>

class corvin;

namespace game::nbx {

// Starts a new capture frame for the game's frame word, or only moves the
// word on when it continues the current one.
void start_capture_frame(gameplay_state& s, uint32_t word);

// The game's stock models for an object of the briefing lists, by its flags
// byte, read from the program.
std::vector<game::extra_object> default_models(corvin& board, bool patches_off, uint8_t flags);

// Captures the object at `address`: a listed object (of the game's object
// lists) or an ordinary one.
void capture_object(corvin& board, gameplay_state& s, uint32_t address, bool listed);

}  // namespace game::nbx
