#pragma once

// Small rules tied to known places of the game's program: reads that keep
// the detailed models, forget the tyre wear or note which objects the game
// found visible; the display-list hooks that name the player's car as the
// reference record, list the cars for frame smoothing and draw the player's
// own car whole in the rear view.

#include "core/game_api/gameplay.h"
#include "game/kartova/hooks/gameplay_state.h"

#include <cstdint>
#include <vector>

class corvin;

namespace game::kv {

// The read32 window: the polygon budget up to the visibility tables.
inline constexpr address_window patched_read32_range{0x5011B0, 0x501ADC};

// At most this many visibility tests are kept a frame.
inline constexpr std::size_t max_visibility_reads = 4096;

// read32: 0x7FFFFFFF budget reads, visibility notes, the rear-view flip.
uint32_t patch_read32(corvin& board, gameplay_state& state, uint32_t pc, uint32_t address, uint32_t value);

// geometry_read: the tyre-wear value and the distant-model switch.
uint32_t patch_geometry_read(const gameplay_state& state, uint32_t pc, uint32_t value);

// remap_unlisted_object: the player's car in the rear view gets its body.
void rear_view_remap(corvin& board, uint32_t tag, uint32_t& texture, uint32_t& polygon, uint32_t& size);

// marks_reference_record: the player's car drawn by the main car routine.
bool is_player_reference_record(corvin& board, uint32_t tag);

// tracked_objects: the first eight cars taking part, with their positions
// and whether their course cell is hidden.
std::vector<tracked_object> tracked_cars(corvin& board, uint32_t tag);

}  // namespace game::kv
