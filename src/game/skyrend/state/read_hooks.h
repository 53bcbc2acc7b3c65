#pragma once

// Skyrend's hooks on what the main CPU reads: the geometry processor's word
// that sets the far clip, the two cheats on the player's own records, and
// the camera kept per display-list bank for frame smoothing.

#include "game/skyrend/state/gameplay_state.h"

#include <cstdint>
#include <optional>

class corvin;

namespace game {
class fault_log;
}

namespace game::skyrend {

// The game reads the far-clip distance from the geometry processor at this
// PC; the hook answers 256.0 (a float's bits) so that far scenery is kept.
inline constexpr uint32_t far_clip_read_pc = 0x2FC8E;
inline constexpr uint32_t far_clip_value = 0x43800000;

// The main-CPU PC window of the cheats' reads (both ends included).
inline constexpr uint32_t cheat_pc_low = 0x1F142;
inline constexpr uint32_t cheat_pc_high = 0x1FD6F;

// Cheat bits: 0 the player takes no damage, 1 the missile magazine refills.
inline constexpr uint32_t cheat_no_damage = 1u << 0;
inline constexpr uint32_t cheat_missiles = 1u << 1;
inline constexpr uint32_t supported_cheats = cheat_no_damage | cheat_missiles;

// The two aircraft records a player may own, and the word that names the
// current player's.
inline constexpr uint32_t player_records[2] = {0x40B400, 0x40B800};
inline constexpr uint32_t current_player_address = 0x40F32C;

// The rule of the geometry patch: the far-clip word unless switched off.
uint32_t geometry_word_rule(bool patch_off, uint32_t pc, uint32_t value);

// The geometry_read hook.
uint32_t patch_geometry_read(const gameplay_state& s, uint32_t pc, uint32_t value);

// The read16 hook (8-bit and aligned 16-bit reads in the cheats' window).
// A magazine size of 0 or less in the game's table is reported once to
// `faults` and the read passes unchanged.
uint16_t missile_magazine_read16(corvin& board, gameplay_state& s, fault_log& faults, uint32_t pc,
                                 uint32_t address, uint16_t value);

// The bank's camera while it is at most two frames old and valid.
std::optional<camera_matrix> recent_bank_camera(const corvin& board, const gameplay_state& s, int bank);

}  // namespace game::skyrend
