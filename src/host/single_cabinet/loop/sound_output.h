#pragma once

// The playback stream the loop feeds, and the watchdog that opens it again
// when it stops draining or went away.

#include "host/system/platform/audio_output.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace loop {

// The program's playback stream (null: running without sound) and how to
// open the default playback device again. Without `reopen` the program has
// no sound at all and nothing is ever reopened.
struct sound_output {
    std::unique_ptr<platform::audio_output> stream;
    // `quiet`: the sound library's own complaints are kept out of the log
    // (a retry after the player was told there is no sound).
    std::function<std::unique_ptr<platform::audio_output>(std::string& error, bool quiet)> reopen;
};

// Watches the stream's fill level from pass to pass. A stream that has not
// drained for two seconds while it should play is reopened, and so is a
// missing one: two seconds after it went, then ever less often (up to once
// a minute) while it stays away. That there is no sound is said once; the
// retries after are quiet, and sound coming back is said again.
class playback_watchdog {
public:
    static constexpr uint64_t stall_ms = 2000;
    static constexpr uint64_t retry_interval_ms = 2000;
    static constexpr uint64_t longest_retry_ms = 60000;

    // The frame step queued `bytes`: the level the queue must drop below
    // for it to count as draining rises by as much.
    void note_queued(std::size_t bytes) { m_level += int64_t(bytes); }

    // Once a pass. `force` reopens at once (after a suspension). The new
    // stream gets `gain` and starts playing unless `keep_paused`. True when
    // the stream changed: one was dropped or one was opened.
    bool poll(sound_output& sound, float gain, bool playing, uint64_t now_ms, bool force, bool keep_paused);

    int64_t level() const { return m_level; }
    uint64_t drain_ms() const { return m_drain_ms; }
    uint64_t retry_ms() const { return m_retry_ms; }
    // The device could not be opened since the player was told so.
    bool silent() const { return m_failures > 0; }
    // The start-up could not open the device and said so: the retries are
    // quiet from the first.
    void start_silent() { m_failures = std::max(m_failures, 1); }

private:
    int64_t m_level = 0;
    uint64_t m_drain_ms = 0;
    uint64_t m_retry_ms = 0;
    bool m_watching = false;
    int m_failures = 0;  // reopenings failed in a row
};

}  // namespace loop
