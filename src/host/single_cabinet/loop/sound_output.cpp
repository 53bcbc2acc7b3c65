/*
 * Decides once a pass whether the playback stream must be opened again, and does so. The drain
 * time moves on whenever the queue shrinks, is empty or isn't meant to play, so its age tells how
 * long playback has stood still. Failed openings lengthen the wait before the next try.
 */
#include "host/single_cabinet/loop/sound_output.h"

#include <algorithm>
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
        // note_queued has raised m_level by what was added since the last pass: left at 8000 and
        // fed 3000 it is 11000, so q = 11000 means nothing played, while q = 10500 restarts the
        // stall clock.
        if (!(playing && q > 0 && q >= m_level))
            m_drain_ms = now_ms;
        m_level = q;
    } else {
        m_drain_ms = now_ms;
        m_level = 0;
    }

    const char* reason = nullptr;
    if (force)
        reason = "resuming after suspension";
    else if (!sound.stream && now_ms >= m_retry_ms)
        reason = "retrying playback";
    else if (sound.stream && now_ms - m_drain_ms >= stall_ms && now_ms >= m_retry_ms)
        reason = "playback stalled";
    if (!reason)
        return false;

    const bool quiet = m_failures > 0;
    if (!quiet || force)
        std::fprintf(stderr, "sound: %s; reopening the default playback device\n", reason);
    const bool had_stream = sound.stream != nullptr;
    // The old stream is let go before reopen runs, so the two never exist together.
    sound.stream.reset();
    std::string error;
    sound.stream = sound.reopen(error, quiet);
    uint64_t wait_ms = retry_interval_ms;
    if (sound.stream) {
        sound.stream->set_gain(gain);
        if (!keep_paused)
            sound.stream->set_paused(false);
        if (quiet)
            std::fprintf(stderr, "sound: playback is back\n");
        m_failures = 0;
    } else {
        if (!quiet)
            std::fprintf(stderr, "sound: cannot restart playback: %s (the game runs silent; will retry quietly)\n",
                         error.c_str());
        // 2 s, 4 s, 8 s ... once a minute at most.
        wait_ms = m_failures < 5 ? retry_interval_ms << m_failures : longest_retry_ms;
        wait_ms = std::min(wait_ms, longest_retry_ms);
        // Raised after the wait is chosen: the first failure waits 2000 << 0 = 2 s, the fifth 2000
        // << 4 = 32 s, later ones 60 s.
        ++m_failures;
    }
    m_drain_ms = now_ms;
    m_retry_ms = now_ms + wait_ms;
    m_level = 0;
    // A missing device that stays missing changes nothing for the pacing.
    return had_stream || sound.stream != nullptr;
}

}  // namespace loop
