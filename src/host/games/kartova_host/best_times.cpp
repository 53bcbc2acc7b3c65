#include "host/games/kartova_host/best_times.h"

#include "core/common/file_util.h"
#include "core/common/text_file.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace game::kv {

namespace {

constexpr char header[] = "# The best times of the time trial (kv-complete). Frames of the game's clock: 64 a second.\n";

// A table of best times grows by two lines a course, car and weather; a
// file far beyond any such table is not read whole into memory. A line is a
// key of names the course sets give, and a time.
constexpr text_limits best_times_limits{16u << 20, 65536};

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
    const std::size_t sep = line.rfind(" = ");
    if (sep == std::string_view::npos)
        return std::nullopt;
    // Leading blanks and a sign, then digits up to the first other character.
    const std::string value_text(line.substr(sep + 3));
    long long value = std::strtoll(value_text.c_str(), nullptr, 10);
    if (value < 1)
        return std::nullopt;
    if (value > INT32_MAX)
        value = INT32_MAX;
    return std::pair(std::string(line.substr(0, sep)), int32_t(value));
}

bool read_best_times(const std::string& path, best_times_map& times)
{
    times.clear();
    const text_file file = read_text_file(path, best_times_limits);
    if (file.result != text_file::outcome::read) {
        if (path_is_missing(path))
            return true;
        std::fprintf(stderr,
                     "time trial: %s %s; it is kept as it is, and new best times are not written to it in this run\n",
                     path.c_str(), text_file_problem(file, best_times_limits).c_str());
        return false;
    }
    for (const std::string& line : file.lines)
        if (auto entry = parse_best_time_line(line))
            times[std::move(entry->first)] = entry->second;
    return true;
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
