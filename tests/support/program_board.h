#pragma once

// A real board for a game's hook tests: the test writes a program image
// before the board is built, the CPU stays idle, and the test sets the
// registers and RAM a hook sees itself.

#include "core/board/corvin.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace board_test {

// A program image of the size the board reads, erased (0xFF), and a small
// polygons ROM. Values are little-endian.
struct program_image {
    std::vector<uint8_t> image = std::vector<uint8_t>(corvin::program_reach, 0xFF);
    std::vector<uint8_t> polygons = std::vector<uint8_t>(16, 0);

    void put8(uint32_t address, uint8_t v) { image[address] = v; }
    void put16(uint32_t address, uint16_t v);
    void put32(uint32_t address, uint32_t v);
    void put_float(uint32_t address, float v);
    void put_text(uint32_t address, std::string_view text);
};

// The regions of game `key`: the image, its polygons ROM, the other
// required regions a few zero bytes.
corvin::regions program_regions(std::string_view key, const program_image& p);

// The board from those regions, its CPU idle and no frames drawn, both RAMs
// cleared, reset.
std::unique_ptr<corvin> make_idle_board(std::string_view key, const program_image& p);

// Floats through the board's bus.
void put_float(corvin& board, uint32_t address, float v);
float get_float(corvin& board, uint32_t address);

}  // namespace board_test
