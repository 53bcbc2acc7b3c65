#pragma once

// The scenery tables, records and models lie in the data ROM at
// 0x200000-0x2FFFFF. Every read of them is checked first: an address that
// falls outside means the game's data is not the layout the hooks know.

#include <cstdint>

class corvin;

namespace game::skyrend {

inline constexpr uint32_t data_rom_first = 0x200000;
inline constexpr uint32_t data_rom_end = 0x300000;

// Throws a game::data_fault ("Skyrend draw distance: invalid scenery ROM
// address ...") unless [address, address + size) lies in the data ROM.
void check_scenery_rom_range(uint32_t address, uint32_t size);

// The checked 32-bit word (and float) at the address.
uint32_t check_scenery_rom_address(corvin& board, uint32_t address, uint32_t size = 4);
float scenery_rom_float(corvin& board, uint32_t address);

}  // namespace game::skyrend
