// Skyrend's arcade set. The names and CRC-32 values come from
// romset_table.h; where each file goes is fixed here. The game's code runs
// from the bottom of the address space, its scenery data lies in the data
// ROM at 0x200000, and its geometry runs on the processor's own program. It
// needs the advanced I/O board.

#include "host/games/romset/romset.h"
#include "host/games/romset/romset_table.h"
#include "host/games/romset/set_layout.h"

namespace {

// The program ROM pair at 0 (the first of them identifies the set), then
// the data ROM pair at 0x200000.
constexpr std::array<romset_layout::placement, 4> program_at_bottom = {{
    {region_kind::maincpu, 0x0, rom_layout::byte_interleave_2},
    {region_kind::maincpu, 0x1, rom_layout::byte_interleave_2},
    {region_kind::maincpu, 0x200000, rom_layout::byte_interleave_2},
    {region_kind::maincpu, 0x200001, rom_layout::byte_interleave_2},
}};

constexpr std::array<rom_file, 28> skyrend_arcade_files =
    romset_layout::board_files<true>(romset_table::skyrend_arcade, program_at_bottom);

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
