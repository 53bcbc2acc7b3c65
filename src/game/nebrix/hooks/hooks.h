#pragma once

// Nebrix's hooks on the game's own code: the wide decision, the layer-cache
// rules, the frame start and reset, the geometry processor's traffic, the
// patched reads and the hidden coarse ground tiles. Each is called the way
// the board's hook table calls it.

#include "core/game_api/gameplay.h"
#include "game/nebrix/hooks/gameplay_state.h"

#include <cstdint>

class corvin;

namespace game {
class fault_log;
}

namespace game::nbx {

bool decide_wide_frame(corvin& board);
uint64_t layer3_key(const gameplay_state& s, int layer);
int layer_reuse_rule(const corvin& board, int layer);
void reset_run_state(gameplay_state& s);
void frame_begin_hook(corvin& board, gameplay_state& s);

uint32_t patch_geometry_write(corvin& board, gameplay_state& s, uint32_t value);
uint32_t patch_geometry_read(corvin& board, gameplay_state& s, uint32_t pc, uint32_t value);
uint32_t patch_read32(corvin& board, gameplay_state& s, uint32_t pc, uint32_t address, uint32_t value);
uint16_t patch_read16(corvin& board, gameplay_state& s, uint32_t pc, uint32_t address, uint16_t value);
game::object_effects effects_for_object(corvin& board, gameplay_state& s, game::fault_log& faults,
                                        uint32_t polygon_index);

// The windows the board watches for the read hooks.
inline constexpr game::address_window read32_window{0x400000, 0x40FFFC};
inline constexpr game::address_window read16_pc_window{0xDB1DD, 0xDCE68};

// The polygon addresses of the coarse ground grid's tiles, sorted (empty,
// after one log line, when the grid's table does not fit the program).
std::vector<uint32_t> coarse_grid_polygons(corvin& board, game::fault_log& faults);

}  // namespace game::nbx
