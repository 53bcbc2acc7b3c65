#pragma once

// A synthetic cast for the fighter builder's tests and benchmarks: a board running
// Brawlka whose program image holds model records at the game's own
// addresses (26 records, two per character, one for QUESSA, the extras),
// with part descriptors, polygon lists, head tables, moves tables, the
// fighter table, the character, select, strand and attach tables, the
// preset record and the own bytes of the stance mode's code sites. The
// values are made up; only the layout is the game's.

#include "core/board/corvin.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace bk_test {

// The cast's records in the game's cast order, with their names.
struct cast_entry {
    uint32_t record;
    std::string_view name;
};
const std::vector<cast_entry>& synthetic_cast();

// Where the fixture put things.
inline constexpr uint32_t head_tables = 0xFD6000;   // + 0x100 per cast position
inline constexpr uint32_t moves_tables = 0xFC1000;  // + 0x300 per character
inline constexpr uint32_t attach_data = 0xFD9000;   // + 0x100 per attach entry
inline constexpr uint32_t strand_records = 0xFDB000;

// Regions of a board running Brawlka (program image, a polygons region
// large enough for the cast's polygon lists, the other regions tiny).
corvin::regions synthetic_cast_regions();

// Writes the synthetic cast into an image (as make_cast_board does).
void write_synthetic_cast(corvin& board);

// A u32 of the program image (0 when it does not fit).
inline uint32_t peek32_rom(const corvin& board, uint64_t at)
{
    const std::vector<uint8_t>& m = board.roms.maincpu;
    if (at + 4 > m.size())
        return 0;
    return uint32_t(m[at]) | uint32_t(m[at + 1]) << 8 | uint32_t(m[at + 2]) << 16 | uint32_t(m[at + 3]) << 24;
}

}  // namespace bk_test
