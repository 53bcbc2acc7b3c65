#include "host/user_data/settings/settings_file.h"

#include "core/common/file_util.h"
#include "core/common/text_file.h"
#include "host/games/game_host/game_host.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string_view>

namespace {

// A settings file is a page of short lines; a file far larger is no
// settings file, and reading it whole would only cost time and memory.
// The longest line the writer makes is a key, " = " and a value of at most
// 1,023 characters; a hand-written comment may run longer, but a "line" past
// these limits means the file is something else.
constexpr text_limits settings_limits{1 << 20, 16384};

// One flag for the whole program: the first failed write of any settings
// file is reported, later ones would only repeat it every time the menu
// closes.
bool write_failure_reported = false;

// The settings files of this run that are there but could not be read:
// writing them would replace every setting they hold with the defaults, so
// they are kept as they are until the next run.
std::set<std::string>& unread_files()
{
    static std::set<std::string> paths;
    return paths;
}

// Whole lines, however long: a long comment stays a comment, and no tail of
// a line is ever read as a line of its own.
settings_map read_map(std::string_view text)
{
    settings_map map;
    char key[64];
    char value[1024];
    // A file saved by an editor that marks UTF-8 (Windows' Notepad does)
    // begins with the mark; it is no part of the first line's key.
    constexpr std::string_view utf8_mark = "\xEF\xBB\xBF";
    std::size_t start = text.substr(0, utf8_mark.size()) == utf8_mark ? utf8_mark.size() : 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string line(text.substr(start, end - start));
        if (std::sscanf(line.c_str(), " %63[a-z0-9_] = %1023[^\r\n]", key, value) == 2)
            map[key] = value;
        start = end + 1;
    }
    return map;
}

// Reads the file whole; nothing (and no message) when it is missing. A file
// that is there but cannot be read, or is too large, is reported once and
// kept out of this run's writes.
std::optional<settings_map> read_file_map(const char* path)
{
    const text_file file = read_text_file(path, settings_limits, text_form::whole);
    if (file.result == text_file::outcome::read)
        return read_map(file.text);
    if (file.result == text_file::outcome::not_a_file && path_is_missing(path))
        return std::nullopt;
    if (unread_files().insert(path).second) {
        const std::string why = file.result == text_file::outcome::too_large       ? "it is larger than 1 MiB"
                                : file.result == text_file::outcome::read_failed   ? "the read failed"
                                : file.result == text_file::outcome::line_too_long ? text_file_problem(file, settings_limits)
                                                                                   : "it cannot be opened as a file";
        std::fprintf(stderr, "settings: cannot read %s (%s); it is kept as it is and not written in this run\n",
                     path, why.c_str());
    }
    return std::nullopt;
}

void get_flag(const settings_map& map, const char* key, bool& flag)
{
    int v = flag ? 1 : 0;
    settings_get_int(map, key, &v, 0, 1);
    flag = v != 0;
}

