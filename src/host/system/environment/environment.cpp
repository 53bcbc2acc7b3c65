/*
 * Reads the program's settings from environment variables and turns their text into typed values.
 * The readers work on the environment interface, so the process's own variables and a fixed set of
 * values go through the same parsing. Nothing is cached: each call looks its variable up again.
 * Most readers answer unusable text with an empty result or a default, while the recording
 * switches also explain what was wrong.
 */
#include "host/system/environment/environment.h"

#include "core/common/number_text.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <climits>
#include <cstdlib>

namespace {

class process_env final : public environment {
public:
    std::optional<std::string> get(const char* name) const override
    {
        // Copied at once, because a later change to the environment may invalidate the pointer. A
        // variable set to nothing gives an empty string, not an empty optional.
        if (const char* value = std::getenv(name))
            return std::string(value);
        return std::nullopt;
    }
};

// A frame number: a signed 64-bit decimal (leading blanks and a sign
// allowed) that is 0 or more and is the whole text.
bool parse_frame_number(const std::string& text, uint64_t& out)
{
    // strtoll sets errno on overflow but never clears it, so an old ERANGE would make a good
    // number fail.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // "12x" stops at the x, an empty text has no digits and "-1" is negative, so these fail and
    // leave `out` alone; " +7" passes as 7.
    if (errno == ERANGE || end == text.c_str() || *end != '\0' || value < 0)
        return false;
    out = uint64_t(value);
    return true;
}

std::string format(const char* pattern, const char* a, const std::string& b)
{
    // Longer text is cut at 1023 characters, which also loses the line end. The pattern must take
    // exactly two strings, the name and then the value.
    char line[1024];
    std::snprintf(line, sizeof line, pattern, a, b.c_str());
    return line;
}

}  // namespace

const environment& process_environment()
{
    // Made on first use, so it's ready even for a caller that runs during static initialisation.
    static const process_env env;
    return env;
}

std::optional<std::string> fixed_environment::get(const char* name) const
{
    const auto it = m_values.find(name);
    if (it == m_values.end())
        return std::nullopt;
    return it->second;
}

