/*
 * Turns elapsed clock time into a number of board frames per pass. Time is kept as `frame_due`, a
 * fractional frame count held against `frames_run`; their whole-frame difference is what a pass
 * owes. A pass calls gap_test, next_frames, after_simulation and end_of_pass in that order: the
 * first stores a clock reading that the last hands on for the next gap check. In between, the time
 * step is evened, scaled by the sound queue's level, capped and topped up when the queue runs low.
 */
#include "host/single_cabinet/loop/pacer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace loop {

namespace {

// A gap's pass counts as one ordinary pass of game time.
constexpr double gap_pass_seconds = 0.017384;
constexpr int gaps_logged_at_most = 5;
// Even pacing holds when the passes sit this close to a whole number of
// refresh periods.
constexpr double even_pace_tolerance = 0.12;
constexpr double even_rebase_seconds = 1e6;
constexpr uint64_t least_pass_ns = 2'000'000;

uint64_t ms_of(uint64_t ns) { return ns / 1'000'000; }

}  // namespace

pacer::pacer(platform::clock& clock, sound_output& sound, const pacer_switches& switches)
    : m_clock(clock), m_sound(sound), m_switches(switches)
{
    const uint64_t now = m_clock.now_ns();
    last_sim_time = now;
    prev_pass_time = now;
    m_gap_reading = now;
    m_last_pass_end = now;
}

// Frames owed are forgotten. With the interval average at zero, even_pace stays off until it has
// climbed back: about 42 passes at one refresh each.
void pacer::reset_pacer()
{
    last_sim_time = m_clock.now_ns();
    frame_due = double(frames_run);
    even_real_time = even_game_time = pass_interval_avg = refill_debt = 0;
    frame_dt_avg = 1.0 / 120.0;
}

void pacer::skip_wait()
{
    // A stepped run's game time never followed the clock: nothing to start
    // again from now.
    if (m_switches.step_hz <= 0)
        reset_pacer();
    prev_pass_time = m_clock.now_ns();
}

void pacer::restart_audio_after_resume(bool reopen, const pass_facts& pass)
{
    // A stepped run's game time follows its passes, not the clock: a stall
    // of the machine restarts the sound but moves neither game time nor the
    // picture count, so the run's pictures fall at the moments they would
    // have without it.
    if (m_switches.step_hz <= 0) {
        reset_pacer();
        picture_due = 1.0;
    }
    // Three frames is where the rate correction is zero, so the old level bends nothing after the
    // restart.
    queue_level_avg = queue_target_bytes;
    if (reopen)
        m_watchdog.poll(m_sound, pass.gain, !pass.menu_open, ms_of(m_clock.now_ns()), true, pass.menu_open);
    if (m_sound.stream)
        m_sound.stream->clear();
}

void pacer::gap_test(const pass_facts& pass)
{
    const uint64_t now = m_clock.now_ns();
    // Kept from before any reopening, so time spent there counts towards the next pass's gap.
    m_gap_reading = now;
    if (now - prev_pass_time > gap_ns) {
        std::fprintf(stderr, "clock: sleep-inclusive clock detected a gap; restarting playback\n");
        restart_audio_after_resume(true, pass);
        return;
    }
    const bool playing = !pass.paused && !pass.menu_open && !pass.tab_held;
    if (m_watchdog.poll(m_sound, pass.gain, playing, ms_of(now), false, pass.menu_open))
        restart_audio_after_resume(false, pass);
}

// Snaps the step to whole refresh periods and pays back a tenth of the remaining drift. At 60 Hz a
// first step of 18 ms gives 16.67 + 0.1 * 1.33 = 16.8 ms. A drift more than two periods off is
// taken at once.
double pacer::even_pace(double dt, const pass_facts& pass)
{
    const bool applies = !m_switches.no_even_pace && m_switches.step_hz <= 0 && pass.smoothing &&
                         pass.window_shown && !m_switches.hidden && pass.vsync && pass.refresh_hz > 0;
    if (applies) {
        const double refresh = pass.refresh_hz;
        const double r = pass_interval_avg * refresh;
        const double n = std::nearbyint(r);
        if (n >= 1 && std::fabs(r - n) < even_pace_tolerance) {
            const double m = std::max(1.0, std::nearbyint(refresh * dt));
            const double period = m / refresh;
            even_real_time += dt;
            const double drift = even_real_time - even_game_time;
            if (std::fabs(drift - period) <= 2.0 / refresh)
                dt = period + 0.1 * (drift - period);
            else
                dt = drift;
            dt = std::max(dt, 0.0);
            even_game_time += dt;
            if (even_game_time > even_rebase_seconds) {
                // Both sums drop by the same amount, so the drift survives while the numbers stay
                // small enough for precision.
                even_real_time -= even_game_time;
                even_game_time = 0;
            }
            return dt;
        }
    }
    even_real_time = even_game_time = 0;
    return dt;
}

