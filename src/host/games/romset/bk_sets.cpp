// Brawlka's arcade set. The names and CRC-32 values come from
// romset_table.h; where each file goes is fixed here. The game runs its
// geometry on the high-level library (its own replacement of the DSP
// program), so the set carries no geometry program.

#include "host/games/romset/romset.h"
#include "host/games/romset/romset_table.h"
#include "host/games/romset/set_layout.h"

namespace {

// The data ROM pairs above 16 MiB hold the stage backdrops among the rest.
constexpr std::array<rom_file, 27> bk_arcade_files =
    romset_layout::board_files<false>(romset_table::bk_arcade, romset_layout::program_at_top);

// No geometry program region: an absent program is what makes the board run
// the high-level library.
constexpr std::array<romset::region_spec, region_kind::count> bk_regions = [] {
    std::array<romset::region_spec, region_kind::count> r = romset_layout::board_regions;
    r[region_kind::gxu_program] = {0, 0x00};
    return r;
}();

}  // namespace

constexpr romset bk_arcade_set = {
    .name = "bk",
    .zip_name = "bk.zip",
    .catalogue_name = "bk",
    .title = "Brawlka",
    .regions = bk_regions,
    .files = bk_arcade_files.data(),
    .file_count = bk_arcade_files.size(),
    .identifying_crc = bk_arcade_files[2].crc,
    .needs_io_bios = true,
};

namespace {

const romset_registration bk_registration(bk_arcade_set);

}  // namespace
