/*
 * Gives hooks typed access to the board's memory, with floats carried as the bits of a 32-bit
 * word. The helpers keep no state of their own. Most go through the board's read and write calls,
 * while the unhooked read, and the stack word built on it, use read_map.
 */
#include "game/kartova/game_memory.h"

#include "core/board/corvin.h"

#include <bit>

namespace game::kv {

uint8_t read8(corvin& board, uint32_t address) { return board.read8(address); }
uint16_t read16(corvin& board, uint32_t address) { return board.read16(address); }
uint32_t read32(corvin& board, uint32_t address) { return board.read32(address); }
float read_float(corvin& board, uint32_t address) { return std::bit_cast<float>(board.read32(address)); }
void write32(corvin& board, uint32_t address, uint32_t value) { board.write32(address, value); }

void update8(corvin& board, uint32_t address, uint8_t value)
{
    if (board.read8(address) != value)
        board.write8(address, value);
}

void update16(corvin& board, uint32_t address, uint16_t value)
{
    if (board.read16(address) != value)
        board.write16(address, value);
}

void update32(corvin& board, uint32_t address, uint32_t value)
{
    if (board.read32(address) != value)
        board.write32(address, value);
}

void update_float(corvin& board, uint32_t address, float value)
{
    // The comparison is on bits, not on float values: 0.0 and -0.0 count as different, and a NaN
    // with the same bits is not written again.
    update32(board, address, std::bit_cast<uint32_t>(value));
}

uint16_t bus16(corvin& board, uint32_t address) { return board.read16(address & ~1u); }
uint32_t bus32(corvin& board, uint32_t address)
{
    // The low half comes first. Address 0x1001 reads the halves at 0x1000 and 0x1002, since bus16
    // clears bit 0 of both.
    return uint32_t(bus16(board, address)) | uint32_t(bus16(board, address + 2)) << 16;
}
float bus_float(corvin& board, uint32_t address) { return std::bit_cast<float>(bus32(board, address)); }

uint32_t read32_unhooked(corvin& board, uint32_t address)
{
    return (board.read_map(address) & 0xFFFF) | (board.read_map(address + 2) & 0xFFFF) << 16;
}

uint32_t stack_word(corvin& board) { return read32_unhooked(board, board.cpu.SP()); }

uint8_t scene(corvin& board) { return board.read8(scene_address); }
uint32_t player_record(corvin& board) { return board.read32(player_address); }
bool standalone(corvin& board) { return board.read8(link_setting_address) == 0; }

}  // namespace game::kv
