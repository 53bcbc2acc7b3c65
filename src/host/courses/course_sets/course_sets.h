#pragma once

// The course sets of the racing game and what the data folder says of them.
// `arcade` is built in; the other five are made by the outside course
// builder and kept in packs/<set>/, and a set counts as built exactly when
// its kv.zip is a regular file there. Nothing here keeps state: every call
// looks at the files again (and repairs only what a rebuild that did not end
// left behind).

#include "core/common/text_file.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace course_sets {

// The buildable sets, in the order of every list of built sets.
inline constexpr std::array<const char*, 5> course_set_keys = {"unified", "velmor", "ombra", "arcadezenix", "custom"};

// A disc edition that supplies courses.
struct disc_source {
    const char* key;
    const char* title;        // the row label
    const char* prompt;       // help of the row and of the first-start question
    const char* filter_name;  // the file dialog's filter
    const char* pattern;      // extensions without dots, ";" between them
};
extern const std::array<disc_source, 2> disc_sources;  // velmor, then ombra
const disc_source* find_disc_source(const std::string& key);

// packs/<set> and the files around it.
std::string packs_folder(const std::string& data_folder);
std::string set_folder(const std::string& data_folder, const std::string& key);
std::string set_zip(const std::string& data_folder, const std::string& key);
std::string disc_record_path(const std::string& data_folder, const std::string& key);
// The folders in packs/ below `folder` (a data or cabinet folder) that the
// program writes to besides the saves of the set in play: packs/ itself (the
// disc records) and every set's own folder, which keeps that set's saves.
std::vector<std::string> packs_write_folders(const std::string& folder);
// The record holds one path.
inline constexpr text_limits disc_record_limits{64 * 1024, 4096};

// A rebuild steps the old set aside to packs/<set>.old, moves the new one
// into packs/<set>/, then moves over from the old folder every file and
// folder that the new set lacks (the set's saves, what the user put there)
// and only then removes the old one.
std::string old_set_folder(const std::string& data_folder, const std::string& key);
// Settles a packs/<set>.old that a rebuild left: without packs/<set>/ (the
// program ended between the two moves) the old set is moved back, with a
// log line; beside the new set (it ended before the old folder was gone)
// what the new set lacks is moved over and the old folder removed. True
// when no old folder is left; false, with the reason in `ec`, when one
// stays (its files are kept for the next try).
bool settle_old_set(const std::string& data_folder, const std::string& key, std::error_code& ec);
// The same for every set. Run at start-up (through `built_course_sets`) and
// before every build.
void restore_interrupted_rebuilds(const std::string& data_folder);

bool set_built(const std::string& data_folder, const std::string& key);
// The built sets; first puts back any set an interrupted rebuild left aside.
std::vector<std::string> built_course_sets(const std::string& data_folder);
// The label on screen; the built-in and unknown keys read "Arcade (3 courses)".
std::string course_set_label(const std::string& key, const std::string& data_folder);

// The first line of packs/<set>.disc when it names a regular file, else "".
std::string known_disc_image(const std::string& data_folder, const std::string& key);

// pack-version.txt: a format number and an optional word.
struct pack_version {
    std::optional<long> number;  // none: missing or unreadable
    std::string word;            // "" when missing
};
pack_version read_pack_version(const std::string& data_folder, const std::string& key);

// The file clock's tick count of a path's last write; none when absent.
std::optional<int64_t> last_write_ticks(const std::string& path);

bool unified_pack_built(const std::string& data_folder);
bool unified_pack_has_zenix(const std::string& data_folder);
// Whether a set can be built now and is missing or out of date. The ROM
// folder is where a Zenix ROM would be.
bool unified_pack_needs_build(const std::string& data_folder, const std::string& rom_folder);
bool arcadezenix_pack_needs_build(const std::string& data_folder, const std::string& rom_folder);
bool custom_pack_needs_build(const std::string& data_folder);

// The custom tracks: each direct subfolder (or link to one) of
// <data>/tracks holding a regular track.obj. `newest`, when given, is raised
// to the newest last-write tick of a regular file directly in a track.
std::string custom_tracks_folder(const std::string& data_folder);
int count_custom_tracks(const std::string& data_folder, int64_t* newest = nullptr);

}  // namespace course_sets
