// The racing host's keys in settings.ini: read from the whole map the
// front end hands over (bad values are reported on one "KV:" line each and
// leave the member as it was), written as whole lines in a fixed order. A
// value equal to its default is not written, except the picture-quality
// keys and the three course keys; ray tracing nobody chose is not written at
// all. A cup or opinions line that cannot be read is written back as it was.

#include "host/games/kartova_host/racing_host.h"

#include "game/kartova/race/cup_watch.h"
#include "game/kartova/race/race_texts.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace game::kv {

namespace {

using settings = std::map<std::string, std::string>;

constexpr int max_cars_in_race = 40;
constexpr int highest_coin_setting = 26;

// Driver names are filled from the game's ranking table every ten seconds
// of game time, until the rivals all have names.
constexpr uint64_t driver_name_interval = 600;
constexpr std::size_t driver_names_full = 38;
constexpr std::size_t ranking_filled = 14;

const std::string* find(const settings& keys, const char* key)
{
    const auto it = keys.find(key);
    return it == keys.end() ? nullptr : &it->second;
}

// "a" -> 0, "b" -> 1, anything else -1.
int three_way(const std::string& value, const char* first, const char* second)
{
    return value == first ? 0 : value == second ? 1 : -1;
}

// "a" -> 1, "b" -> 2, anything else 0.
int option_of(const std::string& value, const char* first, const char* second)
{
    return value == first ? 1 : value == second ? 2 : 0;
}

// A decimal number read as far as it goes, as atoi reads it: no digits
// give 0, an overflow saturates.
long leading_number(const std::string& value) { return std::strtol(value.c_str(), nullptr, 10); }

// 0 to 26 written as an optional minus sign and digits only, nothing else.
bool parse_coin_setting(const std::string& value, int& out)
{
    std::size_t i = value.size() > 0 && value[0] == '-' ? 1 : 0;
    if (i == value.size())
        return false;
    long number = 0;
    for (; i < value.size(); ++i) {
        if (value[i] < '0' || value[i] > '9')
            return false;
        number = number * 10 + (value[i] - '0');
        if (number > highest_coin_setting)
            return false;
    }
    if (value[0] == '-' && number != 0)
        return false;
    out = int(number);
    return true;
}

// Reads a two-word switch; false (after the message) for any other value.
bool read_switch(const settings& keys, const char* key, const char* yes, const char* no, bool& out)
{
    const std::string* v = find(keys, key);
    if (!v)
        return false;
    if (*v == yes || *v == no) {
        out = *v == yes;
        return true;
    }
    std::fprintf(stderr, "KV: invalid %s '%s'; expected %s or %s\n", key, v->c_str(), yes, no);
    return false;
}

std::vector<std::string> split_names(const std::string& value)
{
    std::vector<std::string> names;
    std::string name;
    for (char c : value + ",") {
        if (c == ',' || c == ' ') {
            if (!name.empty())
                names.push_back(std::move(name));
            name.clear();
        } else {
            name += c;
        }
    }
    return names;
}

std::string join(const std::vector<std::string>& names, std::size_t first = 0)
{
    std::string text;
    for (std::size_t i = first; i < names.size(); ++i)
        text += (i > first ? "," : "") + names[i];
    return text;
}

}  // namespace

