/*
 * Gathers the course names of the built sets and hands them to the host. The set in play is read
 * from regions already in memory. Another set is read from its courses.txt while the stamp there
 * matches its zip, and is otherwise loaded through the host, after which the cache is written
 * anew.
 */
#include "host/courses/course_sets/course_names.h"

#include "host/courses/course_sets/course_sets.h"
#include "host/games/game_host/game_host.h"

#include "core/common/file_util.h"
#include "core/common/text_file.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace course_sets {

std::string pack_stamp(const std::string& data_folder, const std::string& key)
{
    const std::string zip = set_zip(data_folder, key);
    std::error_code ec;
    const uintmax_t size = fs::file_size(zip, ec);
    const std::optional<int64_t> ticks = last_write_ticks(zip);
    // When either reading fails the stamp is empty, and the caller then neither reads nor writes
    // the cache.
    if (ec || !ticks)
        return {};
    return "set " + std::to_string(size) + " " + std::to_string(*ticks);
}

std::vector<std::string> read_pack_course_names(const std::string& data_folder, const std::string& key,
                                                game_host& host)
{
    const std::string cache = (fs::path(set_folder(data_folder, key)) / "courses.txt").string();
    // Taken before the pack is loaded: a zip replaced during the loading then differs from the
    // stamp written, and the next refresh loads it again.
    const std::string stamp = pack_stamp(data_folder, key);
    std::vector<std::string> names;
    // The stamp, then a course name a line.
    constexpr text_limits cache_limits{1 << 20, 4096};
    if (!stamp.empty())
        if (const auto lines = read_text_lines(cache, cache_limits, "course pack");
            lines && !lines->empty() && lines->front() == stamp)
            for (std::size_t i = 1; i < lines->size(); ++i)
                if (!(*lines)[i].empty())
                    names.push_back((*lines)[i]);
    // A cache with the right stamp but no names counts as no cache, so the pack is loaded.
    if (!names.empty())
        return names;

    corvin::regions regions;
    std::string error;
    if (!host.load_course_pack(data_folder, key, regions, error)) {
        std::fprintf(stderr, "course pack %s: %s\n", key.c_str(), error.empty() ? "not built" : error.c_str());
        return {};
    }
    names = host.course_names(regions);
    std::string text = stamp + "\n";
    for (const std::string& name : names)
        text += name + "\n";
    // Written whole or not at all; a cache that is not written only costs
    // one more loading of the pack at the next refresh.
    if (!stamp.empty())
        write_file_atomically(cache, text.data(), text.size());
    return names;
}

void refresh_course_sets(bool racing_game, const std::string& data_folder, const std::string& set_in_play,
                         game_host& host, const corvin::regions& in_play_regions)
{
    if (!racing_game)
        return;
    std::vector<course_set> sets;
    for (const std::string& key : built_course_sets(data_folder)) {
        course_set set{key, {}};
        set.course_names = key == set_in_play ? host.course_names(in_play_regions)
                                              : read_pack_course_names(data_folder, key, host);
        // A set whose pack does not load still goes into the list, with no names.
        sets.push_back(std::move(set));
    }
    host.set_course_sets(set_in_play, sets);
}

}  // namespace course_sets
