// The session's scripted timeline: what reads as entries, and when each
// entry fires.

#include "host/cabinets/session_events.h"

#include <gtest/gtest.h>

namespace {

// One timeline text, whether it parses, and the time and name pairs expected; entries is not
// looked at when ok is false.
struct parse_case {
    const char* text;
    bool ok;
    std::vector<std::pair<int, std::string>> entries;
};

TEST(session_events, the_timeline_reads_as_entries)
{
    // 31 characters is the longest name accepted; too_long adds one more and must be refused.
    const std::string long_name(31, 'k');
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
        // After a refusal the test expects nothing of what events holds.
        if (!c.ok)
            continue;
        // Stops the test on a wrong count, since the loop below indexes both lists.
        ASSERT_EQ(events.size(), c.entries.size()) << c.text;
        for (std::size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i].time, c.entries[i].first) << c.text;
            EXPECT_EQ(events[i].name, c.entries[i].second) << c.text;
        }
    }
    std::vector<session_event> events;
    EXPECT_FALSE(parse_event_timeline(too_long, events)) << "a name of 32 characters";
}

TEST(session_events, when_entries_fire)
{
    std::vector<session_event> events;
    ASSERT_TRUE(parse_event_timeline("0:first,100:a,100:b,250:c", events));

    // With the flag false an entry fires when its time equals the pass's own number, and all
    // entries of that time fire together in text order.
    EXPECT_EQ(due_session_events(events, false, 0, 0, 0), (std::vector<std::string>{"first"}));
    EXPECT_EQ(due_session_events(events, false, 100, 0, 0), (std::vector<std::string>{"a", "b"}));
    // An entry that was passed over is not made up for: 101 does not bring back those of 100.
    EXPECT_TRUE(due_session_events(events, false, 101, 0, 0).empty());

    // Milliseconds: after the previous pass's time, up to this one's.
    EXPECT_TRUE(due_session_events(events, true, 0, 0, 99).empty()) << "time 0 has passed before the first pass";
    // The window is open below and closed above: 99 to 100 takes in the entries at 100, and 100 to
    // 120 then leaves them out, so nothing fires twice.
    EXPECT_EQ(due_session_events(events, true, 1, 99, 100), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(due_session_events(events, true, 2, 100, 120).empty());
    // A long pass still catches what lies inside it, here 250 between 120 and 400.
    EXPECT_EQ(due_session_events(events, true, 3, 120, 400), (std::vector<std::string>{"c"}));
}

}  // namespace
