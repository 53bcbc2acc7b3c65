#pragma once

// The session's scripted timeline (CV_EVENTS_AT counts passes, CV_EVENTS_MS
// milliseconds since the loop began): "time:name" entries separated by
// commas, read again every pass. What each name does is the session loop's.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct session_event {
    int time = 0;
    std::string name;  // at most 31 characters
};

// A timeline longer than this is refused whole: it is read again every pass.
inline constexpr std::size_t session_timeline_max_chars = 65536;

// The entries of a timeline in text order. Each entry is read whole: a
// decimal time, ':' and a name of 1 to 31 characters that runs to the next
// ',' or the end. False, with no entries and `problem` naming the entry, its
// place and why, when an entry does not read so (the session then ends
// with 2). An empty timeline has no entries; one trailing ',' is allowed.
bool parse_event_timeline(std::string_view text, std::vector<session_event>& events,
                          std::string* problem = nullptr);

// The names whose time has come in this pass, in text order: in passes when
// the time is this pass's number, in milliseconds when it lies after the
// previous pass's time and up to this one's.
std::vector<std::string> due_session_events(const std::vector<session_event>& events, bool milliseconds,
                                            uint64_t pass, uint64_t previous_ms, uint64_t now_ms);
