#pragma once

// The Zenix cartridge ROM of Kartova Deluxe: a ".znx" file of exactly
// 3 MiB in the ROM folder whose CRC-32 is that of the Japan or the USA
// cartridge. It adds two courses and two cars to the sets the builder makes.

#include <cstdint>
#include <string>

namespace course_sets {

inline constexpr uint64_t zenix_rom_size = 3145728;

// What a search of the ROM folder found.
struct addon_rom {
    std::string path;          // the known ROM's full path; "" when none
    std::string version;       // "Japan" or "USA"; "" when none
    std::string unknown_file;  // name of a right-sized .znx file of neither checksum
};

// The two cartridges' checksums; tests put their own in.
struct zenix_rom_checksums {
    uint32_t japan;
    uint32_t usa;
};
zenix_rom_checksums& zenix_checksums();

// CRC-32 of a file of exactly 3 MiB, else 0. A file unchanged since its
// last reading (same size and last-write time) is not read again: the ROM
// row of the Courses page asks on every drawing.
uint32_t zenix_rom_crc(const std::string& path);

// Walks the entries directly in the ROM folder; a Japan ROM wins, else the
// last USA ROM.
addon_rom find_addon_rom(const std::string& rom_folder);
std::string addon_rom_path(const std::string& rom_folder);

// Checks a chosen file and copies it into the ROM folder under its own
// name; "" on success, else the reason. The copy appears whole or not at
// all, and it must be found by `find_addon_rom` afterwards.
std::string copy_addon_rom(const std::string& rom_folder, const std::string& chosen);

}  // namespace course_sets
