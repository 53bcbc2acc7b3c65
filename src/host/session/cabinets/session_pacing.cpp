// The sound-led pacer of a session and the pass's sleep.

#include "host/session/cabinets/session_pacing.h"

#include <algorithm>
#include <cmath>

// Turns elapsed time and the length of the sound queue into a credit of session frames. pace_pass
// chooses the step for a restarted, paused, flat-out or normal pass and hands it to advance, which
// steers the speed towards three queued frames. frames_due counts the whole frames in the credit
// without spending them, and session_sleep_deadline turns the fraction still missing into a
// wake-up time.
void audio_pacer::advance(double dt, double q)
{
    double speed = frame_rate;
    if (q < 0) {
        underrun = true;
    } else {
        if (underrun) {
            credit += std::max(3.0 - q, 0.0);
            underrun = false;
            catch_up = 3.0;
        }
        // A smoothing time constant of half a second.
        level += (q - level) * std::min(2.0 * dt, 1.0);
        // A smoothed level of 4 frames gives x = 0.005 and a speed factor of 0.995; the correction
        // never exceeds one percent either way.
        const double x = (level - 3.0) * 0.005;
        const double factor = x < -0.01 ? 1.01 : x > 0.01 ? 0.99 : 1.0 - x;
        if (q > 0.3 * frame_rate) {
            // Over 0.3 s of sound waits: nothing is due this time.
            credit = std::min(credit, 0.999);
            return;
        }
        speed = factor * frame_rate;
    }
    credit = std::min(credit + speed * dt, 4.0);
    catch_up = std::max(catch_up - frame_rate * dt * 0.01, 0.0);
    if (q >= 0 && q < 2.5) {
        const double allowed = std::floor(3.0 - catch_up);
        // With q = 1.2, credit 0.6 and catch_up 0, needed is 2 - 0 and allowed is 3, so two frames
        // are added.
        const double needed = std::ceil(3.0 - q) - std::floor(credit);
        if (allowed > 0 && needed > 0) {
            const double top_up = std::min(needed, allowed);
            credit = std::min(credit + top_up, 4.0);
            catch_up += top_up;
        }
    }
}

void pace_pass(audio_pacer& pacer, const pace_input& in)
{
    double elapsed = 0;
    if (in.restart)
        pacer.reset();
    else
        elapsed = double(std::min(in.now_ns - std::min(in.last_pacing_ns, in.now_ns), session_max_step_ns)) / 1e9;
    if (in.paused) {
        pacer.reset();
    } else if (in.flat_out) {
        pacer.reset();
        pacer.advance(session_turbo_step_s, -1);
    } else {
        pacer.advance(elapsed, in.queued_frames);
    }
}

int frames_due(const audio_pacer& pacer)
{
    int n = 0;
    for (double c = pacer.credit; c >= 1.0; c -= 1.0)
        ++n;
    return n;
}

uint64_t session_sleep_deadline(const sleep_input& in)
{
    uint64_t deadline = in.now_ns + (in.waits_for_peers ? 1'000'000u : 8'000'000u);
    if (!in.paused && in.credit < 1.0) {
        // Measured from the last pacing, not from now, because the credit already covers the time
        // up to there.
        const double wait_s = (1.0 - in.credit) / session_frame_hz;
        deadline = std::min(deadline, in.last_pacing_ns + uint64_t(wait_s * 1e9));
    }
    if (!in.skipped_drawing && in.next_redraw_ns != 0)
        deadline = std::min(deadline, in.next_redraw_ns);
    return deadline;
}
