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

// The object at `address` as the game poses it: its position (+12, +16,
// +20), its model (texture at +6, polygon through the pointer at +2) and its
// rotation, the scale at +0x38 times turns about z by -(u16 at +0x42) and
// about y by -(u16 at +0x40).
captured_object posed_object(corvin& board, uint32_t address);

// An object the game draws, as the geometry reads capture it: posed, or for
// the lattice objects (behaviour 0xDB88C) at 2.5 times a turn about z by
// -(u16 at +0x1C).
captured_object ordinary_object(corvin& board, const gameplay_state& s, uint32_t address);

// Rows of a turn about z by -angle (game units), scaled.
std::array<float, 9> turned_z(float scale, uint16_t angle);
std::array<float, 9> scaled(float scale);

// Captures the object at `address`: a listed object (of the game's object
// lists) or an ordinary one.
void capture_object(corvin& board, gameplay_state& s, uint32_t address, bool listed);

}  // namespace game::nbx
