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

// The entries of a timeline in text order; false when an entry does not
// read as a number, a colon and a name (the session then ends with 2). An
// empty timeline has no entries.
bool parse_event_timeline(std::string_view text, std::vector<session_event>& events);

// The names whose time has come in this pass, in text order: in passes when
// the time is this pass's number, in milliseconds when it lies after the
// previous pass's time and up to this one's.
std::vector<std::string> due_session_events(const std::vector<session_event>& events, bool milliseconds,
                                            uint64_t pass, uint64_t previous_ms, uint64_t now_ms);
