#pragma once

// Kartova's registration records. The game registers itself under "kv"
// before main; everything else reaches the records through the registry.

#include <cstdint>

namespace game::kv {

// The 40 car records of the game's RAM, 640 bytes each from 0x400D00.
inline constexpr uint32_t car_records = 0x400D00;
inline constexpr uint32_t car_record_size = 640;
inline constexpr int car_count = 40;

// n + 1 when `address` is car record n's address exactly, else 0.
int16_t car_slot_of_record(uint32_t address);

}  // namespace game::kv
