#pragma once

// The folders of a run. Everything the program writes lives in one data
// folder; menu documents and pictures come from the assets folder next to
// the program; the game's ROM sets are looked for in the ROM folder. Each
// function takes what it asks of the system (the program's path as SDL
// reports it, the per-user folder, the environment) as arguments, so that
// the rules run on any folders a test makes.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class environment;

// `rfind_text`: the last index not after `position` at which `pattern`
// occurs in `text`, or -1; an empty pattern gives min(position, size).
// With position 0 it answers 0 exactly when the text starts with the
// pattern.
std::ptrdiff_t rfind_text(std::string_view text, std::string_view pattern, std::size_t position);

// The program's folder from SDL's base path (which ends with a separator):
// inside a macOS application bundle, the folder that holds the bundle;
// anything else unchanged.
std::string base_folder(const std::string& raw_base_path);

// The first of base + "assets", base + "../../assets" and "assets" that
// holds "ui/menu.style"; "assets" when none does.
std::string assets_folder(const std::string& raw_base_path);

// The description of the first portable marker ("portable.txt",
// "portable", "portable.txt.txt") that is a regular file in `folder` or,
// failing that, in the folder above it; null when there is none.
const char* find_portable_marker(const std::string& folder);

// A folder the user typed made into a path: trailing blanks and one pair of
// enclosing quotation marks removed, a leading "~" replaced by the home
// folder, made absolute against `base` (or the working folder when `base`
// is empty), normalised, without a trailing separator.
std::string normalize_folder_path(std::string text, const std::string& base, const environment& env);

// The data folder of the ROM-set path and where else ROM sets may be.
struct data_folder_choice {
    std::string data_folder;
    std::string second_rom_place;  // "" when none
    const char* portable = nullptr;  // the marker's description in a portable run
    // The per-user folder was the rule, but SDL had none: the data folder
    // is the working folder (".").
    bool working_folder = false;
};

// `pref_path` is SDL's per-user folder for the program ("" when SDL has
// none). The rules: CV_DATA; else the program's folder in a portable run;
// else the program's folder when a "roms" folder is beside the program;
// else the per-user folder, or ".". Trailing separators are removed.
data_folder_choice choose_data_folder(const std::string& raw_base_path, const std::string& pref_path,
                                      const environment& env);

// The ROM folder: --roms, else CV_ROMS (both relative to the working
// folder), else the roms_folder setting of the data folder's settings.ini
// (relative to the data folder); `label` says which ("" when none).
struct rom_folder_choice {
    std::string folder;  // "" when none was given
    const char* label = "";
};
// `settings_roms_folder` is asked only when neither of the others is given.
rom_folder_choice choose_rom_folder(const std::string& roms_option,
                                    const std::function<std::string()>& settings_roms_folder,
                                    const std::string& data_folder, const environment& env);

// The line that tells the ROM folder ("ROM folder (<label>): <folder>", or
// the data folder's "roms" when none was given).
std::string rom_folder_line(const rom_folder_choice& choice, const std::string& data_folder);

// The second ROM place as the ROM finder gets it: empty when it is the data
// folder itself.
std::string second_rom_place_for_finder(const data_folder_choice& choice);

// The recording --preview-credits replays.
std::string credits_preview_recording(const std::string& assets);

// Makes the folder and its missing parents; false with the system's reason.
bool make_folders(const std::string& folder, std::string& error);

// Whether the file opens for reading.
bool file_opens(const std::string& path);
