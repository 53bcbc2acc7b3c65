/*
 * Builds the loop's switches from the process environment. A flag switch is on as soon as its
 * variable exists, whatever its text, while numbers go through the project's parsers and keep a
 * default when the text does not parse. The two list switches are cut up by split_words and
 * parse_pass_events, which take plain strings and so work without the environment.
 */
#include "host/single_cabinet/loop/loop_switches.h"

#include "core/common/number_text.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace loop {

namespace {

const char* env(const char* name) { return std::getenv(name); }

// The start-up has refused values of the wrong form (env::check_values);
// one that reaches here anyway keeps the fallback.
double number_or(const char* name, double fallback)
{
    // An unset variable skips the parser, and a failed parse gives the fallback whatever the
    // parser left in value.
    const char* text = env(name);
    double value = fallback;
    return text && parse_decimal_number(text, -1e300, 1e300, value) ? value : fallback;
}

int64_t whole_or(const char* name, int64_t fallback)
{
    const char* text = env(name);
    int64_t value = fallback;
    return text && parse_whole_number(text, INT64_MIN, INT64_MAX, value) ? value : fallback;
}

}  // namespace

std::vector<std::string> split_words(const std::string& text)
{
    std::vector<std::string> words;
    std::size_t start = 0;
    // The added comma closes the last piece, so the loop needs no extra step after it; empty text
    // gives an empty list.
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
        // %n is not counted in the result, so 2 means that number and word were both read. For
        // "30:sleep,45:stall" used is 8, which leaves p on the comma.
        if (std::sscanf(p, "%ld:%31[^,]%n", &pass, word, &used) != 2)
            break;
        events.push_back({pass, word});
        p += used;
        // Searching for the comma also skips the rest of a word longer than 31 characters.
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
    // Written as a negation so that a NaN falls back too, along with zero and negative rates.
    if (!(s.hz > 0))
        s.hz = 120;
    s.step_hz = number_or("CV_STEP_HZ", 0);
    s.no_even_pace = env("CV_NO_EVEN_PACE") != nullptr;
    s.no_game_thread = env("CV_NO_GAME_THREAD") != nullptr;
    s.no_early_frame = env("CV_NO_EARLY_FRAME") != nullptr;
    s.quit_after = whole_or("CV_QUIT_AFTER", -1);
    s.shot_at = whole_or("CV_SHOT_AT", -1);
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
    // Both numbers must read: "2:5" turns the load on, "2" alone leaves test_load false.
    if (const char* t = env("CV_TEST_LOAD"))
        s.test_load = std::sscanf(t, "%lf:%lf", &s.load, &s.load_delay) == 2;
    return s;
}

}  // namespace loop
