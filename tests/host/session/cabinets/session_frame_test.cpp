// Session frames: the joint boot, the players' sound mix and what is
// queued, and the frame that runs early on the side thread.

#include "cabinet_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace {

using namespace cabinet_test;

// Runs the per-frame work of a session on synthetic boards. Sound goes from the players' boards
// through the mix to the audio queue in finish_session_frame, which also counts the frame and
// spends one pacer credit. A frame can also run early: post_cabinet_frame hands it to the side
// thread, and complete_early_frame waits for it, finishes it on the main thread and reports its
// errors. The tests that post frames boot the boards first, and read the outcome from the counters
// and flags in b.s.
TEST(session_frame, the_mix)
{
    using sound = std::vector<int16_t>;
    // Each sample is weighed by its cabinet's volume, then the sum is divided by the number of
    // players. With volumes 50 and 0, 1000 gives 500 and 0, and 500 / 2 is 250: a muted cabinet
    // still counts as a player. Two full-scale samples add up to 65534, so the sum needs more than
    // 16 bits before the division.
    const struct {
        const char* why;
        std::vector<sound> sounds;
        std::vector<int> volumes;
        sound mix;
    } cases[] = {
        {"one player at full volume", {{1000, -1000}}, {100}, {1000, -1000}},
        {"two players at 100: each halved", {{1000, 400}, {-200, 400}}, {100, 100}, {400, 400}},
        {"volumes weigh each cabinet", {{1000, 1000}, {1000, 1000}}, {50, 0}, {250, 250}},
        {"a cabinet's volume truncates toward zero", {{199, -199}}, {50}, {99, -99}},
        {"so does the division by the players", {{1, -1}, {0, 0}}, {100, 100}, {0, 0}},
        {"three players, one divided by three", {{7}, {7}, {8}}, {100, 100, 100}, {7}},
        {"a shorter sound adds nothing past its end", {{100, 100, 100, 100}, {100, 100}}, {100, 100}, {100, 100, 50, 50}},
        {"full scale stays in range", {{32767, -32768}, {32767, -32768}}, {100, 100}, {32767, -32768}},
        {"no players: nothing", {}, {}, {}},
    };
    for (const auto& c : cases) {
        // The mixer takes pointers, so c.sounds must stay unchanged while this list is in use.
        std::vector<const sound*> sounds;
        for (const sound& s : c.sounds)
            sounds.push_back(&s);
        EXPECT_EQ(mix_player_sound(sounds, c.volumes), c.mix) << c.why;
    }
}

TEST(session_frame, finishing_a_frame_queues_the_players_sound_only)
{
    session_bench b;
    // The file is written before the start because the session reads the Live Monitor setting from
    // it; without the monitor there would be no board at live_monitor_slot to fill.
    b.dir.write("settings.ini", "live_monitor = 1\n");
    b.start(2);
    ASSERT_TRUE(update_local_link(b.s));
    b.s.pacer.credit = 2.5;
    // The two players' sounds differ in length and the monitor's is far louder, so a monitor
    // sample that got into the mix would show at once.
    auto fill = [&] {
        b.board(0).audio = {100, 200};
        b.board(1).audio = {300, 400, 500, 600};
        b.board(live_monitor_slot).audio = {9000, 9000};
    };

    fill();
    ASSERT_TRUE(finish_session_frame(b.s, false, 0));
    // The samples are (100 + 300) / 2, (200 + 400) / 2, then 500 / 2 and 600 / 2, where board 0
    // has run out. Four samples of two bytes make the 8 queued bytes checked next.
    EXPECT_EQ(b.audio.queued, (std::vector<int16_t>{200, 300, 250, 300}));
    EXPECT_EQ(b.s.queued_bytes, 8u);
    EXPECT_EQ(b.s.frames, 1u);
    EXPECT_DOUBLE_EQ(b.s.pacer.credit, 1.5);
    EXPECT_TRUE(b.board(0).audio.empty() && b.board(1).audio.empty());
    EXPECT_TRUE(b.board(live_monitor_slot).audio.empty()) << "the monitor is never heard";
    EXPECT_EQ(b.host(0).frame_steps, 1);
    EXPECT_EQ(b.host(1).frame_steps, 1);

    // Sound is dropped in two separate ways: by the session's turbo flag on a normal frame, or by
    // the fast argument with turbo off. The boards' buffers must be emptied in both, or old sound
    // would pile up and be heard later.
    for (const bool turbo : {true, false}) {
        SCOPED_TRACE(turbo ? "turbo" : "a fast frame of a LAN boot");
        b.audio.queued.clear();
        b.s.turbo = turbo;
        fill();
        ASSERT_TRUE(finish_session_frame(b.s, !turbo, 0));
        EXPECT_TRUE(b.audio.queued.empty());
        EXPECT_TRUE(b.board(1).audio.empty()) << "dropped all the same";
    }
    b.s.turbo = false;
    // Only the pass with the fast argument counts here; the turbo pass does not.
    EXPECT_EQ(b.s.fast_frames, 1u);

    // A refused queue must make finish_session_frame return false and name the device's error, so
    // that the caller can end the session.
    b.audio.refuse = true;
    fill();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(finish_session_frame(b.s, false, 0));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "two cabinets: audio queue: device lost\n");
}

