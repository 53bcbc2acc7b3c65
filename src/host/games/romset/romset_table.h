#pragma once

// ====================================================================
//  PLACEHOLDER TABLE: ROM file names and CRC-32 values
// ====================================================================
//
// The names and CRC-32 values below are made up. This program ships no
// ROM data and no catalogue of real sets. To load your own sets, replace
// each name with the file's name inside your zip and each CRC-32 with that
// file's CRC-32 (`unzip -v kv.zip` lists both), then rebuild. Rows stay in
// the order given: the order is the order of checking and of the list of
// missing files. Where files go in the regions is fixed in kv_sets.cpp and
// the other games' <game>_sets.cpp and does not depend on this table.
//
// Every CRC-32 here must be distinct and must not be 0 (the CRC-32 of an
// empty file and of a folder entry).
//
// The two identifying CRC-32 values of the extended program (records 3 and
// 4 of the extended set) are not here: the board's loader of unpacked
// region files recognises the same program by them, so both read them from
// core/board/extended_program.h.

#include <cstdint>

namespace romset_table {

struct named_file {
    const char* name;
    uint32_t crc;
    const char* alt_name = nullptr;
};

// The board's own files, in the order of common_board_files (see kv_sets.cpp
// for each row's role). Rows 3 to 6 are also accepted under a second name.
inline constexpr named_file common_board[7] = {
    {"cv-geo-tables-0.bin", 0x43560001},
    {"cv-geo-tables-1.bin", 0x43560002},
    {"cv-board-a0-lo.bin", 0x43560003, "cv-board-a0-lo-r1.bin"},
    {"cv-board-a0-hi.bin", 0x43560004, "cv-board-a0-hi-r1.bin"},
    {"cv-board-a1-lo.bin", 0x43560005, "cv-board-a1-lo-r1.bin"},
    {"cv-board-a1-hi.bin", 0x43560006, "cv-board-a1-hi-r1.bin"},
    {"cv-board-b.bin", 0x43560007},
};

// Kartova's arcade set, kv.zip, in the order of kv_sets.cpp's table. Row 3
// is the file that identifies the set.
inline constexpr named_file kv_arcade[28] = {
    {"kv-prog-200000-even.bin", 0x4B560001},
    {"kv-prog-200000-odd.bin", 0x4B560002},
    {"kv-prog-fc0000.bin", 0x4B560003},
    {"kv-prog-fe0000.bin", 0x4B560004},
    {"kv-data-1000000-even.bin", 0x4B560005},
    {"kv-data-1000000-odd.bin", 0x4B560006},
    {"kv-data-1100000-even.bin", 0x4B560007},
    {"kv-data-1100000-odd.bin", 0x4B560008},
    {"kv-data-1200000-even.bin", 0x4B560009},
    {"kv-data-1200000-odd.bin", 0x4B56000A},
    {"kv-data-1300000-even.bin", 0x4B56000B},
    {"kv-data-1300000-odd.bin", 0x4B56000C},
    {"kv-gxu-program.bin", 0x4B56000D},
    {"kv-sound-program.bin", 0x4B56000E},
    {"kv-samples-1.bin", 0x4B56000F},
    {"kv-samples-2.bin", 0x4B560010},
    {"kv-polygons-0.bin", 0x4B560011},
    {"kv-polygons-1.bin", 0x4B560012},
    {"kv-polygons-2.bin", 0x4B560013},
    {"kv-polygons-3.bin", 0x4B560014},
    {"kv-polygons-4.bin", 0x4B560015},
    {"kv-polygons-5.bin", 0x4B560016},
    {"kv-polygons-6.bin", 0x4B560017},
    {"kv-polygons-7.bin", 0x4B560018},
    {"kv-geo-data-0.bin", 0x4B560019},
    {"kv-geo-data-1.bin", 0x4B56001A},
    {"kv-geo-data-2.bin", 0x4B56001B},
    {"kv-geo-data-3.bin", 0x4B56001C},
};

// Brawlka's arcade set, bk.zip, in the order of bk_sets.cpp's table. Row 2
// is the file that identifies the set. (The two CRC-32 values by which the
// fighting game recognises its own program bytes before patching them are
// placeholders too; the game module keeps them in
// game/brawlka/patches/patch_digests.h.)
inline constexpr named_file bk_arcade[27] = {
    {"bk-prog-200000-even.bin", 0x424B5201},
    {"bk-prog-200000-odd.bin", 0x424B5202},
    {"bk-prog-fc0000.bin", 0x424B5203},
    {"bk-prog-fe0000.bin", 0x424B5204},
    {"bk-data-1000000-even.bin", 0x424B5205},
    {"bk-data-1000000-odd.bin", 0x424B5206},
    {"bk-data-1100000-even.bin", 0x424B5207},
    {"bk-data-1100000-odd.bin", 0x424B5208},
    {"bk-data-1200000-even.bin", 0x424B5209},
    {"bk-data-1200000-odd.bin", 0x424B520A},
    {"bk-data-1300000-even.bin", 0x424B520B},
    {"bk-data-1300000-odd.bin", 0x424B520C},
    {"bk-sound-program.bin", 0x424B520D},
    {"bk-samples-1.bin", 0x424B520E},
    {"bk-samples-2.bin", 0x424B520F},
    {"bk-polygons-0.bin", 0x424B5210},
    {"bk-polygons-1.bin", 0x424B5211},
    {"bk-polygons-2.bin", 0x424B5212},
    {"bk-polygons-3.bin", 0x424B5213},
    {"bk-polygons-4.bin", 0x424B5214},
    {"bk-polygons-5.bin", 0x424B5215},
    {"bk-polygons-6.bin", 0x424B5216},
    {"bk-polygons-7.bin", 0x424B5217},
    {"bk-geo-data-0.bin", 0x424B5218},
    {"bk-geo-data-1.bin", 0x424B5219},
    {"bk-geo-data-2.bin", 0x424B521A},
    {"bk-geo-data-3.bin", 0x424B521B},
};

// The BIOS of the input/output board (corvinio.zip) and of the advanced
// input/output board (corvinio2.zip).
inline constexpr named_file io_bios = {"cvio-bios.bin", 0x494F0001};
inline constexpr named_file io_bios2 = {"cvio2-bios.bin", 0x494F0002};

// The Zenix cartridge ROM of Kartova Deluxe (a .znx file of 3 MiB in the
// ROM folder): the CRC-32 of the whole file of the Japan and of the USA
// cartridge. The course builder takes it for the Zenix courses.
inline constexpr uint32_t zenix_rom_japan = 0x5A4E0001;
inline constexpr uint32_t zenix_rom_usa = 0x5A4E0002;

// Nebrix's arcade set, nbx.zip, in the order of nbx_sets.cpp's table (where
// its files go is fixed there). Row 3 is the file that identifies the set.
inline constexpr named_file nbx_arcade[28] = {
    {"nbx-prog-200000-even.bin", 0x4E420001},
    {"nbx-prog-200000-odd.bin", 0x4E420002},
    {"nbx-prog-fc0000.bin", 0x4E420003},
    {"nbx-prog-fe0000.bin", 0x4E420004},
    {"nbx-data-1000000-even.bin", 0x4E420005},
    {"nbx-data-1000000-odd.bin", 0x4E420006},
    {"nbx-data-1100000-even.bin", 0x4E420007},
    {"nbx-data-1100000-odd.bin", 0x4E420008},
    {"nbx-data-1200000-even.bin", 0x4E420009},
    {"nbx-data-1200000-odd.bin", 0x4E42000A},
    {"nbx-data-1300000-even.bin", 0x4E42000B},
    {"nbx-data-1300000-odd.bin", 0x4E42000C},
    {"nbx-gxu-program.bin", 0x4E42000D},
    {"nbx-sound-program.bin", 0x4E42000E},
    {"nbx-samples-1.bin", 0x4E42000F},
    {"nbx-samples-2.bin", 0x4E420010},
    {"nbx-polygons-0.bin", 0x4E420011},
    {"nbx-polygons-1.bin", 0x4E420012},
    {"nbx-polygons-2.bin", 0x4E420013},
    {"nbx-polygons-3.bin", 0x4E420014},
    {"nbx-polygons-4.bin", 0x4E420015},
    {"nbx-polygons-5.bin", 0x4E420016},
    {"nbx-polygons-6.bin", 0x4E420017},
    {"nbx-polygons-7.bin", 0x4E420018},
    {"nbx-geo-data-0.bin", 0x4E420019},
    {"nbx-geo-data-1.bin", 0x4E42001A},
    {"nbx-geo-data-2.bin", 0x4E42001B},
    {"nbx-geo-data-3.bin", 0x4E42001C},
};

// Skyrend's arcade set, skyrend.zip, in the order of skyrend_sets.cpp's
// table. Row 0 is the file that identifies the set.
inline constexpr named_file skyrend_arcade[28] = {
    {"skyrend-prog-even.bin", 0x534B5901},
    {"skyrend-prog-odd.bin", 0x534B5902},
    {"skyrend-data-200000-even.bin", 0x534B5903},
    {"skyrend-data-200000-odd.bin", 0x534B5904},
    {"skyrend-data-1000000-even.bin", 0x534B5905},
    {"skyrend-data-1000000-odd.bin", 0x534B5906},
    {"skyrend-data-1100000-even.bin", 0x534B5907},
    {"skyrend-data-1100000-odd.bin", 0x534B5908},
    {"skyrend-data-1200000-even.bin", 0x534B5909},
    {"skyrend-data-1200000-odd.bin", 0x534B590A},
    {"skyrend-data-1300000-even.bin", 0x534B590B},
    {"skyrend-data-1300000-odd.bin", 0x534B590C},
    {"skyrend-gxu-program.bin", 0x534B590D},
    {"skyrend-sound-program.bin", 0x534B590E},
    {"skyrend-samples-1.bin", 0x534B590F},
    {"skyrend-samples-2.bin", 0x534B5910},
    {"skyrend-polygons-0.bin", 0x534B5911},
    {"skyrend-polygons-1.bin", 0x534B5912},
    {"skyrend-polygons-2.bin", 0x534B5913},
    {"skyrend-polygons-3.bin", 0x534B5914},
    {"skyrend-polygons-4.bin", 0x534B5915},
    {"skyrend-polygons-5.bin", 0x534B5916},
    {"skyrend-polygons-6.bin", 0x534B5917},
    {"skyrend-polygons-7.bin", 0x534B5918},
    {"skyrend-geo-data-0.bin", 0x534B5919},
    {"skyrend-geo-data-1.bin", 0x534B591A},
    {"skyrend-geo-data-2.bin", 0x534B591B},
    {"skyrend-geo-data-3.bin", 0x534B591C},
};

}  // namespace romset_table
