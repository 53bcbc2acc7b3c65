// The pacer as a simulation: a test clock, a playback device that drains
// 192,000 bytes a second, and passes of chosen lengths.

#include "host/single_cabinet/loop/pacer.h"
#include "loop_fakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using loop::pass_facts;
using loop_test::draining_stream;
using loop_test::fake_clock;

constexpr double device_rate = 192000.0;
constexpr std::size_t samples_per_frame = 1668;

int count_of(const std::string& text, const std::string& line)
{
    int n = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++n;
    return n;
}

struct pacing_sim {
    explicit pacing_sim(loop::pacer_switches switches = {}, bool with_sound = true) : p(clock, sound, switches)
    {
        if (!with_sound)
            return;
        sound.reopen = [this](std::string&, bool) {
            ++reopens;
            auto s = std::make_unique<draining_stream>(clock, device_rate);
            stream = s.get();
            return s;
        };
        std::string unused;
        sound.stream = sound.reopen(unused, false);
        reopens = 0;
    }

    // One pass of `work_ms`: the gap test, the frames due, each frame's
    // sound queued as the frame step queues it, then the pass's end.
    int64_t pass(double work_ms, const pass_facts& facts = {})
    {
        clock.advance_ms(work_ms);
        p.gap_test(facts);
        const loop::frames_due due = p.next_frames(facts);
        last = due;
        for (int64_t i = 0; i < due.frames; ++i) {
            ++p.frames_run;
            if (sound.stream && !facts.tab_held) {
                if (sound.stream->queued_bytes() == 0)
                    ++dropouts;
                sound.stream->queue(nullptr, samples_per_frame);
                p.watchdog().note_queued(samples_per_frame * 2);
            }
        }
        p.after_simulation();
        p.end_of_pass();
        return due.frames;
    }

    std::size_t queued() const { return sound.stream ? sound.stream->queued_bytes() : 0; }

    fake_clock clock;
    loop::sound_output sound;
    draining_stream* stream = nullptr;
    loop::pacer p;
    loop::frames_due last;  // the last pass's answer
    int reopens = 0;
    int dropouts = 0;
};

struct pass_pattern {
    const char* name;
    double first_ms;
    double second_ms;  // passes alternate between the two lengths
};

class pacing_steady : public ::testing::TestWithParam<pass_pattern> {};

// Whatever the pass rhythm, the queue stays between 1.5 and 17 frames of
// sound, nothing drops out once playing, and game time follows the device.
TEST_P(pacing_steady, keeps_the_sound_queue_between_the_limits_without_dropouts)
{
    const pass_pattern& pattern = GetParam();
    pacing_sim sim;
    const double seconds = 60;
    const double warm_up = 2;
    std::size_t lowest = SIZE_MAX, highest = 0;
    int dropouts_at_warm_up = 0;
    int64_t frames_at_warm_up = 0;
    double t = 0;
    for (int i = 0; t < seconds; ++i) {
        const double ms = i % 2 ? pattern.second_ms : pattern.first_ms;
        sim.pass(ms);
        t += ms / 1000.0;
        if (t < warm_up) {
            dropouts_at_warm_up = sim.dropouts;
            frames_at_warm_up = sim.p.frames_run;
            continue;
        }
        lowest = std::min(lowest, sim.queued());
        highest = std::max(highest, sim.queued());
    }
    EXPECT_GT(lowest, loop::queue_refill_at);
    EXPECT_LE(highest, loop::queue_wait_above);
    EXPECT_EQ(sim.dropouts, dropouts_at_warm_up);
    // The device plays 192,000 bytes a second: 57.55 frames.
    const double rate = double(sim.p.frames_run - frames_at_warm_up) / (t - warm_up);
    EXPECT_NEAR(rate, device_rate / loop::sound_bytes_per_frame, 0.5);
    EXPECT_EQ(sim.reopens, 0);
}

