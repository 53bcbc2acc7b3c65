/*
 * Gets a game's ROM regions by one of three routes and returns them with a success flag or an
 * error text. A given folder goes straight to load_regions before any set is looked up, so that
 * route needs no registered set. Without a path find_game_romset does the search, and a given zip
 * goes to load_rom_set with the BIOS zip that bios_zip_for turns up.
 */
#include "host/games/romset/game_roms.h"

#include "host/games/romset/loader.h"
#include "host/games/romset/rom_folder.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The set's BIOS zip for a zip given by path: the first regular file of
// that name beside it, in the chosen ROM folder or in the data folder's roms.
std::string bios_zip_for(const romset& set, const fs::path& zip, const std::string& data_folder,
                         const std::string& rom_folder)
{
    // The order is the priority. A bare file name has an empty parent path, which makes the first
    // lookup relative to the working directory.
    std::vector<fs::path> folders = {zip.parent_path()};
    if (!rom_folder.empty())
        folders.push_back(rom_folder);
    folders.push_back(fs::path(data_folder) / "roms");
    for (const fs::path& folder : folders) {
        const fs::path bios = folder / bios_zip_name(set);
        std::error_code ec;
        if (fs::is_regular_file(bios, ec))
            return bios.string();
    }
    return {};
}

}  // namespace

game_roms_result load_game_roms(std::string_view game_key, const std::string& data_folder,
                                const std::string& rom_folder, const std::string& given_path)
{
    game_roms_result result;
    std::error_code ec;
    if (!given_path.empty() && fs::is_directory(given_path, ec)) {
        result.regions = load_regions(given_path, game_key);
        result.ok = true;
        return result;
    }

    const romset* set = find_romset(game_key);
    if (!set) {
        result.error = "There is no ROM set for " + std::string(game_key) +
                       "; give a folder of its unpacked region files instead.";
        return result;
    }

    if (given_path.empty()) {
        result.ok = find_game_romset(*set, data_folder, rom_folder, result.regions) == romset_search::loaded;
        if (!result.ok)
            result.error = std::string("No ") + set->title + " set was loaded.";
        return result;
    }

    if (!fs::is_regular_file(given_path, ec)) {
        result.error = "There is no folder or zip file " + given_path + ".";
        return result;
    }
    std::vector<std::string> zips = {given_path};
    // When the given path is itself the BIOS zip, the same path comes back and isn't added twice.
    // With no BIOS zip found the load still runs, and load_rom_set words the error.
    if (std::string bios = bios_zip_for(*set, given_path, data_folder, rom_folder); !bios.empty() && bios != given_path)
        zips.push_back(std::move(bios));
    romset_load_result loaded = load_rom_set(*set, zips);
    result.ok = loaded.ok;
    result.error = std::move(loaded.error);
    if (loaded.ok)
        result.regions = std::move(loaded.regions);
    return result;
}
