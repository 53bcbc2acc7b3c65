// The forms of the variables' values, checked once at start. Most of these
// variables are read far from here (by the board, the renderers, the games);
// their readers take what they are given, so a mistyped value would change
// nothing without a word, and an automated run could go on for ever.

#include "host/system/environment/environment.h"

#include "core/common/number_text.h"
#include "host/system/platform/input_names.h"

#include <climits>
#include <cstdio>
#include <string_view>

namespace env {

namespace {

bool whole(std::string_view t, int64_t min, int64_t max = INT64_MAX)
{
    int64_t ignored = 0;
    return parse_whole_number(t, min, max, ignored);
}

bool decimal(std::string_view t, double min, double max = 1e300)
{
    double ignored = 0;
    return parse_decimal_number(t, min, max, ignored);
}

bool hex(std::string_view t)
{
    uint32_t ignored = 0;
    return parse_hex_number(t, ignored);
}

// Splits at the first `sep`; false when there is none.
bool split(std::string_view t, char sep, std::string_view& a, std::string_view& b)
{
    const std::size_t at = t.find(sep);
    if (at == std::string_view::npos)
        return false;
    a = t.substr(0, at);
    b = t.substr(at + 1);
    return true;
}

bool any_whole(std::string_view t) { return whole(t, INT64_MIN); }
bool whole_from_0(std::string_view t) { return whole(t, 0); }
bool whole_from_1(std::string_view t) { return whole(t, 1); }
bool int32_value(std::string_view t) { return whole(t, INT32_MIN, INT32_MAX); }
bool any_number(std::string_view t) { return decimal(t, -1e300); }
bool number_above_0(std::string_view t) { return decimal(t, 0) && !decimal(t, 0, 0); }
bool number_from_0(std::string_view t) { return decimal(t, 0); }
bool zero_or_one(std::string_view t) { return t == "0" || t == "1"; }
bool empty_or_whole(std::string_view t) { return t.empty() || any_whole(t); }

bool window_size_form(std::string_view t)
{
    std::string_view w, h;
    return split(t, 'x', w, h) && whole(w, 1, INT32_MAX) && whole(h, 1, INT32_MAX);
}

bool test_load_form(std::string_view t)
{
    std::string_view load, delay;
    return split(t, ':', load, delay) && number_from_0(load) && number_from_0(delay);
}

bool pick_form(std::string_view t)
{
    std::string_view x, rest, y, frame;
    return split(t, ',', x, rest) && split(rest, ',', y, frame) && int32_value(x) && int32_value(y) &&
           whole(frame, 0, UINT32_MAX);
}

bool hex_range(std::string_view t)
{
    std::string_view lo, hi;
    return split(t, '-', lo, hi) ? hex(lo) && hex(hi) : hex(t);
}

bool dump_request_form(std::string_view t)
{
    std::string_view frame, path;
    if (!split(t, ':', frame, path))
        frame = t;
    return whole(frame, 0);
}

bool number_pairs(std::string_view t)
{
    std::size_t count = 0;
    for (std::size_t at = 0; at < t.size();) {
        while (at < t.size() && (t[at] == ' ' || t[at] == '\t'))
            ++at;
        if (at == t.size())
            break;
        std::size_t end = at;
        while (end < t.size() && t[end] != ' ' && t[end] != '\t')
            ++end;
        if (!any_number(t.substr(at, end - at)))
            return false;
        ++count;
        at = end;
    }
    return count % 2 == 0;
}

struct value_form {
    const char* name;
    bool (*valid)(std::string_view);
    const char* expected;
};

constexpr const char* whole_0 = "a whole number from 0 up";
constexpr const char* whole_1 = "a whole number from 1 up";
constexpr const char* a_whole = "a whole number";
constexpr const char* a_number = "a number";

const value_form forms[] = {
    // The start-up, the loop and the host.
    {var::quit_after, whole_from_0, whole_0},
    {var::shot_at, whole_from_0, whole_0},
    {var::hz, number_above_0, "a number above 0"},
    {var::step_hz, number_from_0, "a number from 0 up"},
    {var::window, window_size_form, "<width>x<height>, both whole numbers from 1 up"},
    {var::test_load, test_load_form, "<load>:<delay>, both numbers from 0 up"},
    {var::gpu3d_repeat, whole_from_1, whole_1},
    {var::gpu3d_check, any_whole, a_whole},
    {var::gpu_check, whole_from_0, whole_0},
    {var::gpu_max, whole_from_0, whole_0},
    // The board and its renderers.
    {"CV_THREADS", whole_from_0, whole_0},
    {"CV_TILE_SKIP", hex, "a hexadecimal number"},
    {"CV_WATCHW", hex_range, "a hexadecimal address, or a range <first>-<last>"},
    {"CV_PICK", pick_form, "<x>,<y>,<frame>, three whole numbers"},
    {"CV_GPU3D_TEST_DIFF", any_whole, a_whole},
    {"CV_RT_SHADOWS", zero_or_one, "0 or 1"},
    {"CV_RT_REFLECTIONS", zero_or_one, "0 or 1"},
    {"CV_RT_GPU", zero_or_one, "0 or 1"},
    // Kartova.
    {"KV_COCKPIT_HIDE", int32_value, a_whole},
    {"KV_TEST_CAMERA_PRESSES", whole_from_0, whole_0},
    {"KV_PILOT_GAIN", any_number, a_number},
    {"KV_PILOT_FAR_GAIN", any_number, a_number},
    {"KV_PILOT_YAW", any_number, a_number},
    {"KV_PILOT_CAUTION", any_number, a_number},
    {"KV_PILOT_PASS", any_number, a_number},
    {"KV_PILOT_BRAKE", any_number, a_number},
    {"KV_PILOT_SIDE", any_number, a_number},
    {"KV_PILOT_JOIN", any_number, a_number},
    {"KV_PILOT_DEAD", any_number, a_number},
    {"KV_PILOT_LOOK", any_number, a_number},
    {"KV_PILOT_LOOK_MIN", any_number, a_number},
    {"KV_PILOT_LOOK_MAX", any_number, a_number},
    {"KV_PILOT_FOLLOW", any_number, a_number},
    {"KV_PILOT_FOLLOW_WIDTH", any_number, a_number},
    {"KV_PILOT_PASS_WIDTH", any_number, a_number},
    {"KV_PILOT_PASS_KEEP", any_number, a_number},
    {"KV_PILOT_WIDE", any_number, a_number},
    {"KV_PILOT_WIDE_SPEED", any_number, a_number},
    {"KV_PILOT_EVEN", any_number, a_number},
    {"KV_PILOT_CROSS", any_number, a_number},
    {"KV_PILOT_CROSS_MAX", any_number, a_number},
    {"KV_PILOT_VIA_REACH", any_number, a_number},
    {"KV_PILOT_VIA_SPEED", any_number, a_number},
    {"KV_PILOT_STEP_ASIDE", int32_value, a_whole},
    {"KV_PILOT_AHEAD", int32_value, a_whole},
    {"KV_PILOT_UNSTICK", int32_value, a_whole},
    {"KV_PILOT_LIFT", int32_value, a_whole},
    {"KV_PILOT_VIA_LAP", int32_value, a_whole},
    {"KV_PILOT_BY_DISTANCE", int32_value, a_whole},
    {"KV_PILOT_VIA", number_pairs, "pairs of numbers <x> <z>, separated by blanks"},
    {"KV_PILOT_DEBUG", empty_or_whole, "nothing, or the interval as a whole number"},
    // Brawlka.
    {"BK_SEED", int32_value, a_whole},
    {"BK_BUILD_DELAY", whole_from_0, whole_0},
    {"BK_WIREFRAME", hex, "a hexadecimal colour"},
    {"BK_OUTFIT_THEME", int32_value, a_whole},
    {"BK_DUMP_FIGHTER", dump_request_form, "<frame> or <frame>:<file>, the frame a whole number from 0 up"},
};

}  // namespace

bool check_values(const environment& e, std::string& messages)
{
    bool ok = true;
    for (const value_form& form : forms) {
        const std::optional<std::string> value = e.get(form.name);
        if (!value || form.valid(*value))
            continue;
        char line[512];
        std::snprintf(line, sizeof line, "%s: \"%.200s\" is not %s\n", form.name, value->c_str(), form.expected);
        messages += line;
        ok = false;
    }
    // A scripted menu key the loop cannot name would be skipped, and the
    // keys after it would land on other pages than the script meant.
    for (const std::string& word : menu_keys_list(e)) {
        if (platform::menu_key_short_name(word) != 0 || platform::scancode_from_name(word) != 0)
            continue;
        char line[512];
        std::snprintf(line, sizeof line,
                      "%s: \"%.200s\" is not a key name (esc, up, down, left, right, enter, or SDL's name of a key)\n",
                      var::menu_keys, word.c_str());
        messages += line;
        ok = false;
    }
    return ok;
}

}  // namespace env