const std::string* find(const settings_map& map, const char* key)
{
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

bool valid_lan_name(const std::string& name)
{
    if (name.empty() || name.size() > 10 || name.front() == ' ' || name.back() == ' ')
        return false;
    for (const char c : name) {
        const bool ok = c == ' ' || c == '-' || c == '.' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
        if (!ok)
            return false;
    }
    return true;
}

// Files from before the menu action had a pad button kept the menu on the
// Back button and left the coin unbound; in arcade play the coin belongs on
// Back. The file's "p1_pad_menu" alone tells a new file for both players.
void move_legacy_menu_button(app_settings& settings, const settings_map& map)
{
    if (!settings.arcade_mode || map.count("p1_pad_menu"))
        return;
    for (player_bindings& player : settings.players) {
        if (player.pad_buttons[action_coin] == pad_none && player.pad_buttons[action_menu] == pad_button_back) {
            player.pad_buttons[action_coin] = pad_button_back;
            player.pad_buttons[action_menu] = pad_none;
        }
    }
}

void write_lines(std::FILE* f, const app_settings& s, game_host& host)
{
    std::fprintf(f, "# Game settings (the in-game menu writes these)\n");
    const std::pair<const char*, int> numbers[] = {
        {"scale", s.scale},
        {"picture_shape", s.picture_shape},
        {"fullscreen", s.fullscreen},
        {"frame_timings", s.frame_timings},
        {"volume", s.volume},
        {"arcade_mode", s.arcade_mode},
        {"background_filter", s.background_filter},
        {"music_volume", s.music_volume},
        {"effects_volume", s.effects_volume},
        {"antialiasing", s.antialiasing},
        {"show_fps", s.show_fps},
        {"screen_filter", s.screen_filter},
        {"renderer_3d", s.renderer_3d},
        {"fps", s.fps},
        {"live_monitor", s.live_monitor},
    };
    for (const auto& [key, value] : numbers)
        std::fprintf(f, "%s = %d\n", key, value);
    if (s.graphics != 0)
        std::fprintf(f, "graphics = %d\n", s.graphics);
    host.write_settings(f);
    std::fprintf(f, "crt_colours = %d\n", s.crt_colours);
    std::fprintf(f, "brightness = %d\n", s.brightness);
    std::fprintf(f, "gamma = %d\n", s.gamma);
    if (!s.auto_3d.empty()) {
        std::fprintf(f, "auto_3d = %s\n", s.auto_3d.c_str());
        std::fprintf(f, "auto_3d_build = %s\n", build_identifier());
    }
    if (!s.roms_folder.empty())
        std::fprintf(f, "roms_folder = %s\n", s.roms_folder.c_str());
    if (!s.course_pack.empty())
        std::fprintf(f, "course_pack = %s\n", s.course_pack.c_str());
    if (s.courses_asked)
        std::fprintf(f, "courses_asked = 1\n");
    if (!s.lan_name.empty())
        std::fprintf(f, "lan_name = %s\n", s.lan_name.c_str());
    write_player_bindings(s.players[0], f, 0, host.controls());
    write_player_bindings(s.players[1], f, 1, host.controls());
}

}  // namespace

void settings_get_int(const settings_map& map, const char* key, int* out, int lo, int hi)
{
    const std::string* text = find(map, key);
    if (!text)
        return;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text->c_str(), &end, 10);
    const bool overflow = errno == ERANGE;
    v = v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : v;
    int value = int(v);
    if (value < lo)
        value = lo;
    if (value > hi)
        value = hi;
    *out = value;

    // The value read stays as the rules above make it; a line that is no
    // number, or one outside the range, is told, so that a mistyped setting
    // does not just quietly become another one.
    const char* rest = end;
    while (*rest == ' ' || *rest == '\t')
        ++rest;
    if (end == text->c_str() || *rest != '\0')
        std::fprintf(stderr, "settings: %s = '%s' is no whole number; using %d\n", key, text->c_str(), value);
    else if (overflow || v < lo || v > hi)
        std::fprintf(stderr, "settings: %s = %s is outside %d to %d; using %d\n", key, text->c_str(), lo, hi, value);
}

