/*
 * Fills the pilot's settings from named text values. Two tables pair each variable with a settings
 * field and are walked by the same kind of loop, while the flag, the via points and the debug
 * switch are handled on their own. A variable that is not set leaves its field as it was, and the
 * run-time state is not touched.
 */
#include "game/kartova/pilot/pilot.h"

#include <cstdio>
#include <cstdlib>

namespace game::kv {

namespace {

// The pointer to member lets one loop write any float field; a new float setting needs only a row
// in the table below.
struct float_variable {
    const char* name;
    float pilot_settings::*field;
};
struct int_variable {
    const char* name;
    int32_t pilot_settings::*field;
};

constexpr float_variable float_variables[] = {
    {"KV_PILOT_GAIN", &pilot_settings::gain},
    {"KV_PILOT_FAR_GAIN", &pilot_settings::far_gain},
    {"KV_PILOT_YAW", &pilot_settings::yaw},
    {"KV_PILOT_CAUTION", &pilot_settings::caution},
    {"KV_PILOT_PASS", &pilot_settings::pass},
    {"KV_PILOT_BRAKE", &pilot_settings::brake},
    {"KV_PILOT_SIDE", &pilot_settings::side},
    {"KV_PILOT_JOIN", &pilot_settings::join},
    {"KV_PILOT_DEAD", &pilot_settings::dead},
    {"KV_PILOT_LOOK", &pilot_settings::look},
    {"KV_PILOT_LOOK_MIN", &pilot_settings::look_min},
    {"KV_PILOT_LOOK_MAX", &pilot_settings::look_max},
    {"KV_PILOT_FOLLOW", &pilot_settings::follow},
    {"KV_PILOT_FOLLOW_WIDTH", &pilot_settings::follow_width},
    {"KV_PILOT_PASS_WIDTH", &pilot_settings::pass_width},
    {"KV_PILOT_PASS_KEEP", &pilot_settings::pass_keep},
    {"KV_PILOT_WIDE", &pilot_settings::wide},
    {"KV_PILOT_WIDE_SPEED", &pilot_settings::wide_speed},
    {"KV_PILOT_EVEN", &pilot_settings::even},
    {"KV_PILOT_CROSS", &pilot_settings::cross},
    {"KV_PILOT_CROSS_MAX", &pilot_settings::cross_max},
    {"KV_PILOT_VIA_REACH", &pilot_settings::via_reach},
    {"KV_PILOT_VIA_SPEED", &pilot_settings::via_speed},
};

constexpr int_variable int_variables[] = {
    {"KV_PILOT_STEP_ASIDE", &pilot_settings::step_aside},
    {"KV_PILOT_AHEAD", &pilot_settings::ahead},
    {"KV_PILOT_UNSTICK", &pilot_settings::unstick},
    {"KV_PILOT_LIFT", &pilot_settings::lift},
    {"KV_PILOT_VIA_LAP", &pilot_settings::via_lap},
};

// Pairs of numbers "x z" one after the other, up to the first that fails.
std::vector<pilot_point> via_points(const char* text)
{
    std::vector<pilot_point> points;
    float x = 0.0f, z = 0.0f;
    int used = 0;
    // The %n does not count towards the result, so 2 means a full pair was read, and used tells
    // how far to move on. In "10 20 30" the pair 10, 20 is kept and the lone 30 dropped.
    while (std::sscanf(text, " %f %f%n", &x, &z, &used) == 2) {
        points.push_back({x, z});
        text += used;
    }
    return points;
}

}  // namespace

// The lookup is passed in, so values can come from somewhere other than the process environment.
void pilot::read_environment(const environment_lookup& lookup)
{
    pilot_settings& s = settings;
    // Text that does not start with a number gives 0, which is a real setting: for look, follow,
    // even and cross it selects the off or fallback behaviour.
    for (const float_variable& v : float_variables)
        if (const char* text = lookup(v.name))
            s.*v.field = float(std::atof(text));
    for (const int_variable& v : int_variables)
        if (const char* text = lookup(v.name))
            s.*v.field = std::atoi(text);
    if (const char* text = lookup("KV_PILOT_BY_DISTANCE"))
        s.by_distance = std::atoi(text) != 0;
    // The list is replaced even when no pair can be read, which leaves it empty.
    if (const char* text = lookup("KV_PILOT_VIA"))
        s.via = via_points(text);
    if (const char* text = lookup("KV_PILOT_DEBUG")) {
        // Being set is what turns the log on, whatever the value. The number matters only above 1:
        // "1" keeps the current interval, "30" logs every 30 frames.
        s.debug = true;
        if (const int interval = std::atoi(text); interval > 1)
            s.debug_interval = interval;
    }
}

void pilot::read_environment()
{
    read_environment([](const char* name) -> const char* { return std::getenv(name); });
}

}  // namespace game::kv
