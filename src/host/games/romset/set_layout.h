#pragma once

// What every game's set shares: the board's twelve regions with their sizes
// and fill bytes, the step from a placeholder table row to a set's file, and
// the board's one shape of a game's files, which each set fills from its
// rows of the placeholder table.

#include "host/games/romset/romset.h"
#include "host/games/romset/romset_table.h"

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

// Where one file's bytes go.
struct placement {
    int32_t region;  // a region_kind
    uint32_t offset;
    uint32_t layout;  // a rom_layout
};

// The usual places of the four program ROMs: the pair at 0x200000, then the
// two ROMs at the top of the first 16 MiB (the first of them identifies the
// set).
inline constexpr std::array<placement, 4> program_at_top = {{
    {region_kind::maincpu, 0x200000, rom_layout::byte_interleave_2},
    {region_kind::maincpu, 0x200001, rom_layout::byte_interleave_2},
    {region_kind::maincpu, 0xFC0000, rom_layout::contiguous},
    {region_kind::maincpu, 0xFE0000, rom_layout::contiguous},
}};

// A game's files in the table's order: its four program ROMs where
// `program` puts them; four data ROM pairs above 16 MiB, reached through the
// bank window; the geometry processor's own program when the game runs one;
// the sound program (the 68000 reads big-endian words, the ROM holds them
// byte-swapped) and the two PCM ROMs; the polygon data, 32-bit words from
// four pairs of 16-bit ROMs; the geometry data, 32-bit words from four 8-bit
// ROMs.
template <bool with_geometry_program>
constexpr std::array<rom_file, with_geometry_program ? 28 : 27> board_files(const romset_table::named_file* t,
                                                                           const std::array<placement, 4>& program)
{
    using L = rom_layout;
    using R = region_kind;
    std::array<rom_file, with_geometry_program ? 28 : 27> files{};
    std::size_t i = 0;
    auto add = [&](int32_t region, uint32_t offset, uint32_t layout) {
        files[i] = file_of(t[i], region, offset, layout);
        ++i;
    };
    for (const placement& p : program)
        add(p.region, p.offset, p.layout);
    for (uint32_t k = 0; k < 4; ++k) {
        add(R::maincpu, 0x1000000 + 0x100000 * k, L::byte_interleave_2);
        add(R::maincpu, 0x1000001 + 0x100000 * k, L::byte_interleave_2);
    }
    if (with_geometry_program)
        add(R::gxu_program, 0x0, L::contiguous);
    add(R::sndcpu, 0x0, L::word_swap);
    add(R::pcm1, 0x0, L::contiguous);
    add(R::pcm2, 0x0, L::contiguous);
    for (uint32_t k = 0; k < 4; ++k) {
        add(R::polygons, 0x400000 * k, L::word_interleave_4);
        add(R::polygons, 0x400000 * k + 2, L::word_interleave_4);
    }
    for (uint32_t k = 0; k < 4; ++k)
        add(R::copro_data, k, L::byte_interleave_4);
    return files;
}

}  // namespace romset_layout
