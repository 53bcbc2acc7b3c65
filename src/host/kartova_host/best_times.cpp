/*
 * Keeps the time-trial records in a text file with one "key = frames" entry per line. Reading
 * clears the map and passes each line through the parser, which drops comments and malformed
 * lines, so the header that writing puts first is skipped on the way back in. Writing builds the
 * whole text in memory and replaces the file in a single call.
 */
#include "host/kartova_host/best_times.h"

#include "core/common/file_util.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace game::kv {

namespace {

constexpr char header[] = "# The best times of the time trial (kv-complete). Frames of the game's clock: 64 a second.\n";

// Lines are read in pieces of at most 511 characters; a longer line's pieces
// count as lines of their own.
constexpr int line_buffer_size = 512;

}  // namespace

std::string best_times_path(const std::string& data_folder)
{
    return (std::filesystem::path(data_folder) / "time_trial.txt").string();
}

std::optional<std::pair<std::string, int32_t>> parse_best_time_line(std::string_view line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    if (line.size() < 3 || line.front() == '#')
        return std::nullopt;
    // Searching from the right lets a key contain the separator itself: "a = b = 640" gives the
    // key "a = b" and the value 640.
    const std::size_t sep = line.rfind(" = ");
    if (sep == std::string_view::npos)
        return std::nullopt;
    // Leading blanks and a sign, then digits up to the first other character.
    const std::string value_text(line.substr(sep + 3));
    // Text without digits yields 0 and an oversized number saturates, so the two range checks
    // below cover both.
    long long value = std::strtoll(value_text.c_str(), nullptr, 10);
    if (value < 1)
        return std::nullopt;
    if (value > INT32_MAX)
        value = INT32_MAX;
    return std::pair(std::string(line.substr(0, sep)), int32_t(value));
}

void read_best_times(const std::string& path, best_times_map& times)
{
    // Cleared before opening, so a missing file leaves no records instead of stale ones.
    times.clear();
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return;
    char line[line_buffer_size];
    while (std::fgets(line, sizeof line, f))
        if (auto entry = parse_best_time_line(line))
            times[std::move(entry->first)] = entry->second;
    std::fclose(f);
}

bool write_best_times(const std::string& path, const best_times_map& times)
{
    std::string text = header;
    char value[16];
    for (const auto& [key, frames] : times) {
        std::snprintf(value, sizeof value, "%d\n", int(frames));
        text += key;
        text += " = ";
        text += value;
    }
    if (write_file_atomically(path, text.data(), text.size()))
        return true;
    std::fprintf(stderr, "time trial: cannot write %s\n", path.c_str());
    return false;
}

}  // namespace game::kv
