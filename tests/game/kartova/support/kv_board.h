#pragma once

// A real board running Kartova's hooks, with the program image and the RAM
// written by the test. The CPU stays idle: the test plays the game by
// writing its memory between frames.

#include "core/board/corvin.h"
#include "game/kartova/hooks/gameplay_state.h"
#include "program_board.h"

#include <cstdint>
#include <memory>

namespace kv_test {

// A program image of the size the board reads, erased (0xFF), that the
// test writes before the board is built.
struct program : board_test::program_image {
    // A word of a table the game reads at an odd address: the board's 32-bit
    // read there takes the exact four bytes from that address on, and so do
    // the hooks.
    void put_table32(uint32_t address, uint32_t v) { put32(address, v); }
    // Polygons ROM words (grown as needed) by word index.
    void put_polygon_word(uint32_t index, uint32_t v);
    void put_polygon_float(uint32_t index, float v);

    // The extended program's mark.
    void mark_extended() { put32(0xFD26E0, 0xDD); }
    // An extra-car table header; returns the address of record n (from 1).
    void extra_car_table(uint16_t count, uint16_t size);
    uint32_t extra_car(int n, uint16_t size) const { return 0x322010 + uint32_t(n - 1) * size; }
};

// The board, reset, with both RAMs cleared (no car taking part, no player
// record), the game booted and the cabinet standalone.
std::unique_ptr<corvin> make_board(const program& p = program{});

game::kv::gameplay_state& state(corvin& board);

// Bus writes and reads of the test's game memory.
void put8(corvin& board, uint32_t address, uint8_t v);
void put32(corvin& board, uint32_t address, uint32_t v);
using board_test::put_float;
uint32_t get32(corvin& board, uint32_t address);
float get_float(corvin& board, uint32_t address);

// Sets the scene byte and runs one whole frame (the frame-end hook at its end).
void frame_in_scene(corvin& board, uint8_t scene);

// Car record n taking part, and the player's record pointing at record 0.
uint32_t add_car(corvin& board, int n);
void make_player(corvin& board, int n);

}  // namespace kv_test
