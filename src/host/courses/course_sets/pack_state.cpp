// Whether a built set is out of date: its format number and word in
// pack-version.txt against what the program could build it from now.

#include "host/courses/course_sets/course_sets.h"
#include "host/courses/course_sets/zenix_rom.h"

#include "core/common/text_file.h"

#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

namespace course_sets {

pack_version read_pack_version(const std::string& data_folder, const std::string& key)
{
    pack_version version;
    // "<format number> <word>" on one line.
    constexpr text_limits pack_version_limits{4096, 256};
    const std::string path = (fs::path(set_folder(data_folder, key)) / "pack-version.txt").string();
    const auto lines = read_text_lines(path, pack_version_limits, "course pack");
    if (!lines || lines->empty())
        return version;
    std::istringstream in(lines->front());
    long number = 0;
    if (!(in >> number))
        return version;
    version.number = number;
    std::string word;
    if (in >> word)
        version.word = word;
    return version;
}

bool unified_pack_built(const std::string& data_folder) { return set_built(data_folder, "unified"); }

bool unified_pack_has_zenix(const std::string& data_folder)
{
    const pack_version v = read_pack_version(data_folder, "unified");
    return v.number && v.word == "znx";
}

namespace {

// Whether `a` was last written before `b`; false when either is missing.
bool older_than(const std::string& a, const std::string& b)
{
    const std::optional<int64_t> ta = last_write_ticks(a);
    const std::optional<int64_t> tb = last_write_ticks(b);
    return ta && tb && *ta < *tb;
}

}  // namespace

bool unified_pack_needs_build(const std::string& data_folder, const std::string& rom_folder)
{
    if (!set_built(data_folder, "velmor") || !set_built(data_folder, "ombra"))
        return false;
    if (known_disc_image(data_folder, "velmor").empty() || known_disc_image(data_folder, "ombra").empty())
        return false;
    if (!unified_pack_built(data_folder))
        return true;
    const pack_version v = read_pack_version(data_folder, "unified");
    if (!v.number || *v.number < 27)
        return true;
    if (v.word != "znx" && !addon_rom_path(rom_folder).empty())
        return true;
    // A disc chosen again after the joined set was made: it is made again.
    const std::string zip = set_zip(data_folder, "unified");
    return older_than(zip, disc_record_path(data_folder, "velmor")) ||
           older_than(zip, disc_record_path(data_folder, "ombra"));
}

bool arcadezenix_pack_needs_build(const std::string& data_folder, const std::string& rom_folder)
{
    if (addon_rom_path(rom_folder).empty())
        return false;
    if (!set_built(data_folder, "arcadezenix"))
        return true;
    const pack_version v = read_pack_version(data_folder, "arcadezenix");
    return !v.number || *v.number < 8;
}

bool custom_pack_needs_build(const std::string& data_folder)
{
    int64_t newest = INT64_MIN;
    if (count_custom_tracks(data_folder, &newest) == 0)
        return false;
    if (!set_built(data_folder, "custom"))
        return true;
    const std::optional<int64_t> zip_time = last_write_ticks(set_zip(data_folder, "custom"));
    if (!zip_time || *zip_time < newest)
        return true;
    const pack_version v = read_pack_version(data_folder, "custom");
    if (!v.number || *v.number < 18)
        return true;
    if (v.word == "cars")
        return false;
    // The disc cars became available after the custom set was built.
    return unified_pack_built(data_folder) && !known_disc_image(data_folder, "velmor").empty() &&
           !known_disc_image(data_folder, "ombra").empty();
}

}  // namespace course_sets
