/*
 * Parses a scripted timeline into entries and picks out the names due in a pass. Neither function
 * keeps state, so the caller supplies the pass number and both times.
 */
#include "host/cabinets/session_events.h"

#include <cstdio>

bool parse_event_timeline(std::string_view text, std::vector<session_event>& events)
{
    events.clear();
    const std::string whole(text);  // the reader needs the terminating NUL
    std::size_t at = 0;
    while (at < whole.size()) {
        int time = 0;
        char name[32] = {};
        int used = 0;
        // %n isn't counted in the result, so 2 means time and name were both read. For
        // "120:coin,300:start" used is 8, and the next entry begins at 9.
        if (std::sscanf(whole.c_str() + at, "%d:%31[^,]%n", &time, name, &used) != 2)
            return false;
        events.push_back({time, name});
        at += std::size_t(used);
        // A name longer than 31 characters leaves its tail, which reads as
        // no entry at all.
        if (at < whole.size() && whole[at] == ',')
            ++at;
    }
    return true;
}

std::vector<std::string> due_session_events(const std::vector<session_event>& events, bool milliseconds,
                                            uint64_t pass, uint64_t previous_ms, uint64_t now_ms)
{
    std::vector<std::string> due;
    for (const session_event& e : events) {
        if (e.time < 0)
            continue;
        const uint64_t t = uint64_t(e.time);
        // The open lower end keeps an entry from firing twice: with passes at 100 and 116 ms, 116
        // is due now and 100 was due before.
        if (milliseconds ? previous_ms < t && t <= now_ms : t == pass)
            due.push_back(e.name);
    }
    return due;
}
