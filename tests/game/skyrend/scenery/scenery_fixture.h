#pragma once

// A board with a scenery scene laid out in its data ROM as the game keeps
// one: the grid of cell pointers and counts, the type table, model headers
// and descriptors, and scenery records; the display-list banks written
// directly (a write through the bus would call the hook under test).

#include "game/framework/data_fault.h"
#include "game/skyrend/scenery/interpolation.h"
#include "game/skyrend/scenery/rom_guard.h"
#include "sky_board.h"

#include <bit>

namespace sky_test {

inline constexpr uint32_t scene = 0x510000;       // register 25
inline constexpr uint32_t grid_pointers = 0x240200;  // P; cells from P - 512
inline constexpr uint32_t grid_counts = 0x241080;    // C; cells from C - 128
inline constexpr uint32_t type_table = 0x242000;     // T
inline constexpr uint32_t model_header = 0x243000;   // the header of every type
inline constexpr uint32_t model_number = 7;
inline constexpr uint32_t descriptor = 0x271484 + 16 * model_number;
inline constexpr uint32_t records = 0x250000;  // 28 bytes each

inline uint32_t record(int n) { return records + 28 * uint32_t(n); }

inline void put_list_word(corvin& board, uint32_t address, uint32_t v)
{
    const std::size_t bank = (address - 0x600000) >> 16;
    const std::size_t word = (address & 0xFFFF) >> 1;
    board.list_banks[bank][word] = uint16_t(v);
    board.list_banks[bank][word + 1] = uint16_t(v >> 16);
}

inline void put_list_float(corvin& board, uint32_t address, float v)
{
    put_list_word(board, address, std::bit_cast<uint32_t>(v));
}

// Records 0..3 in cell 0 and record 4 in cell 5; record n at (100n, 10n, -50n).
inline program scenery_program(uint32_t type_of_record_4 = 3)
{
    program p;
    p.put32(grid_pointers - 512 + 0, record(0));
    p.put8(grid_counts - 128 + 0, 4);
    p.put32(grid_pointers - 512 + 4 * 5, record(4));
    p.put8(grid_counts - 128 + 5, 1);
    for (uint32_t k = 0; k < 256; ++k)
        if (k != 0 && k != 5)
            p.put8(grid_counts - 128 + k, 0);
    for (int n = 0; n < 5; ++n) {
        p.put_float(record(n), 100.0f * float(n));
        p.put_float(record(n) + 4, 10.0f * float(n));
        p.put_float(record(n) + 8, -50.0f * float(n));
        p.put32(record(n) + 16, n == 4 ? type_of_record_4 : 3);
    }
    p.put32(type_table + 16 * 3 + 4, model_header);
    p.put16(model_header + 2, uint16_t(model_number));
    p.put32(descriptor, 0x46000);
    p.put32(descriptor + 4, 0xC1234);
    p.put32(descriptor + 8, 6);
    return p;
}

inline void lay_out_scene(corvin& board)
{
    board.write32(scene + 0x734C, grid_pointers);
    board.write32(scene + 0x7350, grid_counts);
    board.write32(scene + 0x7354, type_table);
    board.cpu.m_regs[25] = scene;
}

// A scenery node in work RAM pointing at the record.
inline uint32_t node_for(corvin& board, int n)
{
    const uint32_t node = 0x40C200 + 16 * uint32_t(n);
    board.write32(node - 6, record(n));
    return node;
}

}  // namespace sky_test