frames_due pacer::next_frames(const pass_facts& pass)
{
    frames_due answer;
    const uint64_t now = m_clock.now_ns();

    double dt;
    if (m_switches.step_hz > 0) {
        dt = 1.0 / m_switches.step_hz;
    } else {
        dt = double(now - last_sim_time) / 1e9;
        if (dt > double(gap_ns) / 1e9) {
            if (m_gaps_logged < gaps_logged_at_most) {
                ++m_gaps_logged;
                std::fprintf(stderr, "clock: a %.1f s gap (sleep or a stall) not run as game time\n", dt);
            }
            restart_audio_after_resume(true, pass);
            // Must follow the restart, which zeroes the average.
            pass_interval_avg = pass.refresh_hz > 0 ? 1.0 / pass.refresh_hz : 0.0;
            dt = gap_pass_seconds;
        }
    }
    last_sim_time = now;

    // Averages the raw step; the evened one would feed even_pace its own output.
    pass_interval_avg += 0.05 * (dt - pass_interval_avg);
    dt = even_pace(dt, pass);

    // At 60 pictures a second and 90 Hz the sum goes 0.67, 1.33 (due, 0.33 kept), 1.0 (due). From
    // 2 up the backlog is dropped.
    picture_due += pass.fps * dt;
    if (picture_due >= 2.0) {
        answer.picture_due = true;
        picture_due = 0;
    } else if (picture_due >= 0.999999) {
        answer.picture_due = true;
        picture_due -= std::floor(picture_due);
    }

    double rate = board_frame_hz;
    int64_t refill = 0;
    if (m_sound.stream && !pass.tab_held) {
        const std::size_t q = m_sound.stream->queued_bytes();
        if (q > queue_wait_above) {
            answer.waits = true;
            if (!m_slow_logged) {
                m_slow_logged = true;
                std::fprintf(stderr, "sound: %d ms queued (the device is slow or stalled): the game waits for it\n",
                             int(double(q) * 1000.0 / sound_bytes_per_second));
            }
        }
        queue_level_avg += (double(q) - queue_level_avg) * std::min(2.0 * dt, 1.0);
        // A level of four frames gives 0.005, so the game runs 0.5 % slower and makes less sound;
        // the 1 % limit is reached at one and five frames.
        const double a = std::clamp((queue_level_avg / double(sound_bytes_per_frame) - 3.0) * 0.005, -0.01, 0.01);
        rate = (1.0 - a) * board_frame_hz;
        if (q <= queue_refill_at)
            refill = int64_t(std::ceil(3.0 - double(q) / double(sound_bytes_per_frame)));
    }

    frame_due += dt * rate;
    int64_t due = int64_t(std::floor(frame_due)) - frames_run;
    frame_dt_avg += 0.05 * (std::min(0.1, dt) - frame_dt_avg);
    const int64_t cap = std::max<int64_t>(1, int64_t(std::ceil(frame_dt_avg * rate + 0.25)));
    if (due > cap) {
        // Drops whole frames over the cap but keeps the fraction: 100 run, 105.4 due and a cap of
        // 2 become 102.4.
        frame_due = double(frames_run + cap) + (frame_due - std::floor(frame_due));
        due = cap;
    }

    refill = std::min(refill, cap + 1);
    // Refill frames are rationed: the debt admits three at once, then wears off by one per hundred
    // frames of game time.
    refill_debt -= 0.01 * dt * rate;
    if (refill_debt < 0)
        refill_debt = 0;
    if (refill > due) {
        const int64_t allowed = std::max<int64_t>(0, int64_t(std::trunc(3.0 - refill_debt)));
        const int64_t extra = std::min(refill - std::max<int64_t>(due, 0), allowed);
        refill_debt += double(extra);
        due = std::max<int64_t>(due, 0) + extra;
    }

    // Refill frames move game time forward too; otherwise later passes would run fewer frames to
    // make up for them.
    if (due > 0)
        frame_due = std::max(frame_due, double(frames_run + due));
    else
        due = 0;
    if (pass.tab_held) {
        due = fast_forward_frames;
        frame_due = double(frames_run + fast_forward_frames);
    }
    if (answer.waits)
        due = 0;
    answer.frames = due;
    return answer;
}

void pacer::after_simulation()
{
    // Frames withheld while the sound device is slow are dropped here, not run in a burst later.
    frame_due = std::min(frame_due, double(frames_run) + 0.999);
}

bool pacer::queue_below_limit() const
{
    return !m_sound.stream || m_sound.stream->queued_bytes() <= queue_wait_above;
}

void pacer::end_of_pass()
{
    if (!m_switches.hidden) {
        const uint64_t now = m_clock.now_ns();
        if (now - m_last_pass_end < least_pass_ns)
            m_clock.sleep_ns(least_pass_ns - (now - m_last_pass_end));
        m_last_pass_end = m_clock.now_ns();
    } else {
        const double hz = m_switches.hidden_hz > 0 ? m_switches.hidden_hz : 120.0;
        // Counting from the previous deadline keeps oversleeping from adding up; a late pass
        // restarts the schedule from now.
        m_deadline += 1e9 / hz;
        const double now = double(m_clock.now_ns());
        if (now < m_deadline)
            m_clock.sleep_ns(uint64_t(m_deadline - now));
        else
            m_deadline = now;
    }
    prev_pass_time = m_gap_reading;
}

}  // namespace loop
