#pragma once

// The Live Monitor mirror. A Live Monitor board runs the linked race a second
// time to show it; the human racers reach it through the link, but its
// computer-driven cars would drift away from the master's. Before each linked
// frame the observer takes copies of the master's computer-driven car
// records; while its game runs, each copy is put into the observer's memory
// the moment the game reads that car's course cell, so the game continues
// from the master's data.

#include "game/framework/data_fault.h"
#include "game/kartova/hooks/gameplay_state.h"

#include <cstdint>

class corvin;

namespace game::kv {

// The instruction at which the game reads a car's course cell, the car
// record's address in R25.
inline constexpr uint32_t mirror_read_pc = 0xFEDD6B;
inline constexpr int mirror_record_register = 25;
// The byte both boards must agree on before anything is mirrored.
inline constexpr uint32_t mirror_match_address = 0x501934;
inline constexpr uint32_t mirror_body_offset = 20;

// mirror_source: `source` is the linked master, or null once the observer
// follows none. A source that is not the linked master, a racer count
// outside 1 to 4 or cars whose drivers differ mirror nothing this frame and
// are logged once.
void mirror_master_race(corvin& observer, gameplay_state& state, corvin* source, fault_log& log);

// read16 while the PC is at mirror_read_pc: the mirrored copy of the car
// whose course cell the game reads.
uint16_t mirror_car_read16(corvin& observer, gameplay_state& state, uint32_t pc, uint32_t address, uint16_t value);

}  // namespace game::kv
