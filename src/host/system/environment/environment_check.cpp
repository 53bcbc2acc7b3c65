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
// Read with atoi: an int.
bool int_from_0(std::string_view t) { return whole(t, 0, INT32_MAX); }
bool int_from_1(std::string_view t) { return whole(t, 1, INT32_MAX); }
bool int_value(std::string_view t) { return whole(t, INT32_MIN, INT32_MAX); }
bool any_number(std::string_view t) { return decimal(t, -1e300); }
bool number_above_0(std::string_view t) { return decimal(t, 0) && !decimal(t, 0, 0); }
bool number_from_0(std::string_view t) { return decimal(t, 0); }

// "<w>x<h>", or the width alone (the default height, fitted to the display).
bool window_size_form(std::string_view t)
{
    std::string_view w, h;
    if (!split(t, 'x', w, h))
        return int_from_1(t);
    return int_from_1(w) && int_from_1(h);
}

bool test_load_form(std::string_view t)
{
    std::string_view load, delay;
    return split(t, ':', load, delay) && number_from_0(load) && number_from_0(delay);
}

bool pick_form(std::string_view t)
{
    std::string_view x, rest, y, frame;
    return split(t, ',', x, rest) && split(rest, ',', y, frame) && int_value(x) && int_value(y) &&
           whole(frame, 0, UINT32_MAX);
}

bool hex_range(std::string_view t)
{
    std::string_view lo, hi;
    return split(t, '-', lo, hi) ? hex(lo) && hex(hi) : hex(t);
}

// The dump's reader takes the frame's digits as they stand: no sign.
bool dump_request_form(std::string_view t)
{
    std::string_view frame, path;
    if (!split(t, ':', frame, path))
        frame = t;
    return !frame.empty() && frame.find_first_not_of("0123456789") == std::string_view::npos && whole(frame, 0);
}

struct value_form {
    const char* name;
    bool (*valid)(std::string_view);
    const char* expected;
};

// Each text names exactly the values its check takes: a value in the range
// it names is never refused, and the reader takes it as it stands.
constexpr const char* whole_0 = "a whole number from 0 up";
constexpr const char* int_0 = "a whole number from 0 to 2147483647";
constexpr const char* int_1 = "a whole number from 1 to 2147483647";
constexpr const char* an_int = "a whole number from -2147483648 to 2147483647";
constexpr const char* a_whole = "a whole number";
constexpr const char* a_number = "a number";

// Switches whose every value means something are not here: a flag (any
// value), CV_RT_SHADOWS, CV_RT_REFLECTIONS and CV_RT_GPU (on only for "1",
// off for anything else), CV_THREADS (anything but a number counts as 0),
// KV_PILOT_VIA (pairs read until one fails) and KV_PILOT_DEBUG (set: log).
const value_form forms[] = {
    // The start-up, the loop and the host.
    {var::quit_after, whole_from_0, whole_0},
    {var::shot_at, whole_from_0, whole_0},
    {var::hz, number_above_0, "a number above 0"},
    {var::step_hz, number_from_0, "a number from 0 up"},
    {var::window, window_size_form,
     "<width>x<height> or <width> alone, each a whole number from 1 to 2147483647"},
    {var::test_load, test_load_form, "<load>:<delay>, both numbers from 0 up"},
    {var::gpu3d_repeat, int_from_1, int_1},
    {var::gpu3d_check, int_value, an_int},
    {var::gpu_check, int_from_0, int_0},
    {var::gpu_max, int_from_0, int_0},
    // The board and its renderers.
    {"CV_TILE_SKIP", hex, "a hexadecimal number"},
    {"CV_WATCHW", hex_range, "a hexadecimal address, or a range <first>-<last>"},
    {"CV_PICK", pick_form, "<x>,<y>,<frame>, three whole numbers"},
    {"CV_GPU3D_TEST_DIFF", any_whole, a_whole},
    // Kartova.
    {"KV_COCKPIT_HIDE", int_value, an_int},
    {"KV_TEST_CAMERA_PRESSES", int_from_0, int_0},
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
    {"KV_PILOT_STEP_ASIDE", int_value, an_int},
    {"KV_PILOT_AHEAD", int_value, an_int},
    {"KV_PILOT_UNSTICK", int_value, an_int},
    {"KV_PILOT_LIFT", int_value, an_int},
    {"KV_PILOT_VIA_LAP", int_value, an_int},
    {"KV_PILOT_BY_DISTANCE", int_value, an_int},
    // Brawlka.
    {"BK_SEED", int_value, an_int},
    {"BK_BUILD_DELAY", whole_from_0, whole_0},
    {"BK_WIREFRAME", hex, "a hexadecimal colour"},
    {"BK_OUTFIT_THEME", int_value, an_int},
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
    // A scripted menu key that names no key is skipped by the loop; the
    // keys after it may then land on other pages than the script meant, so
    // it is told, and the run goes on.
    for (const std::string& word : menu_keys_list(e)) {
        if (platform::menu_key_short_name(word) != 0 || platform::scancode_from_name(word) != 0)
            continue;
        char line[512];
        std::snprintf(line, sizeof line,
                      "%s: \"%.200s\" is not a key name (esc, up, down, left, right, enter, or SDL's name of a "
                      "key); it is skipped\n",
                      var::menu_keys, word.c_str());
        messages += line;
    }
    return ok;
}

}  // namespace env
