// The board's common files and Kartova's three sets: the arcade set, the
// extended program's set and the set of built course packs. The names and
// CRC-32 values come from romset_table.h; where each file goes is fixed here.

#include "core/board/extended_program.h"
#include "host/games/kartova_host/course_directory.h"
#include "host/games/romset/romset.h"
#include "host/games/romset/romset_table.h"
#include "host/games/romset/set_layout.h"

namespace {

using romset_table::named_file;
using romset_layout::board_regions;
using romset_layout::file_of;
using romset_layout::KiB;
using romset_layout::MiB;

constexpr std::array<rom_file, 28> arcade_files()
{
    return romset_layout::board_files<true>(romset_table::kv_arcade, romset_layout::program_at_top);
}

constexpr rom_file sized(rom_file f, uint64_t size)
{
    f.size = size;
    f.size_known = true;
    return f;
}

// The course builder's extended program replaces the two program ROMs at
// the top of the first 16 MiB and writes every ROM it rebuilds at its full
// size, so those are found by name and size.
constexpr std::array<rom_file, 28> extended_files()
{
    std::array<rom_file, 28> files = arcade_files();
    files[2].crc = extended_program::crc_a;
    files[3].crc = extended_program::crc_b;
    for (std::size_t i : {0, 1, 4, 5, 6, 7, 8, 9, 10, 11, 24, 25, 26, 27})
        files[i] = sized(files[i], 512 * KiB);
    for (std::size_t i = 16; i < 24; ++i)
        files[i] = sized(files[i], 2 * MiB);
    return files;
}

// A built course pack holds every file but the geometry program at the size
// of the arcade ROM it replaces, and may hold other contents.
constexpr std::array<rom_file, 28> pack_files()
{
    std::array<rom_file, 28> files = arcade_files();
    for (rom_file& f : files) {
        if (f.region == region_kind::gxu_program)
            continue;
        uint64_t size;
        if (f.region == region_kind::pcm1 || f.region == region_kind::pcm2 || f.region == region_kind::polygons)
            size = 2 * MiB;
        else if (f.region == region_kind::sndcpu)
            size = 128 * KiB;
        else
            size = f.layout == rom_layout::contiguous ? 128 * KiB : 512 * KiB;
        f = sized(f, size);
    }
    return files;
}

constexpr std::array<rom_file, 28> kv_arcade_files = arcade_files();
constexpr std::array<rom_file, 28> kv_extended_files = extended_files();
constexpr std::array<rom_file, 28> kv_pack_files = pack_files();

// The builder's additions: more polygons, geometry data, program code and
// course data, each past the end of the arcade region it grows.
constexpr extra_rom_file kv_pack_extras[] = {
    {"kvx-polygons.bin", region_kind::polygons, 0x1000000, 0x2000000},
    {"kvx-gxu.bin", region_kind::copro_data, 0x200000, 0x400000},
    {"kvx-program.bin", region_kind::maincpu, 0x300000, 0x400000},
    {"kvx-data.bin", region_kind::maincpu, 0x1400000, 0x1800000},
};

}  // namespace

constexpr std::array<rom_file, 7> common_board_files = [] {
    const named_file* t = romset_table::common_board;
    using L = rom_layout;
    using R = region_kind;
    return std::array<rom_file, 7>{{
        // The geometry tables: the two 16-bit halves of each 32-bit word.
        file_of(t[0], R::copro_tables, 0x0, L::word_interleave_4),
        file_of(t[1], R::copro_tables, 0x2, L::word_interleave_4),
        // Board ROMs that only have to be there and intact.
        file_of(t[2], R::checked_only_a, 0x0, L::word_interleave_4),
        file_of(t[3], R::checked_only_a, 0x2, L::word_interleave_4),
        file_of(t[4], R::checked_only_a, 0x40000, L::word_interleave_4),
        file_of(t[5], R::checked_only_a, 0x40002, L::word_interleave_4),
        file_of(t[6], R::checked_only_b, 0x0, L::contiguous),
    }};
}();

constexpr rom_file io_bios_file = rom_file{romset_table::io_bios.name, romset_table::io_bios.crc, -1, 0, 0};
constexpr rom_file io_bios2_file = rom_file{romset_table::io_bios2.name, romset_table::io_bios2.crc, -1, 0, 0};

constexpr romset kv_extended_set = {
    .name = "kv",
    .zip_name = "kv.zip",
    .catalogue_name = "kv",
    .title = "Kartova Extended v0.3",
    .regions = board_regions,
    .files = kv_extended_files.data(),
    .file_count = kv_extended_files.size(),
    .identifying_crc = kv_extended_files[2].crc,
    .needs_io_bios = true,
    .variant_key = "extended",
    .post_load = game::kv::check_extended_course_directory,
};

constexpr romset kv_arcade_set = {
    .name = "kv",
    .zip_name = "kv.zip",
    .catalogue_name = "kv",
    .title = "Kartova",
    .regions = board_regions,
    .files = kv_arcade_files.data(),
    .file_count = kv_arcade_files.size(),
    .identifying_crc = kv_arcade_files[2].crc,
    .needs_io_bios = true,
    .variant = &kv_extended_set,
};

constexpr romset kv_pack_set = {
    .name = "kv",
    .zip_name = "kv.zip",
    .catalogue_name = "kv",
    .title = "Kartova course pack",
    .regions = board_regions,
    .files = kv_pack_files.data(),
    .file_count = kv_pack_files.size(),
    .identifying_crc = 0,
    .needs_io_bios = true,
    .post_load = game::kv::check_pack_course_directory,
    .extra_files = kv_pack_extras,
    .extra_count = std::size(kv_pack_extras),
};

constinit const romset* const course_pack_romset = &kv_pack_set;

namespace {

const romset_registration kv_registration(kv_arcade_set);

}  // namespace
