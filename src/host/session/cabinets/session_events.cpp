/*
 * Reads a timeline of comma-separated `time:name` entries and tells which of them are due. Parsing
 * is all or nothing: the first bad entry empties the list and is reported by number and position.
 * The due check keeps no state, so its caller brings the pass number or the last and present clock
 * readings.
 */
#include "host/session/cabinets/session_events.h"

#include <cstdio>
#include <limits>

namespace {

constexpr std::size_t most_name_chars = 31;

// The entry that starts at `at` (1-based `number`): its problem, or "".
std::string read_entry(std::string_view text, std::size_t& at, session_event& out)
{
    std::size_t i = at;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    const std::size_t digits = i;
    int64_t time = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        time = time * 10 + (text[i++] - '0');
        // Checked at each digit, before `time` can overflow. The bound is one above the largest
        // int, so -2147483648 passes; +2147483648 is refused below, once the sign is applied.
        if (time > int64_t(std::numeric_limits<int>::max()) + 1)
            return "its time does not fit";
    }
    // `at` still marks the entry's start: in "5:a,,6:b" the second entry is empty, while "+,6:b"
    // does not begin with a time.
    if (i == digits)
        return at < text.size() && text[at] == ',' ? "it is empty" : "it does not begin with a time";
    if (negative)
        time = -time;
    if (time > std::numeric_limits<int>::max() || time < std::numeric_limits<int>::min())
        return "its time does not fit";
    if (i >= text.size() || text[i] != ':')
        return "no ':' follows its time";
    const std::size_t name_start = ++i;
    while (i < text.size() && text[i] != ',')
        ++i;
    const std::size_t length = i - name_start;
    if (length == 0)
        return "it has no name";
    if (length > most_name_chars)
        return "its name is longer than 31 characters";
    if (text.substr(name_start, length).find('\0') != std::string_view::npos)
        return "its name holds a NUL";
    out.time = int(time);
    out.name = std::string(text.substr(name_start, length));
    // A comma at the very end is accepted: after "5:a," `at` equals the size and the caller's loop
    // stops.
    at = i < text.size() ? i + 1 : i;  // past the comma
    return "";
}

}  // namespace

bool parse_event_timeline(std::string_view text, std::vector<session_event>& events, std::string* problem)
{
    events.clear();
    if (text.size() > session_timeline_max_chars) {
        if (problem)
            *problem = "it is longer than " + std::to_string(session_timeline_max_chars) + " characters";
        return false;
    }
    std::size_t at = 0;
    for (int number = 1; at < text.size(); ++number) {
        const std::size_t start = at;
        session_event e;
        const std::string why = read_entry(text, at, e);
        if (!why.empty()) {
            events.clear();
            if (problem)
                *problem = "entry " + std::to_string(number) + " (at character " + std::to_string(start + 1) +
                           ") is refused: " + why;
            return false;
        }
        events.push_back(std::move(e));
    }
    return true;
}

std::vector<std::string> due_session_events(const std::vector<session_event>& events, bool milliseconds,
                                            uint64_t pass, uint64_t previous_ms, uint64_t now_ms)
{
    std::vector<std::string> due;
    for (const session_event& e : events) {
        // Negative times parse but never come due here; cast to unsigned they would become huge.
        if (e.time < 0)
            continue;
        const uint64_t t = uint64_t(e.time);
        // The window leaves out its start: from 100 to 116, an event at 116 is due, and one at 100
        // belonged to the call that ended there.
        if (milliseconds ? previous_ms < t && t <= now_ms : t == pass)
            due.push_back(e.name);
    }
    return due;
}
