#pragma once

// When the boards of a session advance: once per pass the clock and the
// sound queue decide how many session frames are due, and the end of the
// pass sleeps until the next one is.

#include "host/session/cabinets/cabinet_session.h"

#include <cstdint>

// A pass more than this after the last one is a gap in the clock (a
// suspend, a debugger): playback restarts and no catch-up burst runs.
inline constexpr uint64_t session_clock_gap_ns = 500'000'000;
// The longest step the clock gives the pacer at once.
inline constexpr uint64_t session_max_step_ns = 100'000'000;
// Turbo and a LAN boot make exactly four frames due per pass.
inline constexpr double session_turbo_step_s = 0.069536;

struct pace_input {
    uint64_t now_ns = 0;
    uint64_t last_pacing_ns = 0;  // when the pacer last advanced
    // The clock jumped (more than 0.5 s since the last pass) or the audio
    // device was restarted: the pacer starts again from nothing.
    bool restart = false;
    bool paused = false;
    bool flat_out = false;  // turbo or a LAN boot
    double queued_frames = -1;  // negative: no audio stream
};

// The pacer after one pass's clock step.
void pace_pass(audio_pacer& pacer, const pace_input& in);

// The frames the stepping loop runs for the pacer's credit: one per whole
// frame due (never more than four, as the credit is capped).
int frames_due(const audio_pacer& pacer);

struct sleep_input {
    uint64_t now_ns = 0;
    uint64_t last_pacing_ns = 0;
    bool waits_for_peers = false;  // the pass skipped its drawing for a LAN peer, or a LAN boot waits
    bool skipped_drawing = false;
    bool paused = false;
    double credit = 0;
    uint64_t next_redraw_ns = 0;  // the earliest view redraw that is set; 0 none
};
// The deadline the end of a pass sleeps to.
uint64_t session_sleep_deadline(const sleep_input& in);