TEST(session_frame, measuring_counts_late_frames)
{
    session_bench b;
    b.start(1);
    b.s.measure.on = true;
    // A frame that takes exactly session_frame_ns is still on time; one nanosecond more makes it
    // late. The two calls therefore give one late frame but two samples.
    ASSERT_TRUE(finish_session_frame(b.s, false, session_frame_ns));
    ASSERT_TRUE(finish_session_frame(b.s, false, session_frame_ns + 1));
    EXPECT_EQ(b.s.measure.late_frames, 1);
    EXPECT_EQ(b.s.measure.emulation_samples, (std::vector<uint64_t>{session_frame_ns, session_frame_ns + 1}));
    EXPECT_EQ(b.s.measure.mixes, 2u);
}

TEST(session_frame, a_lan_boot_completes_when_cabinet_0_has_booted)
{
    session_bench b;
    b.start(1);
    b.board(0).reset();  // as the LAN start resets it
    b.s.lan.own_cabinet = 1;
    b.s.lan.boot_pending = true;
    b.s.pacer.credit = 3.0;
    // Drawing is off while the boot is pending, and the call that completes the boot must turn it
    // on again.
    b.board(0).draw_frames = false;
    ASSERT_FALSE(b.board(0).game_ready());
    ASSERT_TRUE(finish_session_frame(b.s, true, 0));
    EXPECT_TRUE(b.s.lan.boot_pending);
    EXPECT_DOUBLE_EQ(b.s.pacer.credit, 2.0);

    // Stepping alone makes the board ready but does not end the pending boot; the next
    // finish_session_frame notices it. The limit keeps a board that never gets ready from looping
    // for ever.
    for (int frame = 0; frame < session_boot_frame_limit && !b.board(0).game_ready(); ++frame)
        step_session_frame(b.s);
    ASSERT_TRUE(b.board(0).game_ready());
    testing::internal::CaptureStderr();
    ASSERT_TRUE(finish_session_frame(b.s, true, 0));
    // A result of 0 from rfind with start 0 means that the log begins with this text; what follows
    // the bracket is left unchecked.
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("LAN: cabinet 1 boot complete; showing game (", 0), 0u);
    EXPECT_FALSE(b.s.lan.boot_pending);
    EXPECT_TRUE(b.board(0).draw_frames);
    EXPECT_DOUBLE_EQ(b.s.pacer.credit, 0.0) << "the pacer starts afresh";
    EXPECT_TRUE(b.s.pacer.underrun);
}

TEST(session_frame, boards_boot_together)
{
    session_bench b;
    b.start(2);
    // The bench's start may already have counted boots, so the counter is cleared and must reach
    // 2, one for each cabinet.
    b.options->after_boots = 0;
    b.board(0).inputs = {0, 0, 0};
    // The boards may have run frames before this point, so the test compares how far each one
    // advances and not the totals.
    const uint64_t first = b.board(0).frame_count, second = b.board(1).frame_count;
    ASSERT_TRUE(boot_cabinets_together(b.s));
    EXPECT_EQ(b.options->after_boots, 2);
    for (int slot = 0; slot < 2; ++slot) {
        EXPECT_TRUE(b.board(slot).game_ready()) << slot;
        EXPECT_TRUE(b.board(slot).draw_frames) << slot;
        EXPECT_TRUE(b.board(slot).audio.empty()) << "nobody heard the boot";
    }
    EXPECT_GT(b.board(0).frame_count, first);
    EXPECT_EQ(b.board(0).frame_count - first, b.board(1).frame_count - second) << "stepped by the link, in lock step";
}