INSTANTIATE_TEST_SUITE_P(rhythms, pacing_steady,
                         ::testing::Values(pass_pattern{"at_120_hz", 8.333, 8.333},
                                           pass_pattern{"jittery_120_hz", 4.0, 12.667},
                                           pass_pattern{"at_60_hz", 16.667, 16.667},
                                           pass_pattern{"at_30_hz_with_jitter", 25.0, 41.667}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(pacing, a_system_sleep_restarts_playback_once_without_a_burst_of_frames)
{
    pacing_sim sim;
    for (int i = 0; i < 600; ++i)
        sim.pass(8.333);
    testing::internal::CaptureStderr();
    sim.clock.advance_ms(3000);
    const int64_t after_sleep = sim.pass(8.333);
    const int64_t next = sim.pass(8.333);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(log, "clock: sleep-inclusive clock detected a gap; restarting playback\n"), 1);
    EXPECT_EQ(count_of(log, "not run as game time"), 0);
    EXPECT_EQ(sim.reopens, 1);
    // The new device is empty: at most the refill's three frames and the one due.
    EXPECT_LE(after_sleep, 4);
    EXPECT_LE(next, 2);
}

TEST(pacing, a_wait_for_the_window_is_no_suspend)
{
    // A second spent waiting for the window to settle into full screen,
    // told to the pacer as it ends: the device stays open, and no gap is
    // run or told.
    pacing_sim sim;
    for (int i = 0; i < 600; ++i)
        sim.pass(8.333);
    testing::internal::CaptureStderr();
    sim.clock.advance_ms(1000);
    sim.p.skip_wait();
    const int64_t after_wait = sim.pass(8.333);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "");
    EXPECT_EQ(sim.reopens, 0);
    EXPECT_LE(after_wait, 4);
}

TEST(pacing, a_long_wait_between_simulating_passes_is_not_run_and_told_five_times)
{
    pacing_sim sim({}, false);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 7; ++i) {
        sim.clock.advance_ms(800);
        const pass_facts facts;
        const loop::frames_due due = sim.p.next_frames(facts);
        EXPECT_LE(due.frames, 1) << "gap " << i;
        sim.p.frames_run += due.frames;
        sim.p.after_simulation();
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(log, "clock: a 0.8 s gap (sleep or a stall) not run as game time\n"), 5);
}

TEST(pacing, the_game_waits_above_17_frames_of_sound_and_says_so_once)
{
    pacing_sim sim;
    testing::internal::CaptureStderr();
    for (int episode = 0; episode < 2; ++episode) {
        sim.stream->clear();
        sim.stream->queue(nullptr, 20 * samples_per_frame);
        int waiting = 0;
        int64_t frames = 0;
        while ((frames = sim.pass(8.333)) == 0)
            ++waiting;
        // The first frames run once three frames of sound (52 ms) have played.
        EXPECT_NEAR(waiting * 8.333, 3 * 1000.0 / 57.55, 8.4) << "episode " << episode;
        const std::size_t before_the_frames = sim.queued() - std::size_t(frames) * loop::sound_bytes_per_frame;
        EXPECT_LE(before_the_frames, loop::queue_wait_above);
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(log, "ms queued (the device is slow or stalled): the game waits for it\n"), 1);
    EXPECT_NE(log.find("sound: 339 ms queued"), std::string::npos) << "20 frames less one pass played: " << log;
}

TEST(pacing, an_empty_queue_refills_with_up_to_three_frames_then_the_debt_holds_back)
{
    pacing_sim sim;
    for (int i = 0; i < 60; ++i)  // passes at 30 Hz let a pass run three frames
        sim.pass(33.333);
    sim.p.refill_debt = 0;
    sim.stream->clear();
    EXPECT_EQ(sim.pass(1.0), 3);
    EXPECT_NEAR(sim.p.refill_debt, 3.0, 0.01);
    sim.stream->clear();
    EXPECT_EQ(sim.pass(1.0), 0) << "the debt of three frames allows no more extra frames";
    // The debt decays by a hundredth of the frames of game time.
    const double debt = sim.p.refill_debt;
    sim.pass(400.0);
    EXPECT_NEAR(sim.p.refill_debt, debt - 0.01 * 0.4 * loop::board_frame_hz, 0.01);
}

TEST(pacing, tab_runs_eight_frames_a_pass_whatever_the_queue)
{
    pacing_sim sim;
    sim.stream->queue(nullptr, 20 * samples_per_frame);
    pass_facts facts;
    facts.tab_held = true;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(sim.pass(8.333, facts), loop::fast_forward_frames);
    EXPECT_EQ(sim.p.frames_run, 5 * loop::fast_forward_frames);
}

TEST(pacing, a_fixed_step_advances_game_time_by_its_own_clock)
{
    loop::pacer_switches switches;
    switches.step_hz = 60;
    pacing_sim sim(switches, false);
    const double lengths[] = {1.0, 400.0, 16.7, 90.0, 3.0};
    for (int i = 0; i < 600; ++i)
        sim.pass(lengths[i % 5]);
    EXPECT_NEAR(double(sim.p.frames_run), 600 * loop::board_frame_hz / 60, 1.0);
}

