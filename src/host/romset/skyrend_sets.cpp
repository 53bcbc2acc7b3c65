// Skyrend's arcade set. The names and CRC-32 values come from
// romset_table.h; where each file goes is fixed here. The game's code runs
// from the bottom of the address space, its scenery data lies in the data
// ROM at 0x200000, and its geometry runs on the processor's own program. It
// needs the advanced I/O board.

#include "host/romset/romset.h"
#include "host/romset/romset_table.h"
#include "host/romset/set_layout.h"

namespace {

using romset_layout::file_of;

constexpr std::array<rom_file, 28> arcade_files()
{
    const romset_table::named_file* t = romset_table::skyrend_arcade;
    using L = rom_layout;
    using R = region_kind;
    return {{
        // The program ROM pair at 0 (the first of them identifies the set),
        // then the data ROM pair at 0x200000.
        file_of(t[0], R::maincpu, 0x0, L::byte_interleave_2),
        file_of(t[1], R::maincpu, 0x1, L::byte_interleave_2),
        file_of(t[2], R::maincpu, 0x200000, L::byte_interleave_2),
        file_of(t[3], R::maincpu, 0x200001, L::byte_interleave_2),
        // Four data ROM pairs above 16 MiB, reached through the bank window.
        file_of(t[4], R::maincpu, 0x1000000, L::byte_interleave_2),
        file_of(t[5], R::maincpu, 0x1000001, L::byte_interleave_2),
        file_of(t[6], R::maincpu, 0x1100000, L::byte_interleave_2),
        file_of(t[7], R::maincpu, 0x1100001, L::byte_interleave_2),
        file_of(t[8], R::maincpu, 0x1200000, L::byte_interleave_2),
        file_of(t[9], R::maincpu, 0x1200001, L::byte_interleave_2),
        file_of(t[10], R::maincpu, 0x1300000, L::byte_interleave_2),
        file_of(t[11], R::maincpu, 0x1300001, L::byte_interleave_2),
        file_of(t[12], R::gxu_program, 0x0, L::contiguous),
        // The 68000 reads big-endian words; the ROM holds them byte-swapped.
        file_of(t[13], R::sndcpu, 0x0, L::word_swap),
        file_of(t[14], R::pcm1, 0x0, L::contiguous),
        file_of(t[15], R::pcm2, 0x0, L::contiguous),
        // Polygon data: 32-bit words from pairs of 16-bit ROMs.
        file_of(t[16], R::polygons, 0x0, L::word_interleave_4),
        file_of(t[17], R::polygons, 0x2, L::word_interleave_4),
        file_of(t[18], R::polygons, 0x400000, L::word_interleave_4),
        file_of(t[19], R::polygons, 0x400002, L::word_interleave_4),
        file_of(t[20], R::polygons, 0x800000, L::word_interleave_4),
        file_of(t[21], R::polygons, 0x800002, L::word_interleave_4),
        file_of(t[22], R::polygons, 0xC00000, L::word_interleave_4),
        file_of(t[23], R::polygons, 0xC00002, L::word_interleave_4),
        // Geometry data: 32-bit words from four 8-bit ROMs.
        file_of(t[24], R::copro_data, 0x0, L::byte_interleave_4),
        file_of(t[25], R::copro_data, 0x1, L::byte_interleave_4),
        file_of(t[26], R::copro_data, 0x2, L::byte_interleave_4),
        file_of(t[27], R::copro_data, 0x3, L::byte_interleave_4),
    }};
}

constexpr std::array<rom_file, 28> skyrend_arcade_files = arcade_files();

}  // namespace

constexpr romset skyrend_arcade_set = {
    .name = "skyrend",
    .zip_name = "skyrend.zip",
    .catalogue_name = "skyrend",
    .title = "Skyrend",
    .regions = romset_layout::board_regions,
    .files = skyrend_arcade_files.data(),
    .file_count = skyrend_arcade_files.size(),
    .identifying_crc = skyrend_arcade_files[0].crc,
    .needs_io_bios2 = true,
};

namespace {

const romset_registration skyrend_registration(skyrend_arcade_set);

}  // namespace
