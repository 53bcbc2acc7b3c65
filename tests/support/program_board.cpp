/*
 * Lays out a program image byte by byte and builds a board around it whose CPU does not run, so
 * that a test drives the board through its bus. The put functions write little-endian values at
 * offsets into the image and check no bounds, so the caller keeps them inside it.
 */
#include "program_board.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace board_test {

void program_image::put16(uint32_t address, uint16_t v)
{
    image[address] = uint8_t(v);
    image[address + 1] = uint8_t(v >> 8);
}

void program_image::put32(uint32_t address, uint32_t v)
{
    // Low half first: 0x11223344 becomes 44 33 22 11.
    put16(address, uint16_t(v));
    put16(address + 2, uint16_t(v >> 16));
}

void program_image::put_float(uint32_t address, float v) { put32(address, std::bit_cast<uint32_t>(v)); }

void program_image::put_text(uint32_t address, std::string_view text)
{
    // No terminating zero is written.
    std::memcpy(image.data() + address, text.data(), text.size());
}

corvin::regions program_regions(std::string_view key, const program_image& p)
{
    corvin::regions r;
    r.key = key;
    r.maincpu = p.image;
    r.copro_tables.assign(16, 0);
    r.polygons = p.polygons;
    r.sndcpu.assign(16, 0);
    r.pcm1.assign(16, 0);
    r.pcm2.assign(16, 0);
    return r;
}

std::unique_ptr<corvin> make_idle_board(std::string_view key, const program_image& p)
{
    auto board = std::make_unique<corvin>(program_regions(key, p));
    board->run_hook = [](int) {};  // the CPU stays idle
    board->draw_frames = false;
    // Clearing comes before the reset, so anything that reset stores in RAM would survive.
    std::fill(board->ram_a.begin(), board->ram_a.end(), 0);
    std::fill(board->ram_b.begin(), board->ram_b.end(), 0);
    board->reset();
    return board;
}

// Floats cross the bus as their bit patterns: 1.0 travels as 0x3F800000.
void put_float(corvin& board, uint32_t address, float v) { board.write32(address, std::bit_cast<uint32_t>(v)); }
float get_float(corvin& board, uint32_t address) { return std::bit_cast<float>(board.read32(address)); }

}  // namespace board_test
