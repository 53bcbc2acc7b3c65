#pragma once

// The environment switches that drive the loop without a user (scripted
// keys and events, timed quits and captures, the frame-timings file) and
// that change its pacing. Read once, at start.

#include "host/single_cabinet/loop/pacer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace loop {

// One entry of CV_EVENTS_AT: at pass `pass`, `word` acts.
struct pass_event {
    int64_t pass = 0;
    std::string word;
    bool operator==(const pass_event&) const = default;
};

struct loop_switches {
    bool hidden = false;         // CV_HIDDEN: no dialogs, silent sound, a fixed pass schedule
    double hz = 120;             // CV_HZ: that schedule's passes a second
    double step_hz = 0;          // CV_STEP_HZ: each pass advances game time by 1/CV_STEP_HZ s
    bool no_even_pace = false;   // CV_NO_EVEN_PACE
    bool no_game_thread = false; // CV_NO_GAME_THREAD: nothing is posted to the game thread
    bool no_early_frame = false; // CV_NO_EARLY_FRAME
    int64_t quit_after = -1;     // CV_QUIT_AFTER: passes to run
    int64_t shot_at = -1;        // CV_SHOT_AT: the pass whose window is captured
    bool save = false;           // CV_SAVE: a CV_QUIT_AFTER run still writes its saves
    bool perf = false;           // CV_PERF: the title statistics
    std::string capture;         // CV_CAPTURE: the folder of captured pictures
    std::string trace;           // CV_TRACE: the frame-timings file
    std::vector<std::string> menu_keys;  // CV_MENU_KEYS
    std::vector<pass_event> events_at;   // CV_EVENTS_AT
    bool test_load = false;      // CV_TEST_LOAD: "load:delay"
    double load = 0;
    double load_delay = 0;

    static loop_switches from_environment();
    pacer_switches pacing() const { return {step_hz, no_even_pace, hidden, hz}; }
};

// "a,,b" -> {"a", "b"}: the pieces between commas, empty ones dropped.
std::vector<std::string> split_words(const std::string& text);
// "30:sleep,45:stall" -> {{30, "sleep"}, {45, "stall"}}: entries read as a
// number, a colon and up to 31 characters before the next comma; the
// scan stops at the first entry that does not read.
std::vector<pass_event> parse_pass_events(const std::string& text);

}  // namespace loop
