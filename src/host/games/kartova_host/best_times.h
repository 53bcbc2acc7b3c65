#pragma once

// The time trial's best laps and races, kept in "time_trial.txt" in the data
// folder: a comment line, then one "key = frames" line per entry in key
// order. Keys are "lap " + race key, or "race " + laps + " " + race key; a
// race key joins course set, course, direction, weather and car with "|".
// Times are frames of the game's clock, 64 a second, 1 or more.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace game::kv {

// Ordered by the keys' bytes, unsigned (std::string compares so); a key
// that is a prefix of another comes first.
using best_times_map = std::map<std::string, int32_t>;

// The data folder joined with "time_trial.txt".
std::string best_times_path(const std::string& data_folder);

// One line of the file (line ends already removed or not): the key before
// the last " = " and the whole number after it, or nothing for a comment, a
// line of fewer than 3 characters, a line without " = " and a value below 1.
std::optional<std::pair<std::string, int32_t>> parse_best_time_line(std::string_view line);

// Empties `times` and reads the file into it, whole lines however long;
// malformed lines are skipped, a later line of a key wins. A missing file
// leaves it empty. A file that is there but cannot be read (or is larger
// than 16 MiB) leaves it empty too, is reported on standard error, and the
// result is false: writing the table over it would lose every entry.
bool read_best_times(const std::string& path, best_times_map& times);

// Replaces the file with the whole table, atomically: a crash leaves the old
// file or the new one, never a torn one. On failure "time trial: cannot
// write <path>" is printed on standard error and the result is false; the
// table stays the truth and the next improvement writes it again.
bool write_best_times(const std::string& path, const best_times_map& times);

}  // namespace game::kv
