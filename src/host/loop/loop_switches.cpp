/*
 * Fills the loop's switches from environment variables. The on/off switches test only whether the
 * variable exists, so CV_PERF=0 still turns that one on. The others are parsed, and text that
 * doesn't parse falls back to a default or ends the list.
 */
#include "host/loop/loop_switches.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace loop {

namespace {

const char* env(const char* name) { return std::getenv(name); }

double number_or(const char* name, double fallback)
{
    const char* text = env(name);
    if (!text)
        return fallback;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // Text after the number is ignored: "60x" gives 60.
    return end != text ? v : fallback;
}

}  // namespace

std::vector<std::string> split_words(const std::string& text)
{
    std::vector<std::string> words;
    std::size_t start = 0;
    // The added comma closes the last word, so the loop needs no tail case. Empty words are
    // skipped: "a,,b" gives "a" and "b".
    const std::string all = text + ",";
    for (std::size_t comma = all.find(','); comma != std::string::npos; comma = all.find(',', start)) {
        if (comma > start)
            words.push_back(all.substr(start, comma - start));
        start = comma + 1;
    }
    return words;
}

std::vector<pass_event> parse_pass_events(const std::string& text)
{
    std::vector<pass_event> events;
    const char* p = text.c_str();
    for (;;) {
        long pass = 0;
        char word[32] = {};
        int used = 0;
        // %n isn't counted in the result, so 2 means both fields were read. "30:up,45:down" gives
        // two events; the first malformed entry ends the list but keeps the earlier ones.
        if (std::sscanf(p, "%ld:%31[^,]%n", &pass, word, &used) != 2)
            break;
        events.push_back({pass, word});
        p += used;
        const char* comma = std::strchr(p, ',');
        if (!comma)
            break;
        p = comma + 1;
    }
    return events;
}

loop_switches loop_switches::from_environment()
{
    loop_switches s;
    s.hidden = env("CV_HIDDEN") != nullptr;
    s.hz = number_or("CV_HZ", 120);
    // Written as a negation so that NaN, which strtod accepts, also becomes 120.
    if (!(s.hz > 0))
        s.hz = 120;
    s.step_hz = number_or("CV_STEP_HZ", 0);
    s.no_even_pace = env("CV_NO_EVEN_PACE") != nullptr;
    s.no_game_thread = env("CV_NO_GAME_THREAD") != nullptr;
    s.no_early_frame = env("CV_NO_EARLY_FRAME") != nullptr;
    if (const char* t = env("CV_QUIT_AFTER"))
        s.quit_after = std::atoi(t);
    if (const char* t = env("CV_SHOT_AT"))
        s.shot_at = std::atoi(t);
    s.save = env("CV_SAVE") != nullptr;
    s.perf = env("CV_PERF") != nullptr;
    if (const char* t = env("CV_CAPTURE"))
        s.capture = t;
    if (const char* t = env("CV_TRACE"))
        s.trace = t;
    if (const char* t = env("CV_MENU_KEYS"))
        s.menu_keys = split_words(t);
    if (const char* t = env("CV_EVENTS_AT"))
        s.events_at = parse_pass_events(t);
    // Both numbers are needed: "4" alone stores the load but leaves the test off.
    if (const char* t = env("CV_TEST_LOAD"))
        s.test_load = std::sscanf(t, "%lf:%lf", &s.load, &s.load_delay) == 2;
    return s;
}

}  // namespace loop
