#pragma once

// The playback stream the loop feeds, and the watchdog that opens it again
// when it stops draining or went away.

#include "host/platform/audio_output.h"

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
    std::function<std::unique_ptr<platform::audio_output>(std::string& error)> reopen;
};

// Watches the stream's fill level from pass to pass. A stream that has not
// drained for two seconds while it should play is reopened, and so is a
// missing one, at most every two seconds.
class playback_watchdog {
public:
    static constexpr uint64_t stall_ms = 2000;
    static constexpr uint64_t retry_interval_ms = 2000;

    // The frame step queued `bytes`: the level the queue must drop below
    // for it to count as draining rises by as much.
    void note_queued(std::size_t bytes) { m_level += int64_t(bytes); }

    // Once a pass. `force` reopens at once (after a suspension). The new
    // stream gets `gain` and starts playing unless `keep_paused`. True when
    // the device was reopened (or its reopening tried and failed).
    bool poll(sound_output& sound, float gain, bool playing, uint64_t now_ms, bool force, bool keep_paused);

    int64_t level() const { return m_level; }
    uint64_t drain_ms() const { return m_drain_ms; }
    uint64_t retry_ms() const { return m_retry_ms; }

private:
    int64_t m_level = 0;
    uint64_t m_drain_ms = 0;
    uint64_t m_retry_ms = 0;
    bool m_watching = false;
};

}  // namespace loop