TEST(session_frame, early_frames_run_on_the_side_thread)
{
    session_bench b;
    b.start(1);
    ASSERT_TRUE(boot_cabinets_together(b.s));
    // The host hears of each frame once before it runs: from the loop's post
    // on the main thread, or on the side thread for a frame the drawing
    // posted (the main thread is still reading the board then).
    std::atomic<int> heard{0};
    b.options->before_frame = [&heard](game_host_context&) { ++heard; };
    const uint64_t start = b.board(0).frame_count;
    for (int i = 0; i < 6; ++i) {
        const bool from_drawing = i % 2 == 1;
        heard = 0;
        post_cabinet_frame(b.s, from_drawing);
        EXPECT_TRUE(b.s.early_posted);
        // The main thread would draw the previous picture here.
        ASSERT_TRUE(complete_early_frame(b.s));
        EXPECT_FALSE(b.s.early_posted);
        EXPECT_FALSE(b.board(0).draw_deferred);
        EXPECT_EQ(heard, 1) << (from_drawing ? "posted from the drawing" : "posted by the loop");
    }
    EXPECT_EQ(b.board(0).frame_count, start + 6);
    EXPECT_EQ(b.s.frames, 6u);
    // Early frames count both in frames and in ahead_frames; ahead_lan_frames stays at 0 because
    // this session has no LAN cabinet.
    EXPECT_EQ(b.s.ahead_frames, 6u);
    EXPECT_EQ(b.s.ahead_lan_frames, 0u);
    EXPECT_FALSE(b.audio.queued.empty()) << "the early frames' sound is queued";
    EXPECT_TRUE(complete_early_frame(b.s)) << "nothing posted: nothing to do";
    EXPECT_EQ(b.s.frames, 6u);
}

TEST(session_frame, an_error_in_the_side_threads_frame_is_reported_on_the_main_thread)
{
    session_bench b;
    b.start(1);
    ASSERT_TRUE(boot_cabinets_together(b.s));
    // An exception that leaves a thread's function ends the whole program, so the side thread has
    // to catch it and hand it over to complete_early_frame.
    b.s.hooks.after_session_frame = [] { throw std::runtime_error("cannot retire a cabinet without a game policy"); };
    for (bool from_drawing : {false, true}) {
        post_cabinet_frame(b.s, from_drawing);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(complete_early_frame(b.s));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "two cabinets: the frame on the side thread failed: cannot retire a cabinet without a game policy\n");
        // The posted and deferred flags are cleared even on failure; left set, they would stand in
        // the way of the next post and of drawing.
        EXPECT_FALSE(b.s.early_posted);
        EXPECT_FALSE(b.board(0).draw_deferred);
        EXPECT_EQ(b.s.frames, 0u) << "a failed frame is not counted";
    }
    // The next frame that goes well completes as usual.
    b.s.hooks.after_session_frame = nullptr;
    post_cabinet_frame(b.s, false);
    EXPECT_TRUE(complete_early_frame(b.s));
    EXPECT_EQ(b.s.frames, 1u);
}

TEST(session_frame, a_failed_lan_exchange_after_an_early_frame_ends_the_race)
{
    session_bench b;
    b.start(1);
    ASSERT_TRUE(boot_cabinets_together(b.s));
    b.s.lan.own_cabinet = 1;
    int ends = 0;
    bool end_works = true;
    // A result of false stands for a failed exchange with the peers. The early frame itself has
    // run by then, so it is still counted as a LAN frame.
    b.s.lan.exchange = [](uint64_t, corvin&) { return false; };
    b.s.lan.end_race = [&](bool close) {
        EXPECT_FALSE(close);
        ++ends;
        return end_works;
    };
    post_cabinet_frame(b.s, false);
    EXPECT_TRUE(complete_early_frame(b.s));
    EXPECT_TRUE(b.s.lan_reset_done);
    EXPECT_EQ(b.s.ahead_lan_frames, 1u);
    // The result now hangs on end_race. When it works, the session goes on with lan_reset_done
    // set; when it fails, complete_early_frame returns false. It is asked once for each failed
    // exchange, hence 2.
    end_works = false;
    post_cabinet_frame(b.s, false);
    EXPECT_FALSE(complete_early_frame(b.s));
    EXPECT_EQ(ends, 2);
}

}  // namespace
