#pragma once

// A data folder with built sets, disc records and tracks, and file times
// set by hand so that "older than" never rests on the clock's resolution.

#include "support/temp_dir.h"

#include <chrono>
#include <filesystem>
#include <string>

namespace course_test {

namespace fs = std::filesystem;

class data_folder_test : public test_support::temp_dir_test {
protected:
    std::string data() const { return dir.path().string(); }
    std::string roms() const { return (dir / "roms").string(); }

    // packs/<key>/kv.zip, with pack-version.txt when `version` is not empty.
    void build_set(const std::string& key, const std::string& version = "") const
    {
        dir.write("packs/" + key + "/kv.zip", std::string("zip of " + key));
        if (!version.empty())
            dir.write("packs/" + key + "/pack-version.txt", version);
    }
    // A disc image and its packs/<key>.disc record.
    std::string remember_disc(const std::string& key) const
    {
        const fs::path image = dir.write("discs/" + key + ".cue", std::string("cue"));
        dir.write("packs/" + key + ".disc", image.string() + "\n");
        return image.string();
    }
    void add_track(const std::string& name) const { dir.write("tracks/" + name + "/track.obj", std::string("o")); }
    // Sets a file's last-write time to `seconds` after an arbitrary base.
    void set_time(const std::string& relative, int seconds) const
    {
        const fs::file_time_type base = fs::file_time_type::clock::now() - std::chrono::hours(24);
        fs::last_write_time(dir / relative, base + std::chrono::seconds(seconds));
    }
};

}  // namespace course_test
