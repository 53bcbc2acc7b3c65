#pragma once

// The course builds of one session. Only one builder runs at a time;
// builds asked for on the Courses page, chosen at first start or decided by
// the program wait in one first-in first-out queue. The session owns one
// `course_builds`, calls `start_automatic_builds` once its cabinets are set
// up, and `poll` once per pass of its loop; the Courses page reads and
// pushes through the same object.

#include "host/courses/course_builder/pack_build.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace course_builds {

struct pack_build_request {
    std::string set;
    std::string source;  // disc image, Zenix ROM or tracks folder
    bool operator==(const pack_build_request&) const = default;
};
using pack_build_queue = std::deque<pack_build_request>;

// The first start's chosen discs, waiting for the session; and whether the
// first-start questions were asked in this run (the settings then keep it).
std::vector<pack_build_request>& pending_pack_builds();
bool& courses_asked_this_run();

// What a finished build is called in its toast, and in the progress line.
std::string finished_label(const std::string& set);
std::string progress_label(const std::string& set);

class course_builds {
public:
    // `setup` is asked at each start and check: the ROM folder and the
    // environment are read afresh.
    course_builds(std::string data_folder, bool course_features_on,
                  std::function<course_builder::builder_setup()> setup);

    const std::string& data_folder() const { return m_data_folder; }
    std::string rom_folder() const { return m_setup().rom_folder; }

    course_builder::pack_build build;
    pack_build_queue queue;
    std::map<std::string, std::string> failures;  // set key -> its latest failure
    bool course_features_on = false;
    bool velmor_rebuild_tried = false;
    bool arcadezenix_build_tried = false;
    int64_t custom_tracks_stamp = INT64_MIN;

    bool building() const { return build.running(); }
    bool busy() const { return build.running() || !queue.empty(); }
    bool waiting(const std::string& set) const;

    void queue_pack_build(pack_build_request request);
    void start_next_pack_build();
    void auto_rebuild_velmor_pack();
    void auto_build_unified_pack();
    void auto_build_arcadezenix_pack();
    void auto_build_custom_pack();
    // The four in their order, at the session's start.
    void start_automatic_builds();

    // What a poll saw end.
    struct finished_build {
        bool ended = false;  // false: nothing ended in this poll
        bool built = false;
        std::string set;
        std::string error;
    };
    // One pass of the session's loop: starts a queued build when none
    // runs, polls the running one and, when it ended, records a failure,
    // calls `on_finished` (the session refreshes its course sets and shows
    // its toast there), starts the next queued build and runs the automatic
    // checks.
    finished_build poll(const std::function<void(const finished_build&)>& on_finished = {});

    // "Building <label>: <note>" for the session's progress line; "" when
    // no build runs.
    std::string progress_text() const;
    // Stops a running build (the session's end).
    void stop() { build.stop(); }

private:
    bool idle_for_automatic() const { return course_features_on && !busy(); }
    void push_and_start(pack_build_request request);

    std::string m_data_folder;
    std::function<course_builder::builder_setup()> m_setup;
};

}  // namespace course_builds
