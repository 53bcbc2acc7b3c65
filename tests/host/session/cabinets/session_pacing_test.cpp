// The session's pacer as a function of the clock and the sound queue, and
// the sleep at the end of a pass.

#include "host/session/cabinets/session_pacing.h"

#include <gtest/gtest.h>

namespace {

constexpr uint64_t ms = 1'000'000;

struct pace_case {
    const char* name;
    audio_pacer before;
    pace_input in;
    int frames;          // frames the stepping loop runs
    double credit_after;  // -1: not checked
};

audio_pacer with_credit(double credit, bool underrun = false)
{
    audio_pacer p;
    p.credit = credit;
    p.underrun = underrun;
    return p;
}

TEST(session_pacing, frames_due_per_pass)
{
    const uint64_t t0 = 10'000 * ms;
    const pace_case cases[] = {
        // Without audio the clock alone paces: one frame's time, one frame.
        {"no audio, one frame's time", audio_pacer{}, {t0 + session_frame_ns, t0, false, false, false, -1}, 1, -1},
        {"no audio, half a frame's time", audio_pacer{}, {t0 + session_frame_ns / 2, t0, false, false, false, -1}, 0,
         -1},
        // A long gap is clamped to 0.1 s: at most 4 frames (the cap), not 34.
        {"no audio, a 0.6 s gap without restart", audio_pacer{}, {t0 + 600 * ms, t0, false, false, false, -1}, 4, 4.0},
        // The loop saw the gap: the pacer starts again, no catch-up burst.
        {"a 0.6 s stall", with_credit(0.5), {t0 + 600 * ms, t0, true, false, false, -1}, 0, 0.0},
        {"turbo", with_credit(0.2), {t0 + 1 * ms, t0, false, false, true, 2.0}, 4, -1},
        {"paused", with_credit(3.0), {t0 + 50 * ms, t0, false, true, false, 3.0}, 0, 0.0},
        // Over 0.3 s of sound queued: nothing this pass, whatever the credit.
        {"20 frames queued", with_credit(3.9), {t0 + 10 * ms, t0, false, false, false, 20.0}, 0, 0.999},
        // An empty queue after a reset is topped up to three frames at once.
        {"empty queue after a reset", audio_pacer{}, {t0, t0, false, false, false, 0.0}, 3, -1},
        // Three frames queued and steady: the frame clock's rate.
        {"steady at three frames", with_credit(0.0), {t0 + session_frame_ns, t0, false, false, false, 3.0}, 1, -1},
    };
    for (const pace_case& c : cases) {
        audio_pacer p = c.before;
        pace_pass(p, c.in);
        EXPECT_EQ(frames_due(p), c.frames) << c.name << " (credit " << p.credit << ")";
        if (c.credit_after >= 0) {
            EXPECT_DOUBLE_EQ(p.credit, c.credit_after) << c.name;
        }
        EXPECT_LE(p.credit, 4.0) << c.name;
    }
}

TEST(session_pacing, top_ups_spend_a_budget_that_drains_slowly)
{
    // A starved queue is topped up once (3 frames); right after, it is not
    // topped up again: the budget spent drains by 0.01 x rate a second.
    audio_pacer p;
    p.advance(0.0, 0.0);
    EXPECT_EQ(frames_due(p), 3);
    EXPECT_DOUBLE_EQ(p.catch_up, 3.0);
    p.credit = 0;
    p.advance(0.001, 0.0);
    EXPECT_EQ(frames_due(p), 0) << "no top-up while the budget is spent";
    // Once 1.5 frames of the budget drained back, one whole frame is added.
    p.credit = 0;
    p.catch_up = 1.5;
    p.advance(0.0, 0.0);
    EXPECT_EQ(frames_due(p), 1);
    EXPECT_DOUBLE_EQ(p.catch_up, 2.5);
}

TEST(session_pacing, the_speed_bends_at_most_one_percent)
{
    for (const double queued : {3.0, 10.0, 17.0}) {
        audio_pacer p;
        p.underrun = false;
        p.level = queued;
        p.advance(0.01, queued);
        const double speed = p.credit / 0.01;
        EXPECT_GE(speed, session_frame_hz * 0.99 - 1e-9) << queued;
        EXPECT_LE(speed, session_frame_hz * 1.01 + 1e-9) << queued;
        if (queued > 5.0) {
            EXPECT_NEAR(speed, session_frame_hz * 0.99, 1e-9) << "a full queue slows down by 1%";
        }
    }
}

TEST(session_pacing, the_sleep_deadline)
{
    const uint64_t now = 5'000 * ms;
    struct sleep_case {
        const char* name;
        sleep_input in;
        uint64_t deadline;
    };
    const sleep_case cases[] = {
        {"idle: 8 ms", {now, now, false, false, true, 0.0, 0}, now + 8 * ms},
        {"waiting for a LAN peer: 1 ms", {now, now, true, true, false, 1.0, 0}, now + 1 * ms},
        // Three quarters of a frame due: the last quarter of 17.384 ms from
        // the last pacing; with half a frame due the 8 ms come first.
        {"the next frame", {now, now, false, false, false, 0.75, 0}, now + session_frame_ns / 4},
        {"8 ms before the next frame", {now, now, false, false, false, 0.5, 0}, now + 8 * ms},
        {"a view's redraw first", {now, now, false, false, false, 0.0, now + 2 * ms}, now + 2 * ms},
        {"a skipped drawing ignores redraws", {now, now, true, true, true, 0.0, now + 500'000}, now + 1 * ms},
    };
    for (const sleep_case& c : cases)
        EXPECT_EQ(session_sleep_deadline(c.in), c.deadline) << c.name;
}

}  // namespace
