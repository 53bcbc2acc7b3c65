#pragma once

// The start-up's one call for the game's ROM images: from a path given on
// the command line (a folder of unpacked region files or a set's zip), or
// else from the ROM folder and, when that fails, the game picker.

#include "core/board/corvin.h"

#include <string>
#include <string_view>

struct game_roms_result {
    bool ok = false;
    std::string error;  // why nothing was loaded (the picker has already told the user its part)
    corvin::regions regions;
};

// `game_key` is the game's registry key (the result's `regions.key` views it,
// so it must outlive the result), `data_folder` the program's data
// folder, `rom_folder` the ROM folder the user chose (empty for none) and
// `given_path` the path on the command line (empty for none). A folder goes
// to the board's loader of unpacked region files, which ends the program
// with its own message when a region file is missing or unreadable. A zip
// is loaded with its set's BIOS zip, taken from beside it, else from the
// ROM folder, else from the data folder's "roms".
game_roms_result load_game_roms(std::string_view game_key, const std::string& data_folder,
                                const std::string& rom_folder, const std::string& given_path);
