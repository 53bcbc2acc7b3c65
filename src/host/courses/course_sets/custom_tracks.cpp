// The custom tracks folder: one subfolder per track, each with its model
// track.obj beside its other files.

#include "host/courses/course_sets/course_sets.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace course_sets {

std::string custom_tracks_folder(const std::string& data_folder) { return (fs::path(data_folder) / "tracks").string(); }

int count_custom_tracks(const std::string& data_folder, int64_t* newest)
{
    std::error_code ec;
    fs::directory_iterator it(custom_tracks_folder(data_folder), ec);
    if (ec)
        return 0;
    int count = 0;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        fs::file_type type = it->symlink_status(ec).type();
        // A link, or an entry whose type is unclear, is asked again with status, which follows
        // links: a link to a folder can be a track, a link to a file cannot.
        if (ec || type == fs::file_type::symlink || type == fs::file_type::none || type == fs::file_type::unknown)
            type = it->status(ec).type();
        if (type != fs::file_type::directory)
            continue;
        if (!fs::is_regular_file(it->path() / "track.obj", ec))
            continue;
        ++count;
        if (!newest)
            continue;
        // A separate error code, so that trouble inside one track ends only the look at its dates;
        // the track is already counted.
        std::error_code inner;
        for (fs::directory_iterator file(it->path(), inner); !inner && file != fs::directory_iterator();
             file.increment(inner)) {
            if (!file->is_regular_file(inner))
                continue;
            const std::optional<int64_t> t = last_write_ticks(file->path().string());
            // The value is only ever raised, so the caller sets the floor: starting at 5, files of
            // 3 and 9 leave 9.
            if (t && *t > *newest)
                *newest = *t;
        }
    }
    return count;
}

}  // namespace course_sets