namespace env {

bool hidden(const environment& e) { return e.has(var::hidden); }

std::optional<std::string> script_path(const environment& e) { return e.get(var::script); }

std::optional<std::string> auto_play_request(const environment& e) { return e.get(var::auto_play); }

std::string rom_folder(const environment& e) { return e.text(var::roms); }

std::optional<std::string> data_folder(const environment& e) { return e.get(var::data); }

std::optional<std::string> keep_folder(const environment& e) { return e.get(var::keep); }

std::optional<std::string> home_folder(const environment& e)
{
    // The order is the preference, and a variable that is set but empty falls through to the next
    // name.
    for (const char* name : {var::home, var::user_profile})
        if (std::string value = e.text(name); !value.empty())
            return value;
    return std::nullopt;
}

bool steam_deck_present(const environment& e) { return e.has(var::steam_deck); }

std::optional<int> renderer_3d_choice(const environment& e)
{
    const std::optional<std::string> value = e.get(var::renderer_3d);
    if (!value)
        return std::nullopt;
    if (*value == "cpu")
        return 0;
    if (*value == "gpu")
        return 1;
    // Any other text, an empty one or "GPU" in capitals included, gives 2, so a caller can tell an
    // unknown choice from an unset variable.
    return 2;
}

std::optional<window_request> window_size(const environment& e)
{
    const std::optional<std::string> value = e.get(var::window);
    if (!value)
        return std::nullopt;
    const std::string_view text(*value);
    const std::size_t x = text.find('x');
    int64_t w = 0, h = 0;
    // A width alone comes back with height 0, which can't be mistaken for a given height because
    // those start at 1: "1280" gives 1280 and 0, "1280x720" gives both. The upper limit keeps the
    // casts to int from overflowing.
    if (x == std::string_view::npos) {
        if (parse_whole_number(text, 1, INT32_MAX, w))
            return window_request{int(w), 0};
        return std::nullopt;
    }
    if (parse_whole_number(text.substr(0, x), 1, INT32_MAX, w) && parse_whole_number(text.substr(x + 1), 1, INT32_MAX, h))
        return window_request{int(w), int(h)};
    return std::nullopt;
}

bool perf(const environment& e) { return e.has(var::perf); }

std::string game_choice(const environment& e)
{
    const std::string value = e.text(var::game);
    // A variable that is set but empty gets the default too.
    return value.empty() ? std::string("kv") : value;
}

int64_t quit_after_passes(const environment& e)
{
    const std::optional<std::string> value = e.get(var::quit_after);
    int64_t passes = -1;
    // -1 stands for no usable count, since 0 is a valid one.
    if (!value || !parse_whole_number(*value, 0, INT64_MAX, passes))
        return -1;
    return passes;
}

bool save_at_timed_end(const environment& e) { return e.has(var::save); }

std::vector<std::string> menu_keys_list(const environment& e)
{
    std::vector<std::string> words;
    const std::optional<std::string> value = e.get(var::menu_keys);
    if (!value)
        return words;
    // The added comma closes the last word, so the loop needs no special case after it. "a,,b"
    // becomes "a,,b," and gives "a" and "b"; the empty piece is dropped. Blanks around a word are
    // kept.
    const std::string text = *value + ",";
    std::size_t start = 0;
    for (std::size_t comma = text.find(','); comma != std::string::npos; comma = text.find(',', start)) {
        if (comma > start)
            words.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return words;
}

std::optional<std::string> freecam_path_file(const environment& e) { return e.get(var::freecam_path); }

std::optional<std::string> trace_file(const environment& e) { return e.get(var::trace); }

std::optional<std::pair<double, double>> test_load_figures(const environment& e)
{
    const std::optional<std::string> value = e.get(var::test_load);
    // An unset variable gives the same result as a missing colon, so the test below stops before
    // it reads the empty optional.
    const std::size_t colon = value ? value->find(':') : std::string::npos;
    double load = 0, delay = 0;
    if (colon != std::string::npos && parse_decimal_number(std::string_view(*value).substr(0, colon), 0, 1e300, load) &&
        parse_decimal_number(std::string_view(*value).substr(colon + 1), 0, 1e300, delay))
        return std::pair{load, delay};
    return std::nullopt;
}

bool record_switches(const environment& e, record_request& out, std::string& messages)
{
    record_request& request = out;
    // Starts from the defaults, so nothing is left from an earlier call. A failure further down
    // can leave this partly filled; use it only when the result is true.
    request = record_request{};
    if (const std::optional<std::string> folder = e.get(var::record)) {
        request.requested = true;
        request.folder = *folder;
        // Remembered instead of returning at once, so that two bad bounds each get their own
        // message.
        bool refused = false;
        // An unset bound keeps its default.
        for (auto [name, target] : {std::pair{var::record_from, &request.first_frame},
                                    std::pair{var::record_to, &request.last_frame}}) {
            const std::optional<std::string> value = e.get(name);
            if (value && !parse_frame_number(*value, *target)) {
                messages += format("record: invalid %s value '%s'\n", name, *value);
                refused = true;
            }
        }
        // Compared after both bounds are read, so a first frame given alone is held against the
        // default last frame. Equal bounds pass and mean a single frame.
        if (request.folder.empty() || refused || request.last_frame < request.first_frame) {
            messages += "record: expected CV_RECORD=directory and a nonnegative frame range with TO >= FROM\n";
            return false;
        }
    }
    // Checked even when no recording was asked for, so a malformed rate fails the call by itself.
    if (const std::optional<std::string> hz = e.get(var::record_hz)) {
        errno = 0;
        char* end = nullptr;
        const long long value = std::strtoll(hz->c_str(), &end, 10);
        if (hz->empty() || end == hz->c_str() || *end != '\0' || errno == ERANGE) {
            messages += format("record: invalid %s value '%s'\n", var::record_hz, *hz);
            return false;
        }
        // A whole number outside the range is pulled in, not refused: 0 becomes 1 and 1000 becomes
        // 240. The clamp comes before the cast, so a huge value can't wrap in an int.
        request.frames_per_second = int(value < 1 ? 1 : value > 240 ? 240 : value);
    }
    return true;
}

}  // namespace env