// A stepped run's game time is its passes': a stall of the machine between
// two passes restarts the sound but moves no frame and no picture, and
// neither does a wait of the program's own (the window settling).
TEST(pacing, a_stall_in_a_stepped_run_moves_none_of_its_moments)
{
    loop::pacer_switches switches;
    switches.step_hz = 120;
    pass_facts facts;
    facts.fps = 60;  // a picture every second pass
    struct moment {
        int64_t frames_run;
        double frame_due;
        bool picture;
        bool operator==(const moment&) const = default;
    };
    const auto moments = [&](double stall_ms, bool own_wait, std::string& log) {
        pacing_sim sim(switches, false);
        std::vector<moment> seen;
        testing::internal::CaptureStderr();
        for (int i = 0; i < 60; ++i) {
            if (i == 25) {
                sim.clock.advance_ms(stall_ms);
                if (own_wait)
                    sim.p.skip_wait();
            }
            sim.pass(3.0, facts);
            seen.push_back({sim.p.frames_run, sim.p.frame_due, sim.last.picture_due});
        }
        log = testing::internal::GetCapturedStderr();
        return seen;
    };
    std::string log;
    const std::vector<moment> steady = moments(0, false, log);
    for (const auto& [stall_ms, own_wait] : {std::pair{700.0, false}, std::pair{60'000.0, false}, std::pair{700.0, true}}) {
        const std::vector<moment> stalled = moments(stall_ms, own_wait, log);
        EXPECT_EQ(count_of(log, "clock: sleep-inclusive clock detected a gap; restarting playback\n"), own_wait ? 0 : 1)
            << stall_ms << " ms";
        ASSERT_EQ(stalled.size(), steady.size());
        const auto first = std::mismatch(steady.begin(), steady.end(), stalled.begin());
        if (first.first == steady.end())
            continue;
        ADD_FAILURE() << "from pass " << first.first - steady.begin() << " after a " << stall_ms << " ms "
                      << (own_wait ? "wait of the program's own" : "stall") << ": frames run "
                      << first.second->frames_run << " (" << first.first->frames_run << " without it), frame_due "
                      << first.second->frame_due << " (" << first.first->frame_due << "), a picture "
                      << first.second->picture << " (" << first.first->picture << ")";
    }
}

TEST(pacing, even_pacing_steps_one_refresh_period_plus_a_tenth_of_the_drift)
{
    pacing_sim sim({}, false);
    pass_facts facts;
    facts.smoothing = true;
    facts.vsync = true;
    facts.refresh_hz = 60;
    const double period = 1.0 / 60;
    for (int i = 0; i < 200; ++i) {
        const double ms = i % 3 == 0 ? 17.2 : 16.45;
        const double real_before = sim.p.even_real_time;
        const double game_before = sim.p.even_game_time;
        const double due_before = sim.p.frame_due;
        sim.clock.advance_ms(ms);
        const loop::frames_due due = sim.p.next_frames(facts);
        sim.p.frames_run += due.frames;
        if (i < 60)  // the pass interval's average settles first
            continue;
        const double drift = real_before + ms / 1000.0 - game_before;
        const double dt = period + 0.1 * (drift - period);
        EXPECT_NEAR(sim.p.even_game_time - game_before, dt, 1e-9) << "pass " << i;
        EXPECT_NEAR(sim.p.frame_due - due_before, dt * loop::board_frame_hz, 1e-6) << "pass " << i;
    }
    EXPECT_NE(sim.p.even_game_time, 0.0);

    facts.vsync = false;
    sim.clock.advance_ms(16.7);
    sim.p.next_frames(facts);
    EXPECT_EQ(sim.p.even_real_time, 0.0);
    EXPECT_EQ(sim.p.even_game_time, 0.0);
}

TEST(pacing, hidden_runs_keep_a_fixed_schedule_and_restart_it_when_late)
{
    loop::pacer_switches switches;
    switches.hidden = true;
    switches.hidden_hz = 120;
    pacing_sim sim(switches, false);
    sim.pass(1.0);  // the first pass starts the schedule
    const uint64_t start = sim.clock.t;
    for (int i = 1; i <= 10; ++i) {
        sim.pass(1.0);
        EXPECT_NEAR(double(sim.clock.t - start), i * 1e9 / 120, 1.0);
    }
    sim.pass(20.0);  // late: the schedule starts over from now
    const uint64_t restart = sim.clock.t;
    sim.pass(1.0);
    EXPECT_NEAR(double(sim.clock.t - restart), 1e9 / 120, 1.0);
}

TEST(pacing, a_visible_pass_lasts_at_least_two_milliseconds)
{
    pacing_sim sim({}, false);
    sim.pass(5.0);
    const uint64_t end = sim.clock.t;
    sim.pass(0.5);
    EXPECT_EQ(sim.clock.t - end, 2'000'000u);
    const uint64_t end2 = sim.clock.t;
    sim.pass(3.0);
    EXPECT_EQ(sim.clock.t - end2, 3'000'000u);
}

// The watchdog: a device that stops draining while it should play is
// opened again after two seconds; one that is paused is left alone; a
// missing one is tried every two seconds.
TEST(playback_watchdog, reopens_a_stalled_device_only_while_it_should_play)
{
    for (const bool playing : {true, false}) {
        pacing_sim sim;
        sim.stream->queue(nullptr, 4 * samples_per_frame);
        sim.stream->stalled = true;
        testing::internal::CaptureStderr();
        int reopened_at = -1;
        for (int ms = 0; ms <= 2500; ms += 100) {
            const bool reopened = sim.p.watchdog().poll(sim.sound, 0.5f, playing, 10'000 + uint64_t(ms), false, false);
            if (reopened && reopened_at < 0)
                reopened_at = ms;
        }
        const std::string log = testing::internal::GetCapturedStderr();
        if (playing) {
            EXPECT_EQ(reopened_at, 2000);
            EXPECT_EQ(log, "sound: playback stalled; reopening the default playback device\n");
            EXPECT_EQ(sim.stream->gain(), 0.5f);
            EXPECT_FALSE(sim.stream->paused());
        } else {
            EXPECT_EQ(reopened_at, -1);
        }
    }
}

// Without a sound card the device is missing for good: that is said once,
// the retries back off to once a minute and ask the library to keep quiet,
// and a device that turns up is said to be back.
TEST(playback_watchdog, a_missing_device_is_told_once_and_retried_quietly_ever_less_often)
{
    pacing_sim sim;
    std::vector<int> tries_at;  // seconds
    std::vector<bool> quiet;
    bool device_back = false;
    uint64_t now = 50'000;
    sim.sound.stream.reset();
    sim.sound.reopen = [&](std::string& error, bool hush) {
        tries_at.push_back(int((now - 50'000) / 1000));
        quiet.push_back(hush);
        if (device_back)
            return std::unique_ptr<platform::audio_output>(std::make_unique<draining_stream>(sim.clock, device_rate));
        error = "no device";
        return std::unique_ptr<platform::audio_output>();
    };
    testing::internal::CaptureStderr();
    for (; now <= 50'000 + 300'000; now += 250)
        sim.p.watchdog().poll(sim.sound, 1.0f, true, now, false, false);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(tries_at, (std::vector<int>{0, 2, 6, 14, 30, 62, 122, 182, 242}));
    EXPECT_EQ(quiet, (std::vector<bool>{false, true, true, true, true, true, true, true, true}));
    EXPECT_EQ(log, "sound: retrying playback; reopening the default playback device\n"
                   "sound: cannot restart playback: no device (the game runs silent; will retry quietly)\n");
    EXPECT_TRUE(sim.p.watchdog().silent());

    device_back = true;
    testing::internal::CaptureStderr();
    for (; now <= 50'000 + 310'000; now += 250)
        sim.p.watchdog().poll(sim.sound, 1.0f, true, now, false, false);
    log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(tries_at.back(), 302);
    EXPECT_EQ(log, "sound: playback is back\n");
    EXPECT_TRUE(sim.sound.stream);
    EXPECT_FALSE(sim.p.watchdog().silent());
}

// When the start-up could not open the device and said so, even the first
// retry is quiet.
TEST(playback_watchdog, after_the_start_up_told_there_is_no_sound_every_retry_is_quiet)
{
    pacing_sim sim;
    sim.sound.stream.reset();
    std::vector<bool> quiet;
    sim.sound.reopen = [&quiet](std::string& error, bool hush) {
        quiet.push_back(hush);
        error = "no device";
        return std::unique_ptr<platform::audio_output>();
    };
    sim.p.watchdog().start_silent();
    testing::internal::CaptureStderr();
    for (uint64_t now = 50'000; now <= 62'000; now += 250)
        sim.p.watchdog().poll(sim.sound, 1.0f, true, now, false, false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(quiet, (std::vector<bool>{true, true, true}));  // at 0, 4 and 12 s
}

}  // namespace
