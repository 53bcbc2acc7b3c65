/*
 * Recognises the Zenix ROM by extension, size and CRC-32, and copies a chosen one into the ROM
 * folder. The search and the copy both ask zenix_rom_crc, which keeps its results by path in
 * crc_cache, guarded by crc_mutex, and reads a file again only when its size or time has changed.
 * A checksum of 0 also stands for a file that could not be read or has another size.
 */
#include "host/courses/course_sets/zenix_rom.h"

#include "core/common/file_util.h"

#include "host/system/platform/files.h"
#include "host/games/romset/romset_table.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <vector>

namespace fs = std::filesystem;

namespace course_sets {

zenix_rom_checksums& zenix_checksums()
{
    // One object for the whole program, so a changed value holds for later calls. The cache keeps
    // the checksums themselves, not the verdict, and needs no clearing after such a change.
    static zenix_rom_checksums sums{romset_table::zenix_rom_japan, romset_table::zenix_rom_usa};
    return sums;
}

namespace {

struct crc_entry {
    uintmax_t size = 0;
    fs::file_time_type time;
    uint32_t crc = 0;
};

std::mutex crc_mutex;
std::map<std::string, crc_entry> crc_cache;

uint32_t read_crc(const std::string& path)
{
    // A regular file of exactly the cartridge's size; a pipe is never waited on.
    const file_contents file = read_regular_file(path, zenix_rom_size);
    // The size is checked again on the bytes read, since the file may have changed after the
    // caller looked at it.
    if (file.result != file_contents::outcome::read || file.bytes.size() != zenix_rom_size)
        return 0;
    const std::vector<uint8_t>& bytes = file.bytes;
    return uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), uInt(zenix_rom_size)));
}

std::string lower(std::string text)
{
    // std::tolower is undefined for negative values other than EOF, hence the unsigned char.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

bool right_size_file(const fs::path& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec) && fs::file_size(path, ec) == zenix_rom_size && !ec;
}

}  // namespace

uint32_t zenix_rom_crc(const std::string& path)
{
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    if (ec || size != zenix_rom_size)
        return 0;
    const fs::file_time_type time = fs::last_write_time(path, ec);
    if (ec)
        return 0;
    {
        std::lock_guard<std::mutex> lock(crc_mutex);
        const auto it = crc_cache.find(path);
        if (it != crc_cache.end() && it->second.size == size && it->second.time == time)
            return it->second.crc;
    }
    // Read without the lock, so a slow disk does not hold up other callers. Two threads may then
    // read the same file, and the later one stores its result.
    const uint32_t crc = read_crc(path);
    std::lock_guard<std::mutex> lock(crc_mutex);
    crc_cache[path] = {size, time, crc};
    return crc;
}

addon_rom find_addon_rom(const std::string& rom_folder)
{
    static std::atomic<bool> unknown_noted{false};
    addon_rom found;
    if (rom_folder.empty())
        return found;
    std::error_code ec;
    fs::directory_iterator it(rom_folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path path = (fs::path(rom_folder) / it->path().filename());
        if (lower(path.extension().string()) != ".znx" || !right_size_file(path))
            continue;
        const uint32_t crc = zenix_rom_crc(path.string());
        // A Japan ROM ends the search at once. After a USA ROM the search goes on, because the
        // order of directory entries is unspecified and a Japan ROM may still follow.
        if (crc == zenix_checksums().japan)
            return {path.string(), "Japan", ""};
        if (crc == zenix_checksums().usa) {
            found.path = path.string();
            found.version = "USA";
            continue;
        }
        if (found.unknown_file.empty())
            found.unknown_file = path.filename().string();
        // exchange returns the former value, so the line is logged once in a run however often the
        // folder is searched.
        if (!unknown_noted.exchange(true))
            std::fprintf(stderr, "the Zenix ROM %s is not a known version (Japan or USA): not used\n",
                         path.string().c_str());
    }
    return found;
}

std::string addon_rom_path(const std::string& rom_folder) { return find_addon_rom(rom_folder).path; }

std::string copy_addon_rom(const std::string& rom_folder, const std::string& chosen)
{
    if (rom_folder.empty())
        return "The ROM folder is not known.";
    // The size comes before the checksum, so a .zip gets a message of its own and is not read.
    if (!right_size_file(chosen))
        return "Not the Zenix ROM: choose the .znx file of 3 MB, not a .zip.";
    const uint32_t crc = zenix_rom_crc(chosen);
    if (crc != zenix_checksums().japan && crc != zenix_checksums().usa)
        return "Not a known Zenix ROM: choose the Japan or the USA ROM.";
    const fs::path target = fs::path(rom_folder) / fs::path(chosen).filename();
    std::error_code ec;
    // The chosen file may already be the one in the ROM folder, directly or through a link, and
    // then there is nothing to copy.
    if (fs::equivalent(chosen, target, ec) && !ec)
        return "";
    // The search knows the ROM by its extension: a copy under another name
    // would sit in the folder unused.
    if (lower(target.extension().string()) != ".znx")
        return "Name the file with the extension .znx first: the program finds the Zenix ROM in the ROM folder "
               "by it.";
    fs::create_directories(rom_folder, ec);
    std::string error;
    if (!platform::copy_file(chosen, target.string(), error))
        return "The program could not copy the file to " + rom_folder + ": " + error;
    const uint32_t copied = zenix_rom_crc(target.string());
    if (copied != zenix_checksums().japan && copied != zenix_checksums().usa) {
        // A copy with neither checksum is removed, or later searches would come upon it as an
        // unknown ROM.
        fs::remove(target, ec);
        return "The program could not copy the file to " + rom_folder + ": the copy differs from " + chosen;
    }
    return "";
}

}  // namespace course_sets
