/*
 * Turns main-CPU addresses into reads and writes of the board's two RAMs and its program image.
 * RAM accesses go through one lookup that picks the memory and the offset, then through the
 * byte-image helpers that move the value. Program reads go through rom_view, which tests against
 * the loaded length. An address outside both RAM windows comes back as an empty optional, or as
 * false from a write.
 */
#include "game/brawlka/memory/game_memory.h"

#include "core/board/corvin.h"
#include "game/framework/byte_image.h"
#include "game/framework/program_image.h"

namespace game::bk {

namespace {

// The memory that holds a main-CPU address and the address's offset in it;
// null outside both RAMs.
template <class Board>
auto* ram_of(Board& board, uint32_t address, uint64_t& offset)
{
    // Tests only the 1 MiB window, not the vector's length, so an offset from here may still lie
    // past the end of the memory. 0x407483 gives offset 0x7483 in this RAM, and 0x50130C gives
    // 0x130C in work RAM.
    if (address >= ram_base && address < ram_base + 0x100000) {
        offset = address - ram_base;
        return &board.ram_a;
    }
    if (address >= work_ram_base && address < work_ram_base + 0x100000) {
        offset = address - work_ram_base;
        return &board.work_ram;
    }
    // The cast gives this return the same pointer type as the other two, which the deduced return
    // type requires; for a const board it is a pointer to const.
    return static_cast<decltype(&board.ram_a)>(nullptr);
}

template <class Value, class Read>
std::optional<Value> read_ram(const corvin& board, uint32_t address, Read read)
{
    uint64_t offset = 0;
    const std::vector<uint8_t>* memory = ram_of(board, address, offset);
    if (!memory)
        return std::nullopt;
    return read(*memory, offset);
}

}  // namespace

std::size_t ram_size(const corvin& board) { return board.ram_a.size(); }

std::optional<uint8_t> ram_u8(const corvin& board, uint32_t address)
{
    return read_ram<uint8_t>(board, address, game::image_u8);
}

std::optional<uint16_t> ram_u16(const corvin& board, uint32_t address)
{
    return read_ram<uint16_t>(board, address, game::image_u16);
}

std::optional<int16_t> ram_i16(const corvin& board, uint32_t address)
{
    const std::optional<uint16_t> v = ram_u16(board, address);
    if (!v)
        return std::nullopt;
    // Same 16 bits read as signed: 0xFFFF becomes -1.
    return int16_t(*v);
}

std::optional<uint32_t> ram_u32(const corvin& board, uint32_t address)
{
    return read_ram<uint32_t>(board, address, game::image_u32);
}

std::optional<float> ram_float(const corvin& board, uint32_t address)
{
    return read_ram<float>(board, address, game::image_float);
}

bool put_ram_u8(corvin& board, uint32_t address, uint8_t value)
{
    uint64_t offset = 0;
    std::vector<uint8_t>* memory = ram_of(board, address, offset);
    // With no memory found, the write is not attempted and the result is false.
    return memory && game::put_u8(*memory, offset, value);
}

bool put_ram_u16(corvin& board, uint32_t address, uint16_t value)
{
    uint64_t offset = 0;
    std::vector<uint8_t>* memory = ram_of(board, address, offset);
    return memory && game::put_u16(*memory, offset, value);
}

rom_view::rom_view(const corvin& board) : bytes(board.roms.maincpu.data()), size(game::loaded_program_size(board)) {}

std::size_t rom_size(const corvin& board) { return game::loaded_program_size(board); }

bool rom_holds(const corvin& board, uint64_t address, uint64_t length)
{
    return rom_view(board).holds(address, length);
}

// Makes a new view, and so looks up the loaded length, on each call; a loop should keep one
// rom_view instead.
std::optional<uint8_t> rom_u8(const corvin& board, uint64_t address) { return rom_view(board).u8(address); }

std::optional<uint16_t> rom_u16(const corvin& board, uint64_t address) { return rom_view(board).u16(address); }

std::optional<uint32_t> rom_u32(const corvin& board, uint64_t address) { return rom_view(board).u32(address); }

}  // namespace game::bk
