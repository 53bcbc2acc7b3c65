#pragma once

// How many board frames each pass of the loop runs. The answer follows the
// clock, is evened out against the display's refresh when frame smoothing
// and vsync are on, is bent by up to 1 % by the sound queue's fill level so
// that the sound neither starves nor piles up, is capped per pass, and
// drops gaps in the clock (a suspend, a stall) instead of running them as
// game time. The same state paces the pictures at the frame-rate setting,
// and the end of each pass sleeps here.

#include "host/single_cabinet/loop/sound_output.h"
#include "host/system/platform/clock.h"

#include <cstddef>
#include <cstdint>

namespace loop {

// The board's frame rate and what one of its frames is in the sound stream
// (signed 16-bit stereo at 48,000 Hz).
inline constexpr double board_frame_hz = 57.52416014726185;
inline constexpr std::size_t sound_bytes_per_frame = 3336;
inline constexpr double sound_bytes_per_second = 191900.59825126553;
// Above 17 frames of sound queued the game waits for the device; at 1.5
// frames or less it runs extra frames to refill the queue.
inline constexpr std::size_t queue_wait_above = 56712;
inline constexpr std::size_t queue_refill_at = 5003;
// Three frames of sound: where the queue is steered to.
inline constexpr double queue_target_bytes = 10008.0;
inline constexpr uint64_t gap_ns = 500'000'000;
// Tab fast-forwards this many frames a pass, without sound.
inline constexpr int64_t fast_forward_frames = 8;

// The environment's say in pacing.
struct pacer_switches {
    double step_hz = 0;         // CV_STEP_HZ: fixed game time per pass (0: the clock)
    bool no_even_pace = false;  // CV_NO_EVEN_PACE
    bool hidden = false;        // CV_HIDDEN: passes on a fixed schedule
    double hidden_hz = 120;     // CV_HZ: that schedule's rate
};

// What the pacer needs to know of the pass.
struct pass_facts {
    bool tab_held = false;
    bool menu_open = false;
    bool paused = false;
    bool smoothing = false;     // the board's frame smoothing is on
    bool window_shown = true;   // neither occluded nor minimized
    double refresh_hz = 0;      // 0: not known yet
    bool vsync = false;
    int fps = 120;              // pictures a second asked for
    float gain = 1.0f;          // the stream's gain (0 in hidden runs)
};

struct frames_due {
    int64_t frames = 0;
    bool picture_due = false;
    bool waits = false;  // the device is slow: no frames this pass
};

class pacer {
public:
    pacer(platform::clock& clock, sound_output& sound, const pacer_switches& switches);

    // Game time restarts from now at the frames already run.
    void reset_pacer();
    // After a suspension, a gap or a reopened device: pacing starts over,
    // a picture is due, and the queue is taken as holding three frames.
    // With `reopen` the playback device is opened again first. A stepped
    // run (CV_STEP_HZ) keeps its game time and picture count.
    void restart_audio_after_resume(bool reopen, const pass_facts& pass);

    // After a wait of the program's own (the window settling into or out of
    // full screen): no gap to restart playback for, and game time goes on
    // from now (a stepped run's, from where it was).
    void skip_wait();

    // Every pass: a gap of more than half a second since the previous pass
    // restarts playback; otherwise the watchdog looks at the stream.
    void gap_test(const pass_facts& pass);

    // The frames the simulation runs this pass (the pass's picture is due
    // or not as a side answer).
    frames_due next_frames(const pass_facts& pass);

    // After the simulation: game time never runs a whole frame ahead.
    void after_simulation();

    // Can the game thread be given the next frame now: at least half a
    // frame of game time due and the sound queue not too full.
    bool half_frame_due() const { return frame_due - double(frames_run) >= 0.5; }
    bool queue_below_limit() const;

    // The end of a pass: at least 2 ms since the previous pass end, or in
    // hidden runs the next slot of the fixed schedule.
    void end_of_pass();

    playback_watchdog& watchdog() { return m_watchdog; }
    uint64_t gap_reading() const { return m_gap_reading; }

    // The pacing state; the frame step counts `frames_run`, a quick restart
    // sets `frame_due` back, the test switch "sleep" moves `prev_pass_time`.
    int64_t frames_run = 0;
    double frame_due = 0;
    uint64_t last_sim_time = 0;
    double pass_interval_avg = 0;
    double even_real_time = 0;
    double even_game_time = 0;
    double frame_dt_avg = 1.0 / 120.0;
    double refill_debt = 0;
    double queue_level_avg = queue_target_bytes;
    double picture_due = 1.0;
    uint64_t prev_pass_time = 0;

private:
    double even_pace(double dt, const pass_facts& pass);

    platform::clock& m_clock;
    sound_output& m_sound;
    pacer_switches m_switches;
    playback_watchdog m_watchdog;
    uint64_t m_gap_reading = 0;
    uint64_t m_last_pass_end = 0;
    double m_deadline = 0;  // hidden schedule, ns
    int m_gaps_logged = 0;
    bool m_slow_logged = false;
};

}  // namespace loop