void read_settings_file(app_settings& s, const char* path, const control_layout& layout, game_host* host)
{
    const std::optional<settings_map> read = read_file_map(path);
    if (!read)
        return;
    const settings_map& map = *read;

    settings_get_int(map, "scale", &s.scale, 1, 6);
    settings_get_int(map, "picture_shape", &s.picture_shape, 0, 5);
    settings_get_int(map, "volume", &s.volume, 0, 100);
    settings_get_int(map, "antialiasing", &s.antialiasing, 0, 3);
    settings_get_int(map, "music_volume", &s.music_volume, 0, 100);
    settings_get_int(map, "effects_volume", &s.effects_volume, 0, 100);
    settings_get_int(map, "screen_filter", &s.screen_filter, 0, 2);
    settings_get_int(map, "crt_colours", &s.crt_colours, 0, 5);
    settings_get_int(map, "brightness", &s.brightness, 50, 150);
    settings_get_int(map, "gamma", &s.gamma, 50, 200);
    get_flag(map, "fullscreen", s.fullscreen);
    get_flag(map, "frame_timings", s.frame_timings);
    get_flag(map, "arcade_mode", s.arcade_mode);
    get_flag(map, "background_filter", s.background_filter);
    get_flag(map, "show_fps", s.show_fps);
    settings_get_int(map, "renderer_3d", &s.renderer_3d, 0, 2);
    settings_get_int(map, "graphics", &s.graphics, 0, 1);
    settings_get_int(map, "live_monitor", &s.live_monitor, 0, 2);

    if (const std::string* fps = find(map, "fps")) {
        if (*fps == "30" || *fps == "60" || *fps == "120")
            s.fps = std::atoi(fps->c_str());
        else
            std::fprintf(stderr, "Invalid fps '%s'; expected 30, 60 or 120 (keeping %d)\n", fps->c_str(), s.fps);
    }

    if (const std::string* found = find(map, "auto_3d"))
        s.auto_3d = *found;
    if (!s.auto_3d.empty()) {
        const std::string* build = find(map, "auto_3d_build");
        if (!build || *build != build_identifier()) {
            std::fprintf(stderr, "settings: Auto's findings (%s) by %s forgotten: this build looks again\n",
                         s.auto_3d.c_str(), build ? build->c_str() : "an older build");
            s.auto_3d.clear();
        }
    }

    if (const std::string* text = find(map, "roms_folder"))
        s.roms_folder = *text;
    if (const std::string* text = find(map, "course_pack"))
        s.course_pack = *text;
    if (const std::string* text = find(map, "courses_asked"))
        s.courses_asked = *text == "1";
    if (const std::string* name = find(map, "lan_name")) {
        if (valid_lan_name(*name))
            s.lan_name = *name;
        else
            std::fprintf(stderr, "settings: invalid LAN name; a new name will be generated\n");
    }

    read_player_bindings(s.players[0], map, 0, layout);
    read_player_bindings(s.players[1], map, 1, layout);
    if (host)
        host->read_settings(map);
    move_legacy_menu_button(s, map);
}

bool write_settings_file(const app_settings& settings, const char* path, game_host& host)
{
    // Its reading said so already: a file of this run that could not be read
    // is kept as it is.
    if (unread_files().count(path))
        return false;
    // The lines are put together in memory first: the file itself is then
    // written, committed and renamed into place in one atomic step.
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* lines = open_memstream(&text, &size);
    if (!lines) {
        if (!write_failure_reported)
            std::fprintf(stderr, "couldn't save the settings to %s: %s\n", path, std::strerror(errno));
        write_failure_reported = true;
        return false;
    }
    write_lines(lines, settings, host);
    std::fclose(lines);

    std::error_code ignored;  // a folder that cannot be made fails the write below
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty())
        std::filesystem::create_directories(folder, ignored);

    const atomic_write written = write_file_atomically_as(path, text, size);
    const int error = errno;
    std::free(text);
    if (written == atomic_write::written)
        return true;
    // The reason is told for a file that could not be made; a flush, commit
    // or rename that failed is told without one.
    if (!write_failure_reported) {
        if (written == atomic_write::not_created)
            std::fprintf(stderr, "couldn't save the settings to %s: %s\n", path, std::strerror(error));
        else
            std::fprintf(stderr, "couldn't save the settings to %s\n", path);
    }
    write_failure_reported = true;
    return false;
}

bool write_settings_or_keep(const app_settings& settings, const std::string& path, game_host& host)
{
    return unread_files().count(path) != 0 || write_settings_file(settings, path.c_str(), host);
}

bool save_settings_now(bool replaying, const app_settings& settings, const std::string& path, game_host& host)
{
    if (replaying)
        return true;
    return write_settings_file(settings, path.c_str(), host);
}
