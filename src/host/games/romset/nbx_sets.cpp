// Nebrix's arcade set. The names and CRC-32 values come from romset_table.h;
// where each file goes is fixed here. The game runs its geometry on the
// geometry processor's own program, which the set carries.

#include "host/games/romset/romset.h"
#include "host/games/romset/romset_table.h"
#include "host/games/romset/set_layout.h"

namespace {

constexpr std::array<rom_file, 28> nbx_arcade_files =
    romset_layout::board_files<true>(romset_table::nbx_arcade, romset_layout::program_at_top);

}  // namespace

constexpr romset nbx_arcade_set = {
    .name = "nbx",
    .zip_name = "nbx.zip",
    .catalogue_name = "nbx",
    .title = "Nebrix",
    .regions = romset_layout::board_regions,
    .files = nbx_arcade_files.data(),
    .file_count = nbx_arcade_files.size(),
    .identifying_crc = nbx_arcade_files[2].crc,
    .needs_io_bios = true,
};

namespace {

const romset_registration nbx_registration(nbx_arcade_set);

}  // namespace
