/*
 * Checks the playback queue once a pass and replaces the stream when it has stalled, is missing or
 * a reopen is forced.
 */
#include "host/loop/sound_output.h"

#include <cstdio>

namespace loop {

bool playback_watchdog::poll(sound_output& sound, float gain, bool playing, uint64_t now_ms, bool force,
                             bool keep_paused)
{
    if (!sound.reopen)
        return false;

    // The first look starts the clock of the drain: the queue cannot have
    // stalled before anyone watched it.
    if (!m_watching) {
        m_watching = true;
        m_drain_ms = now_ms;
    }
    if (sound.stream) {
        const int64_t q = int64_t(sound.stream->queued_bytes());
        // With a level of 4000 and 800 bytes queued since, 4700 left means it drained and restarts
        // the clock, while 4800 lets it run on.
        if (!(playing && q > 0 && q >= m_level))
            m_drain_ms = now_ms;
        m_level = q;
    } else {
        m_drain_ms = now_ms;
        m_level = 0;
    }

    // A forced reopen ignores the retry time; the other two wait for it.
    const char* reason = nullptr;
    if (force)
        reason = "resuming after suspension";
    else if (!sound.stream && now_ms >= m_retry_ms)
        reason = "retrying playback";
    else if (sound.stream && now_ms - m_drain_ms >= stall_ms && now_ms >= m_retry_ms)
        reason = "playback stalled";
    if (!reason)
        return false;

    std::fprintf(stderr, "sound: %s; reopening the default playback device\n", reason);
    // The old stream is released before the new one is opened.
    sound.stream.reset();
    std::string error;
    sound.stream = sound.reopen(error);
    if (sound.stream) {
        sound.stream->set_gain(gain);
        if (!keep_paused)
            sound.stream->set_paused(false);
    } else {
        std::fprintf(stderr, "sound: cannot restart playback: %s (will retry)\n", error.c_str());
    }
    // The clocks restart after a failure too, which spaces out the retries.
    m_drain_ms = now_ms;
    m_retry_ms = now_ms + retry_interval_ms;
    m_level = 0;
    return true;
}

}  // namespace loop
