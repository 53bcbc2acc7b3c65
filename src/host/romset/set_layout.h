#pragma once

// What every game's set shares: the board's twelve regions with their sizes
// and fill bytes, and the step from a placeholder table row to a set's file.

#include "host/romset/romset.h"
#include "host/romset/romset_table.h"

#include <array>
#include <cstdint>

namespace romset_layout {

inline constexpr uint64_t KiB = 1024;
inline constexpr uint64_t MiB = 1024 * KiB;

// Every set of the board has the same twelve regions.
inline constexpr std::array<romset::region_spec, region_kind::count> board_regions = {{
    {32 * MiB, 0xFF},   // maincpu
    {256 * KiB, 0x00},  // copro_tables
    {2 * MiB, 0x00},    // copro_data
    {512 * KiB, 0x00},  // checked_only_a
    {128 * KiB, 0x00},  // checked_only_b
    {768 * KiB, 0x00},  // sndcpu
    {4 * MiB, 0x00},    // pcm1
    {4 * MiB, 0x00},    // pcm2
    {16 * MiB, 0x00},   // polygons
    {8 * KiB, 0x00},    // gxu_program
    {0, 0x00},          // mpegcpu: the board has no MPEG board
    {0, 0x00},          // mpeg
}};

constexpr rom_file file_of(const romset_table::named_file& f, int32_t region, uint32_t offset, uint32_t layout)
{
    return rom_file{f.name, f.crc, region, offset, layout, f.alt_name};
}

}  // namespace romset_layout
