/*
 * Builds the paths under packs/ from a data folder and a set's key, and reads the state of the
 * sets from the disk. built_course_sets first runs restore_interrupted_rebuilds, which calls
 * settle_old_set for each key, and only then looks for the zips. A set that stands aside in its
 * .old folder is thus moved back before it is counted.
 */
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

// The result points into the static table, so nobody frees it. A key without a disc of its own,
// such as "unified", gives nullptr, which the caller must check.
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

std::vector<std::string> packs_write_folders(const std::string& folder)
{
    // Gives six paths, packs/ and one for each of the five keys, whether or not the folders exist.
    std::vector<std::string> folders{packs_folder(folder)};
    for (const char* key : course_set_keys)
        folders.push_back(set_folder(folder, key));
    return folders;
}

namespace {

bool nothing_at(const fs::path& path)
{
    // symlink_status does not follow links, so a dangling link counts as something there. So does
    // a path that cannot be examined, which keeps carry_over from renaming onto it.
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::not_found;
}

// Moves each entry of `from` that `to` has no entry of that name for into
// `to`, then removes `from`. A rename within one folder of packs/ moves a
// whole file or folder at once, so a program that ends half-way leaves every
// entry in one of the two folders and a later call goes on from there.
bool carry_over(const fs::path& from, const fs::path& to, std::error_code& ec)
{
    // The names are collected before the first rename, because it is unspecified whether a
    // directory iterator sees changes made to the folder while it runs.
    std::vector<fs::path> names;
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename());
    if (ec)
        return false;
    for (const fs::path& name : names) {
        if (!nothing_at(to / name))
            continue;  // the new set's own entry wins
        fs::rename(from / name, to / name, ec);
        if (ec)
            return false;
    }
    // What is still in `from` are the entries that `to` has as well, and they go with the folder.
    // A failed rename returns earlier, so nothing is deleted before every move has succeeded.
    fs::remove_all(from, ec);
    return !ec;
}

}  // namespace

bool settle_old_set(const std::string& data_folder, const std::string& key, std::error_code& ec)
{
    ec.clear();
    const fs::path set = set_folder(data_folder, key);
    const fs::path old = old_set_folder(data_folder, key);
    if (!fs::is_directory(old, ec)) {
        // The look at an absent folder may leave an error in `ec`; it is cleared because true is
        // returned.
        ec.clear();
        return true;
    }
    if (!nothing_at(set)) {
        if (!fs::is_directory(set, ec) && !ec)
            ec = std::make_error_code(std::errc::not_a_directory);
        else if (carry_over(old, set, ec))
            return true;
        std::fprintf(stderr, "course pack %s: cannot move what %s holds into %s: %s\n", key.c_str(), old.c_str(),
                     set.c_str(), ec.message().c_str());
        return false;
    }
    // Nothing is at the set's path here, so one rename brings the whole folder back, saves
    // included.
    fs::rename(old, set, ec);
    if (ec) {
        std::fprintf(stderr, "course pack %s: cannot put back %s, left by a rebuild that did not end: %s\n",
                     key.c_str(), old.c_str(), ec.message().c_str());
        return false;
    }
    std::fprintf(stderr, "course pack %s: put back %s, left by a rebuild that did not end\n", key.c_str(),
                 set.c_str());
    return true;
}

void restore_interrupted_rebuilds(const std::string& data_folder)
{
    for (const char* key : course_set_keys) {
        std::error_code ec;
        // The result is not needed: a failure has been logged by settle_old_set, and the loop goes
        // on so that the other sets get their turn.
        settle_old_set(data_folder, key, ec);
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
    // A record whose image has been moved or deleted gives "", the same as no record at all.
    return fs::is_regular_file(line, ec) ? line : std::string();
}

std::optional<int64_t> last_write_ticks(const std::string& path)
{
    std::error_code ec;
    const fs::file_time_type t = fs::last_write_time(path, ec);
    if (ec)
        return std::nullopt;
    // The epoch and unit of the file clock depend on the standard library, so these ticks serve
    // for comparing files with one another, not as a date.
    return int64_t(t.time_since_epoch().count());
}

}  // namespace course_sets
