#pragma once

// Turns a ROM set definition and the zips that should hold it into the
// board's ROM regions, or into one message that tells the user exactly what
// is wrong with their files: every zip is read once, the set or its variant
// is chosen, each file is found by CRC-32 (or by name and size), checked
// while it is extracted and placed into its region with its interleave,
// missing files are gathered into one list, and the set's final check and
// the input/output board BIOS come last.

#include "host/games/romset/romset.h"
#include "host/games/romset/zip_archive.h"

#include <array>
#include <string>
#include <vector>

struct romset_load_result {
    bool ok = false;
    std::string error;        // the message when not ok
    corvin::regions regions;  // meaningful only when ok; take it by moving
};

// The working state of one load.
struct romset_load_state {
    const romset* used = nullptr;  // the given set or its variant
    std::vector<zip_archive> zips;
    std::array<std::vector<uint8_t>, region_kind::count> regions;
    std::vector<std::string> missing;  // in checking order
    std::vector<uint8_t> scratch;      // each extracted file in turn
    std::string error;
};

// Loads `set` from the zips, tried in the order given. An empty list is
// allowed: every file is then missing.
romset_load_result load_rom_set(const romset& set, const std::vector<std::string>& zip_paths);

// Finds one file of the set, checks it and places it, or records it as
// missing; false stops the load with `state.error` set.
bool check_romset_members(romset_load_state& state, const rom_file& file);

// Copies a file's bytes into a region from `offset` on by a rom_layout;
// writing stops quietly at the end of the region or of the file.
void place_rom_bytes(std::vector<uint8_t>& region, uint64_t offset, uint32_t layout,
                     const std::vector<uint8_t>& bytes);

// "This isn't a complete <title> set (arcade set "<name>"). Missing: ..."
// with at most four names and " and N more" for the rest.
std::string missing_files_message(const romset& set, const std::vector<std::string>& missing);
