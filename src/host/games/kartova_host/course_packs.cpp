// Course packs: extended program images with more courses, built by the
// outside course builder into <data folder>/packs/<set key>/kv.zip, each
// naming its courses in the course directory inside the image.

#include "host/games/kartova_host/racing_host.h"

#include "host/games/kartova_host/course_directory.h"
#include "host/games/romset/loader.h"

#include <filesystem>
#include <system_error>

namespace game::kv {

namespace {

namespace fs = std::filesystem;

constexpr const char* pack_zip = "kv.zip";
constexpr const char* io_bios_zip = "corvinio.zip";
constexpr const char* pack_code_map = "games/kv/kv_pack_map.txt";

// A set key becomes a folder name: only small letters, digits and hyphens,
// so that no key can step out of the packs folder.
bool valid_set_key(const std::string& key)
{
    for (char c : key)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    return true;
}

bool regular_file(const fs::path& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

}  // namespace

bool host::load_course_pack(const std::string& data_folder, const std::string& set_key, corvin::regions& out,
                            std::string& error)
{
    if (!valid_set_key(set_key)) {
        error = "A course pack's name has small letters, digits and hyphens only.";
        return false;
    }
    // Paths are UTF-8 text, the system's own encoding here.
    const fs::path data = fs::path(data_folder);
    const fs::path pack = data / "packs" / fs::path(set_key);
    if (!regular_file(pack / pack_zip))
        return false;  // not built: the caller says so

    std::vector<std::string> zips{(pack / pack_zip).string()};
    if (regular_file(pack / io_bios_zip))
        zips.push_back((pack / io_bios_zip).string());
    else if (regular_file(data / "roms" / io_bios_zip))
        zips.push_back((data / "roms" / io_bios_zip).string());

    romset_load_result loaded = load_rom_set(*course_pack_romset, zips);
    if (!loaded.ok) {
        error = loaded.error;
        return false;
    }
    // The key stays the set's own static name, which the board looks the
    // game up by; the pack is told apart by its variant text, which names
    // its folder under the data folder (saves, backdrops).
    out = std::move(loaded.regions);
    out.variant = "packs/" + set_key;
    return true;
}

std::vector<std::string> host::course_names(const corvin::regions& regions)
{
    return course_directory_names(regions.maincpu);
}

void host::set_course_sets(const std::string& active_key, const std::vector<course_set>& sets)
{
    course_pack = active_key;
    if (&sets != &course_sets)
        course_sets = sets;
    // The course chosen on the Game page may belong to another set.
    update_course_request();
}

std::string host::code_map_path(const corvin::regions& regions)
{
    return course_directory_names(regions.maincpu).empty() ? std::string() : pack_code_map;
}

}  // namespace game::kv
