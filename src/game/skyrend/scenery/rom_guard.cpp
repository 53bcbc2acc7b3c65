/*
 * Checks addresses against the data ROM's bounds before words or floats are read from the board.
 */
#include "game/skyrend/scenery/rom_guard.h"

#include "game/framework/bus.h"
#include "game/framework/data_fault.h"

#include <bit>

namespace game::skyrend {

void check_scenery_rom_range(uint32_t address, uint32_t size)
{
    // The sum is 64-bit because 0x200000 + 0xFFE00000 would wrap to 0 in 32 bits and pass. A word
    // at 0x2FFFFC still fits exactly.
    if (address < data_rom_first || uint64_t(address) + size > data_rom_end)
        game::fail("Skyrend draw distance: invalid scenery ROM address %08x", address);
}

uint32_t check_scenery_rom_address(corvin& board, uint32_t address, uint32_t size)
{
    check_scenery_rom_range(address, size);
    return game::read_u32(board, address);
}

float scenery_rom_float(corvin& board, uint32_t address)
{
    return std::bit_cast<float>(check_scenery_rom_address(board, address));
}

}  // namespace game::skyrend
