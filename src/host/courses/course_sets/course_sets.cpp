#include "host/courses/course_sets/course_sets.h"

#include "core/common/text_file.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace course_sets {

const std::array<disc_source, 2> disc_sources = {{
    {"velmor", "Velmor courses", "Choose the .cue file of your Velmor disc of Kartova (the European release).",
     "Velmor disc (cue)", "cue"},
    {"ombra", "Ombra courses",
     "Choose the .cue, .bin or .iso file of your Ombra disc Kartova Brisko (Relicta Vol. 8, the Japanese release).",
     "Ombra disc (cue, bin, iso)", "cue;bin;iso"},
}};

const disc_source* find_disc_source(const std::string& key)
{
    for (const disc_source& source : disc_sources)
        if (key == source.key)
            return &source;
    return nullptr;
}

std::string packs_folder(const std::string& data_folder) { return (fs::path(data_folder) / "packs").string(); }

std::string set_folder(const std::string& data_folder, const std::string& key)
{
    return (fs::path(data_folder) / "packs" / key).string();
}

std::string set_zip(const std::string& data_folder, const std::string& key)
{
    return (fs::path(set_folder(data_folder, key)) / "kv.zip").string();
}

std::string disc_record_path(const std::string& data_folder, const std::string& key)
{
    return (fs::path(data_folder) / "packs" / (key + ".disc")).string();
}

std::string old_set_folder(const std::string& data_folder, const std::string& key)
{
    return set_folder(data_folder, key) + ".old";
}

void restore_interrupted_rebuilds(const std::string& data_folder)
{
    for (const char* key : course_set_keys) {
        const fs::path set = set_folder(data_folder, key);
        const fs::path old = old_set_folder(data_folder, key);
        std::error_code ec;
        if (!fs::is_directory(old, ec) || fs::symlink_status(set, ec).type() != fs::file_type::not_found)
            continue;
        fs::rename(old, set, ec);
        if (ec)
            std::fprintf(stderr, "course pack %s: cannot put back %s, left by a rebuild that did not end: %s\n",
                         key, old.c_str(), ec.message().c_str());
        else
            std::fprintf(stderr, "course pack %s: put back %s, left by a rebuild that did not end\n", key,
                         set.c_str());
    }
}

bool set_built(const std::string& data_folder, const std::string& key)
{
    std::error_code ec;
    return fs::is_regular_file(set_zip(data_folder, key), ec);
}

std::vector<std::string> built_course_sets(const std::string& data_folder)
{
    restore_interrupted_rebuilds(data_folder);
    std::vector<std::string> built;
    for (const char* key : course_set_keys)
        if (set_built(data_folder, key))
            built.emplace_back(key);
    return built;
}

std::string course_set_label(const std::string& key, const std::string& data_folder)
{
    if (key == "unified")
        return unified_pack_has_zenix(data_folder) ? "Arcade, Velmor, Ombra and Zenix (15 courses)"
                                                   : "Arcade, Velmor and Ombra (13 courses)";
    if (key == "velmor")
        return "Arcade and Velmor (10 courses)";
    if (key == "ombra")
        return "Arcade and Ombra (6 courses)";
    if (key == "arcadezenix")
        return "Arcade and Zenix (5 courses)";
    if (key == "custom")
        return "Arcade and custom tracks";
    return "Arcade (3 courses)";
}

std::string known_disc_image(const std::string& data_folder, const std::string& key)
{
    const auto lines = read_text_lines(disc_record_path(data_folder, key), disc_record_limits, "course pack");
    if (!lines || lines->empty() || lines->front().empty())
        return {};
    const std::string& line = lines->front();
    std::error_code ec;
    return fs::is_regular_file(line, ec) ? line : std::string();
}

std::optional<int64_t> last_write_ticks(const std::string& path)
{
    std::error_code ec;
    const fs::file_time_type t = fs::last_write_time(path, ec);
    if (ec)
        return std::nullopt;
    return int64_t(t.time_since_epoch().count());
}

}  // namespace course_sets