void host::read_settings(const settings& keys)
{
    if (const std::string* v = find(keys, "course"))
        race.course = *v == "ask" ? std::string() : *v;
    if (const std::string* v = find(keys, "course_direction"))
        race.course_direction = three_way(*v, "normal", "reverse");
    if (const std::string* v = find(keys, "course_weather"))
        race.course_weather = three_way(*v, "dry", "rain");
    if (const std::string* v = find(keys, "course_autostart"))
        race.course_autostart_armed = *v == "1";
    if (const std::string* v = find(keys, "car"))
        race.car = *v;
    if (const std::string* v = find(keys, "other_cars"))
        race.other_cars = option_of(*v, "mixed", "yours");
    if (const std::string* v = find(keys, "cars_in_race")) {
        if (*v == "time_trial") {
            race.time_trial = true;
        } else {
            race.time_trial = false;
            race.cars_in_race = int(std::clamp(leading_number(*v), long(default_cars_in_race), long(max_cars_in_race)));
        }
    }
    if (const std::string* v = find(keys, "transmission"))
        race.manual = *v == "manual";
    if (const std::string* v = find(keys, "race_clock"))
        race.race_clock = option_of(*v, "arcade", "off");
    if (const std::string* v = find(keys, "race_laps")) {
        const long laps = leading_number(*v);
        race.race_laps = laps == 3 || laps == 5 || laps == 8 || laps == 10 || laps == 15 || laps == 20
                             ? int(laps)
                             : default_race_laps;
    }
    if (const std::string* v = find(keys, "race_standings"))
        race.race_standings = *v != "off";
    if (const std::string* v = find(keys, "driver_names"))
        race.driver_names = split_names(*v);

    // A cup or opinions line that does not read is said once and kept as
    // written; a line that reads replaces what was kept.
    const auto note_line = [this](const std::string& key, const std::string& value, bool read) {
        if (read) {
            unread_lines.erase(key);
            return;
        }
        std::fprintf(stderr, "KV: invalid %s '%s'; the line is kept as it is\n", key.c_str(), value.c_str());
        unread_lines[key] = value;
    };
    if (const std::string* v = find(keys, "championship")) {
        running_cup = cup::from_text(*v);
        note_line("championship", *v, !running_cup.name.empty());
    }
    for (int n = 1; n <= saved_cup_places; ++n) {
        const std::string key = "championship_save_" + std::to_string(n);
        if (const std::string* v = find(keys, key.c_str())) {
            cup& place = saved_cups[std::size_t(n - 1)];
            place = cup::from_saved_text(*v);
            note_line(key, *v, !place.name.empty());
        }
    }

    if (const std::string* v = find(keys, "vexaro"))
        vexaro.on = *v == "on";
    if (const std::string* v = find(keys, "vexaro_notes"))
        vexaro.notes = option_of(*v, "marks", "off");
    if (const std::string* v = find(keys, "vexaro_opinions")) {
        const std::optional<vexaro_opinions> opinions = read_vexaro_opinions(*v);
        vexaro.opinions = opinions.value_or(vexaro_opinions{});
        note_line("vexaro_opinions", *v, opinions.has_value());
    }
    if (const std::string* v = find(keys, "vexaro_level"))
        vexaro.level = *v == "1" ? 1 : 2;
    const std::pair<const char*, bool vexaro_settings::*> vexaro_switches[] = {
        {"vexaro_mistakes", &vexaro_settings::mistakes},
        {"vexaro_defend", &vexaro_settings::defend},
        {"vexaro_attack", &vexaro_settings::attack},
        {"vexaro_give_room", &vexaro_settings::give_room}};
    for (const auto& [key, member] : vexaro_switches)
        if (const std::string* v = find(keys, key))
            vexaro.*member = *v != "off";

    update_course_request();

    read_switch(keys, "lod", "on", "off", quality.lod);
    if (const std::string* v = find(keys, "rival_cars")) {
        if (*v == "arcade" || *v == "player")
            quality.rival_paint = *v == "player";
        else
            std::fprintf(stderr, "KV: invalid rival_cars '%s'; expected arcade or player\n", v->c_str());
    }

    if (const std::string* v = find(keys, "raytracing")) {
        const int level = *v == "off" ? 0 : *v == "half" ? 1 : *v == "full" ? 2 : -1;
        if (level < 0) {
            std::fprintf(stderr, "KV: invalid raytracing '%s'; expected off, half or full\n", v->c_str());
        } else {
            quality.raytracing_chosen = true;
            quality.raytracing_on = level != 0;
            if (level != 0)
                quality.raytracing_half = level == 1;
        }
    } else {
        // Older files kept the two effects apart; they become one choice.
        bool shadows = false, reflections = false;
        const bool shadows_set = read_switch(keys, "raytrace_shadows", "on", "off", shadows);
        const bool reflections_set = read_switch(keys, "raytrace_reflections", "on", "off", reflections);
        bool shadows_half = false, reflections_half = false;
        read_switch(keys, "shadow_resolution", "half", "full", shadows_half);
        read_switch(keys, "reflection_resolution", "half", "full", reflections_half);
        if (shadows_set || reflections_set) {
            quality.raytracing_chosen = true;
            quality.raytracing_on = shadows || reflections;
            quality.raytracing_half = (shadows && shadows_half) || (reflections && reflections_half);
        }
    }

    if (const std::string* v = find(keys, "arcade_coins")) {
        int coins = 0;
        if (parse_coin_setting(*v, coins))
            arcade_coins = coins;
        else
            std::fprintf(stderr, "KV: invalid arcade_coins '%s'; expected 0 through %d\n", v->c_str(),
                         highest_coin_setting);
    }
    if (const std::string* v = find(keys, "draw_distance")) {
        if (*v == "arcade" || *v == "extended")
            quality.extended_draw_distance = *v == "extended";
        else
            std::fprintf(stderr, "KV: invalid draw_distance '%s'; expected arcade or extended\n", v->c_str());
    }

    if (context)
        apply_quality_to_board();
}

