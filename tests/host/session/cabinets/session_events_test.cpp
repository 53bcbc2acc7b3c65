// The session's scripted timeline: what reads as entries, and when each
// entry fires.

#include "host/session/cabinets/session_events.h"

#include <gtest/gtest.h>

namespace {

// Checks how a text of comma-separated time:name entries becomes a list of events, how a bad text
// is refused, and which events a pass fires. parse_event_timeline fills a vector and can describe
// the first problem; due_session_events then takes that vector with a mode flag, the pass's frame
// number and the times of the previous and the current pass. Firing uses nothing up: the same
// entries come back whenever the arguments match them again.
struct parse_case {
    const char* text;
    bool ok;
    std::vector<std::pair<int, std::string>> entries;
};

TEST(session_events, the_timeline_reads_as_entries)
{
    const std::string long_name(31, 'k');
    // The text is kept in a named string because parse_case holds a bare pointer, which must stay
    // valid until the loop below is done.
    const std::string longest = "7:" + long_name;
    const std::string too_long = "5:" + long_name + "x";
    const parse_case cases[] = {
        {"", true, {}},
        {"120:pad2", true, {{120, "pad2"}}},
        {"1:status,1:shot,30:up-Return", true, {{1, "status"}, {1, "shot"}, {30, "up-Return"}}},
        {"10:text-a b", true, {{10, "text-a b"}}},  // a name runs to the comma
        {"2:save,", true, {{2, "save"}}},
        {longest.c_str(), true, {{7, long_name}}},
        {"pad2", false, {}},
        {"10:", false, {}},
        {"10:pad2,,20:pad3", false, {}},
        {"x:pad2", false, {}},
    };
    for (const parse_case& c : cases) {
        std::vector<session_event> events;
        EXPECT_EQ(parse_event_timeline(c.text, events), c.ok) << c.text;
        if (!c.ok)
            continue;
        // A wrong count stops the test here, before the loop indexes c.entries with the positions
        // of events.
        ASSERT_EQ(events.size(), c.entries.size()) << c.text;
        for (std::size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i].time, c.entries[i].first) << c.text;
            EXPECT_EQ(events[i].name, c.entries[i].second) << c.text;
        }
    }
    std::vector<session_event> events;
    EXPECT_FALSE(parse_event_timeline(too_long, events)) << "a name of 32 characters";
}

TEST(session_events, a_refused_entry_is_named_with_its_place)
{
    const std::string name31(31, 'k');
    struct refused_case {
        std::string text;
        std::string problem;
    };
    // Places are counted from 1 and point at the entry's first character. In "1:status,2:..." the
    // first entry and its comma take 9 characters, so entry 2 is at character 10; in "1:a,,2:b"
    // they take 4, so the empty entry is at 5.
    const refused_case cases[] = {
        // Without its comma the next entry is part of a 37-character name,
        // never a second event.
        {"7:" + name31 + "9:quit",
         "entry 1 (at character 1) is refused: its name is longer than 31 characters"},
        {"1:status,2:" + name31 + "x,3:save",
         "entry 2 (at character 10) is refused: its name is longer than 31 characters"},
        {"1:a,,2:b", "entry 2 (at character 5) is refused: it is empty"},
        {"1:a,b:c", "entry 2 (at character 5) is refused: it does not begin with a time"},
        {"12status", "entry 1 (at character 1) is refused: no ':' follows its time"},
        {"3:", "entry 1 (at character 1) is refused: it has no name"},
        {"99999999999:status", "entry 1 (at character 1) is refused: its time does not fit"},
        {std::string(session_timeline_max_chars + 1, '1'), "it is longer than 65536 characters"},
    };
    for (const refused_case& c : cases) {
        // The vector starts with an entry in it, so the check for empty shows that a refusal
        // clears the caller's list and does not merely add nothing.
        std::vector<session_event> events{{1, "left over"}};
        std::string problem;
        EXPECT_FALSE(parse_event_timeline(c.text, events, &problem)) << c.text;
        EXPECT_EQ(problem, c.problem) << c.text;
        EXPECT_TRUE(events.empty()) << "a refused timeline fires nothing: " << c.text;
    }
    // The whole 31-character name is one event; a negative time never fires.
    std::vector<session_event> events;
    ASSERT_TRUE(parse_event_timeline("-5:a,7:" + name31 + ",9:quit", events));
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].name, name31);
    EXPECT_EQ(events[2].time, 9);
    // The cast wraps -5 to 2^64 - 5, the very value that a time of -5 becomes if it is compared as
    // unsigned. The entry must not fire even on that frame.
    EXPECT_EQ(due_session_events(events, false, uint64_t(-5), 0, 0), std::vector<std::string>{});
}

TEST(session_events, when_entries_fire)
{
    std::vector<session_event> events;
    // Entries a and b share a time, so they must come back together and in the order of the text.
    ASSERT_TRUE(parse_event_timeline("0:first,100:a,100:b,250:c", events));

    EXPECT_EQ(due_session_events(events, false, 0, 0, 0), (std::vector<std::string>{"first"}));
    // By frame number an entry fires on the exact frame only: 100 gives a and b, and 101 gives
    // nothing.
    EXPECT_EQ(due_session_events(events, false, 100, 0, 0), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(due_session_events(events, false, 101, 0, 0).empty());

    // Milliseconds: after the previous pass's time, up to this one's.
    EXPECT_TRUE(due_session_events(events, true, 0, 0, 99).empty()) << "time 0 has passed before the first pass";
    // The window leaves out its start and takes in its end. From 99 to 100 fires the entries at
    // 100, from 100 to 120 does not repeat them, and 250 falls between 120 and 400.
    EXPECT_EQ(due_session_events(events, true, 1, 99, 100), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(due_session_events(events, true, 2, 100, 120).empty());
    EXPECT_EQ(due_session_events(events, true, 3, 120, 400), (std::vector<std::string>{"c"}));
}

}  // namespace
