#include "core/board/io_board_stand_in.h"

#include <algorithm>

namespace {

// The board's program ROM: region bytes, padded with 0xFF when shorter and cut
// when longer.
std::vector<uint8_t> program_rom(const std::vector<uint8_t>& region, std::size_t size)
{
    std::vector<uint8_t> rom(size, 0xFF);
    std::copy_n(region.begin(), std::min(size, region.size()), rom.begin());
    return rom;
}

}  // namespace

io_board::io_board(const std::vector<uint8_t>& region, uint8_t* w) : rom(program_rom(region, rom_size)), window(w)
{
    eeprom.fill(0xFFFF);
}

void io_board::reset() {}

void io_board::run(double) {}

io_board2::io_board2(const std::vector<uint8_t>& region, uint8_t* w) : rom(program_rom(region, rom_size)), window(w)
{
    eeprom.fill(0xFFFF);
}

void io_board2::reset() { output = 0; }

void io_board2::run(double) {}