void host::write_settings(std::FILE* f)
{
    // Ray tracing that nobody chose has no entry: the board's own switches
    // keep deciding in the next run too.
    const std::map<std::string, std::string> shown = display_quality_settings();
    for (const char* key : {"draw_distance", "lod", "rival_cars", "raytracing"})
        if (const auto it = shown.find(key); it != shown.end())
            std::fprintf(f, "%s = %s\n", key, it->second.c_str());
    if (arcade_coins >= 0)
        std::fprintf(f, "arcade_coins = %d\n", arcade_coins);

    std::fprintf(f, "course = %s\n", race.course.empty() ? "ask" : race.course.c_str());
    const char* const directions[] = {"normal", "reverse"};
    const char* const weathers[] = {"dry", "rain"};
    std::fprintf(f, "course_direction = %s\n",
                 race.course_direction == 0 || race.course_direction == 1 ? directions[race.course_direction] : "ask");
    std::fprintf(f, "course_weather = %s\n",
                 race.course_weather == 0 || race.course_weather == 1 ? weathers[race.course_weather] : "ask");
    if (race.course_autostart_stored)
        std::fprintf(f, "course_autostart = 1\n");

    if (!race.car.empty())
        std::fprintf(f, "car = %s\n", race.car.c_str());
    if (race.other_cars != 0)
        std::fprintf(f, "other_cars = %s\n", race.other_cars == 1 ? "mixed" : "yours");
    if (race.time_trial)
        std::fprintf(f, "cars_in_race = time_trial\n");
    else if (race.cars_in_race != default_cars_in_race)
        std::fprintf(f, "cars_in_race = %d\n", race.cars_in_race);
    if (race.manual)
        std::fprintf(f, "transmission = manual\n");
    if (race.race_clock != 0)
        std::fprintf(f, "race_clock = %s\n", race.race_clock == 1 ? "arcade" : "off");
    if (race.race_laps != default_race_laps)
        std::fprintf(f, "race_laps = %d\n", race.race_laps);
    if (!race.race_standings)
        std::fprintf(f, "race_standings = off\n");
    if (!race.driver_names.empty())
        std::fprintf(f, "driver_names = %s\n", join(race.driver_names).c_str());

    // Each of these keys holds the host's own value when it has one, else the
    // line that could not be read, as it was.
    const auto write_own_or_kept = [this, f](const std::string& key, const std::string& own) {
        if (!own.empty()) {
            std::fprintf(f, "%s = %s\n", key.c_str(), own.c_str());
            unread_lines.erase(key);
        } else if (const auto kept = unread_lines.find(key); kept != unread_lines.end()) {
            std::fprintf(f, "%s = %s\n", key.c_str(), kept->second.c_str());
        }
    };
    write_own_or_kept("championship", running_cup.to_text());
    for (std::size_t n = 0; n < saved_cups.size(); ++n)
        write_own_or_kept("championship_save_" + std::to_string(n + 1), saved_cups[n].to_saved_text());

    if (vexaro.on)
        std::fprintf(f, "vexaro = on\n");
    if (vexaro.notes != 0)
        std::fprintf(f, "vexaro_notes = %s\n", vexaro.notes == 1 ? "marks" : "off");
    const std::string opinions = vexaro_opinions_to_text(vexaro.opinions);
    write_own_or_kept("vexaro_opinions", opinions != vexaro_opinions_to_text(vexaro_opinions{}) ? opinions : "");
    if (vexaro.level == 1)
        std::fprintf(f, "vexaro_level = 1\n");
    const std::pair<const char*, bool> switches[] = {{"vexaro_mistakes", vexaro.mistakes},
                                                     {"vexaro_defend", vexaro.defend},
                                                     {"vexaro_attack", vexaro.attack},
                                                     {"vexaro_give_room", vexaro.give_room}};
    for (const auto& [key, on] : switches)
        if (!on)
            std::fprintf(f, "%s = off\n", key);
}

void host::note_driver_names()
{
    corvin& b = board();
    if (race.driver_names.size() > driver_names_full || b.frame_count < driver_name_interval ||
        b.frame_count % driver_name_interval != 0)
        return;
    // Until the game has filled its ranking table there is nothing to name.
    if (driver_initials(b, race.driver_names, false).size() <= ranking_filled)
        return;
    const std::array<std::string, 40> names = standings_short_names(b, race.driver_names);
    race.driver_names.assign(names.begin() + 1, names.end());
    std::fprintf(stderr, "driver names: %s (kept in settings.ini)\n", join(race.driver_names).c_str());
    context->settings_changed();
}

}  // namespace game::kv
