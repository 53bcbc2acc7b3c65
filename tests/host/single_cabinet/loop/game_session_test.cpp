// The frame step (sound, recording, picture hold), the resets, the quick
// restart and the boot, on the loop's fakes.

#include "host/games/game_host/game_host.h"
#include "host/single_cabinet/loop/game_session.h"
#include "host/single_cabinet/loop/wav_output.h"
#include "loop_rig.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using loop_test::loop_rig;

// A recording whose wave file is a real file; it notes when it is finished.
struct wav_recording final : loop::video_recording {
    uint64_t first_frame() const override { return 0; }
    // The range from 0 to the largest frame number takes in every frame, so a test's frames cannot
    // fall outside the recording.
    uint64_t last_frame() const override { return UINT64_MAX; }
    int fps() const override { return 60; }
    const std::string& folder() const override { return where; }
    std::string start(int, int) override { return {}; }
    // Active needs both an open file and no finish yet. A default recording is therefore inactive
    // until a test sets the file.
    bool active() const override { return file.file && !finished; }
    loop::wav_output* wav() override { return &file; }
    std::string add_video_frame() override { return {}; }
    std::string add_silence(uint64_t) override { return {}; }
    uint64_t video_frames() const override { return 0; }
    // Only marks the end. The file stays open, so the test that opened it also closes it.
    std::string finish() override
    {
        finished = true;
        return {};
    }
    loop::wav_output file;
    bool finished = false;
    std::string where = "rec";
};

// Each test gets a fresh rig. The references point into the loop the rig owns, so `rig` has to
// stay declared before them: members are built in the order of declaration.
struct frame_step_test : ::testing::Test {
    loop_rig rig;
    loop::game_session& session = rig.loop->session();
    loop::loop_state& state = rig.loop->state();
    loop::pacer& pacer = rig.loop->pacing();

    // Runs the board first and the session's step second, because the step consumes what the
    // board's frame left behind, such as its samples. Calling the step alone would test it on
    // stale or empty sound.
    void frame(bool fast = false)
    {
        rig.board.run_frame();
        session.frame_step(fast);
    }
};

// Nothing drains the fake stream between the two frames, so the watchdog's level equals the total
// queued. The second frame finds the first one's bytes still there and adds no dropout.
TEST_F(frame_step_test, queues_the_frames_sound_and_counts_a_dropout_only_on_an_empty_queue)
{
    frame();
    frame();
    EXPECT_EQ(rig.stream->queued_total, 2 * loop::sound_bytes_per_frame);
    EXPECT_EQ(pacer.watchdog().level(), int64_t(2 * loop::sound_bytes_per_frame));
    EXPECT_TRUE(rig.board.audio.empty());
    EXPECT_EQ(pacer.frames_run, 2);
    EXPECT_EQ(rig.host.steps, 2);
    EXPECT_EQ(state.stats.dropouts, 1);  // the first frame found the queue empty
}

// The samples are still emptied at fast forward, or they would pile up on the board from frame to
// frame. The frames count as run all the same.
TEST_F(frame_step_test, fast_forward_queues_no_sound_and_counts_no_dropouts)
{
    frame(true);
    frame(true);
    EXPECT_EQ(rig.stream->queued_total, 0u);
    EXPECT_EQ(state.stats.dropouts, 0);
    EXPECT_TRUE(rig.board.audio.empty());
    EXPECT_EQ(pacer.frames_run, 2);
}

// The watchdog's level must stay at 0: counting bytes the stream refused would make the queue look
// fuller than it is. The board's samples go too, so they are not offered again with the next
// frame.
TEST_F(frame_step_test, a_refused_queue_is_told_and_the_samples_dropped)
{
    rig.stream->fail_queue = true;
    testing::internal::CaptureStderr();
    frame();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "sound: cannot queue audio: queue refused\n");
    EXPECT_EQ(pacer.watchdog().level(), 0);
    EXPECT_TRUE(rig.board.audio.empty());
}

TEST_F(frame_step_test, a_held_picture_is_drawn_at_the_newest_frame_and_uploaded)
{
    rig.board.smoothing = true;
    // Puts the hold in the state a boot leaves it in, without running a boot.
    state.hold.after_boot();
    rig.board.quads = 0;  // no quads yet: the hold ends at once
    frame();
    // The frame on which the hold ends is still drawn as a held picture, so it counts one newest
    // draw even though the hold is inactive afterwards.
    EXPECT_EQ(rig.board.newest_draws, 1);
    EXPECT_EQ(rig.board.smooth_draws, 0) << "the loop's remembered picture is left as it was";
    EXPECT_TRUE(state.upload_pending);
    EXPECT_FALSE(state.hold.active);

    // A cut starts a hold: the frame is uploaded, the hold's frame noted.
    state.upload_pending = false;
    // The jump from 0 to 100 quads between two frames is what the hold takes for a cut.
    rig.board.quads = 100;
    frame();
    EXPECT_TRUE(state.hold.active);
    EXPECT_TRUE(state.upload_pending);
    EXPECT_EQ(state.hold_frame, rig.board.newest);
}

// Only the board route falls back to the board's own drawing. On the drawn and composed routes the
// picture output has taken the held picture, so a board draw would be wasted work. All three
// routes end in an upload.
TEST_F(frame_step_test, a_held_picture_goes_to_the_picture_output_first)
{
    rig.board.smoothing = true;
    for (const loop::picture_route route :
         {loop::picture_route::board, loop::picture_route::drawn, loop::picture_route::composed}) {
        rig.picture.smoothed_route = route;
        rig.picture.held_pictures = rig.board.newest_draws = 0;
        // Each route needs a new hold, since the frame before may have ended the last one.
        state.hold.after_boot();
        frame();
        EXPECT_EQ(rig.picture.held_pictures, 1);
        EXPECT_EQ(rig.board.newest_draws, route == loop::picture_route::board ? 1 : 0) << int(route);
        EXPECT_TRUE(state.upload_pending) << "shown by the upload";
    }
    // Not held: nothing is offered.
    state.hold = {};
    frame();
    EXPECT_EQ(rig.picture.held_pictures, 1);
}

// The hold began at frame 10. Slots whose newest frame is -1 or 3 are too old to blend from and
// are cleared once; a newest frame of 9 reaches the hold's start and is kept.
TEST_F(frame_step_test, a_hold_that_ends_clears_the_logic_frames_unless_they_reach_back_to_its_start)
{
    struct ending {
        int64_t newest_slot;
        int clears;
    };
    for (const ending e : {ending{-1, 1}, ending{3, 1}, ending{9, 0}}) {
        // A fresh rig for each case, because the clears are counted over the rig's whole life.
        loop_rig r;
        r.board.smoothing = true;
        r.board.newest = 9;
        loop::loop_state& s = r.loop->state();
        s.hold.after_boot();
        s.hold_frame = 10;
        // No quads makes the hold end within the single frame run below.
        r.board.quads = 0;
        r.board.blend.newest = e.newest_slot;
        r.board.run_frame();
        r.loop->session().frame_step(false);
        EXPECT_EQ(r.board.logic_clears, e.clears) << "newest slot " << e.newest_slot;
    }
}

TEST_F(frame_step_test, without_smoothing_each_frame_marks_a_picture_due)
{
    frame();
    EXPECT_TRUE(state.frame_since_picture);
    EXPECT_FALSE(state.upload_pending);
}

TEST_F(frame_step_test, appends_each_frames_samples_to_the_wave_file)
{
    test_support::temp_dir dir;
    wav_recording rec;
    const std::string path = (dir / "sound.wav").string();
    rec.file.file = std::fopen(path.c_str(), "wb");
    rig.parts.recording = &rec;
    // Gives the frame two known samples. They are written low byte first: 0x1234 becomes 34 12,
    // and -2, which is 0xFFFE, becomes FE FF, four bytes in all.
    rig.board.frame_work = [&] { rig.board.audio = {0x1234, -2}; };
    frame();
    // Closing flushes the buffered bytes; reading the file before this could find it short.
    std::fclose(rec.file.file);
    EXPECT_EQ(rec.file.data_bytes, 4u);
    EXPECT_EQ(test_support::read_file(path), (std::vector<uint8_t>{0x34, 0x12, 0xFE, 0xFF}));
    EXPECT_TRUE(state.running);
}

// Both ways a write can fail must end alike: one error line, exit status 1, the loop stopped and
// the recording finished.
TEST_F(frame_step_test, a_wave_file_at_its_limit_ends_the_run_with_status_one)
{
    struct limit_case {
        const char* path;
        uint32_t data_bytes;
        const char* error;
    };
    // The first case starts 3334 bytes below the limit, so a frame with more bytes than that is
    // refused. /dev/null accepts any write, so the error can only come from the count. /dev/full
    // refuses every write, so there the error comes from the write itself.
    const limit_case cases[] = {
        {"/dev/null", uint32_t(loop::wav_data_limit - 3336 + 2), "WAV recording exceeds the 4 GiB RIFF limit"},
        {"/dev/full", 0, "couldn't write WAV audio"},
    };
    for (const limit_case& c : cases) {
        loop_rig r;
        wav_recording rec;
        rec.file.file = std::fopen(c.path, "wb");
        ASSERT_TRUE(rec.file.file) << c.path;
        // Without a buffer the write to /dev/full fails at once. With one, the bytes could sit in
        // memory and the failure show only at a later flush.
        std::setvbuf(rec.file.file, nullptr, _IONBF, 0);
        rec.file.data_bytes = c.data_bytes;
        r.parts.recording = &rec;
        testing::internal::CaptureStderr();
        r.board.run_frame();
        r.loop->session().frame_step(false);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("record: ") + c.error + "\n");
        EXPECT_EQ(r.loop->state().exit_status, 1);
        EXPECT_FALSE(r.loop->state().running);
        EXPECT_TRUE(rec.finished);
        std::fclose(rec.file.file);
    }
}

// Two samples are 4 bytes and land exactly on the limit, which is allowed. One more sample is 2
// bytes over: it is refused and the byte count stays as it was.
TEST(wav_output, the_limit_is_exact_and_checked_before_writing)
{
    loop::wav_output wav{std::fopen("/dev/null", "wb"), uint32_t(loop::wav_data_limit - 4)};
    const int16_t two[2] = {1, 2};
    EXPECT_EQ(loop::append_wav_samples(wav, two, 2), "");
    EXPECT_EQ(uint64_t(wav.data_bytes), loop::wav_data_limit);
    EXPECT_EQ(loop::append_wav_samples(wav, two, 1), "WAV recording exceeds the 4 GiB RIFF limit");
    EXPECT_EQ(uint64_t(wav.data_bytes), loop::wav_data_limit);
    std::fclose(wav.file);
}

// Adds the host context to the frame step fixture, for the tests that go through a reset or a
// boot.
struct reset_test : frame_step_test {
    reset_test() { rig.parts.context = &context; }
    game_host_context context;
};

TEST_F(reset_test, a_reset_ends_a_recording_unpauses_closes_the_menu_and_boots)
{
    loop_rig r({}, true);
    game_host_context ctx;
    ctx.input_replay = true;
    r.parts.context = &ctx;
    loop::loop_state& s = r.loop->state();
    s.paused = true;
    r.input.recording = true;
    r.menu->open(menu_page{"Paused", "", {}});
    // The two resets expected below are the first boot and the one repeat. Without that bound, a
    // host that keeps asking would hold the loop in booting.
    r.host.boots_again = 5;  // asks every time: only one more boot follows
    r.loop->session().reset_game(true, false);
    EXPECT_FALSE(s.paused);
    EXPECT_FALSE(r.menu->is_open());
    EXPECT_EQ(r.input.saved, std::vector<std::string>{"reset ends the recording"});
    EXPECT_FALSE(r.input.recording);
    EXPECT_FALSE(ctx.input_replay);
    EXPECT_EQ(r.host.machine_settings, 1);
    EXPECT_EQ(r.board.resets, 2);
    EXPECT_EQ(r.picture.clears, 1);  // a black frame
    EXPECT_EQ(r.picture.presents, 1);
    EXPECT_TRUE(s.hold.active);
}

// Native code that cannot be built again after the game's code patches:
// the run says so, lets go of the native code once and runs on the
// interpreter from then on: no boot binds the CPU to native code again and
// no later reset tries another build.
TEST_F(reset_test, a_failed_rebuild_after_code_patches_falls_back_to_the_interpreter)
{
    int builds = 0, binds = 0, unbinds = 0;
    rig.parts.recompile = [&builds] {
        ++builds;
        return false;
    };
    rig.parts.bind = [&binds] { ++binds; };
    rig.parts.unbind = [&unbinds] { ++unbinds; };
    // Starts out on native code; the fallback is the change to true checked below.
    state.interpreted = false;
    rig.host.patches_changed = true;

    testing::internal::CaptureStderr();
    session.reset_game(true, false);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Couldn't recompile the game after its code patches: running it on the slower interpreter "
                   "instead.\n");
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(unbinds, 1);
    EXPECT_EQ(binds, 0) << "the boot after the failed build bound the CPU to native code";
    EXPECT_TRUE(state.interpreted);
    EXPECT_EQ(rig.board.resets, 1);  // the game booted all the same

    // Asks for a rebuild a second time. The counts stay at one build, no bind and one unbind, so
    // the fallback outlasts the reset that caused it.
    rig.host.patches_changed = true;
    session.reset_game(true, true);
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(binds, 0);
    EXPECT_EQ(unbinds, 1);

    // A build that succeeds keeps native code: the boot binds it.
    loop_rig r({}, true);
    int good_binds = 0;
    r.parts.recompile = [] { return true; };
    r.parts.bind = [&good_binds] { ++good_binds; };
    r.loop->state().interpreted = false;
    r.host.patches_changed = true;
    r.loop->session().reset_game(true, false);
    EXPECT_FALSE(r.loop->state().interpreted);
    EXPECT_EQ(good_binds, 1);
}

// Shapes 2 and 3 give a fixed aspect whatever the window's size. Shape 0 follows the window within
// bounds: 500x1000 is 0.5 and is raised to 4:3, 4000x500 is 8 and is lowered to 32:9. A height of
// 0 gives 16:9 instead of a division by zero.
TEST_F(reset_test, the_picture_shape_sets_the_boards_aspect)
{
    struct shape_case {
        int shape;
        int width, height;
        float aspect;
    };
    const shape_case cases[] = {{2, 1280, 720, 1.6f},  {3, 640, 480, 16.0f / 9.0f}, {0, 1280, 720, 16.0f / 9.0f},
                                {0, 500, 1000, 4.0f / 3.0f}, {0, 4000, 500, 32.0f / 9.0f}, {0, 800, 0, 16.0f / 9.0f}};
    for (const shape_case& c : cases) {
        rig.settings.picture_shape = c.shape;
        rig.picture.facts.pixel_width = c.width;
        rig.picture.facts.pixel_height = c.height;
        session.reset_game(false, false);
        EXPECT_FLOAT_EQ(rig.board.board_aspect, c.aspect) << c.shape << " " << c.width << "x" << c.height;
    }
    // With the last argument true, shape 3 gives 4:3 instead of the 16:9 in the table.
    EXPECT_FLOAT_EQ(loop::picture_aspect(3, 1280, 720, true), 4.0f / 3.0f);
}

// A board that is not ready after 900 frames (-1 here) is let go on, so the boot cannot hang. One
// ready after 10 frames runs just those 10, and one ready at once runs none.
TEST_F(reset_test, the_fast_boot_waits_for_the_game_at_most_900_frames)
{
    uint8_t pc_style = 1;
    rig.parts.pc_play_style = &pc_style;
    struct boot_case {
        int ready_after;
        int frames;
    };
    for (const boot_case c : {boot_case{-1, 900}, boot_case{10, 10}, boot_case{0, 0}}) {
        rig.board.ready_after = c.ready_after;
        rig.board.boot_frames = 0;
        // Leftover samples, which the boot must drop so that they are not heard after it.
        rig.board.audio.assign(10, 1);
        session.boot_game();
        EXPECT_EQ(rig.board.boot_frames, c.frames) << "ready after " << c.ready_after;
        // Drawing has to be on again however the wait ended, at the limit as well.
        EXPECT_TRUE(rig.board.drawing);
        EXPECT_TRUE(rig.board.audio.empty());
    }
    EXPECT_EQ(rig.host.fast_boots, 3);

    // The setting is read through the pointer at each boot, so changing the variable is enough.
    pc_style = 0;  // Arcade: the boot screen is played, not skipped
    const int64_t before = rig.board.frames;
    session.boot_game();
    EXPECT_EQ(rig.board.frames, before);
    EXPECT_EQ(rig.host.fast_boots, 3);
}

TEST(quick_restart, restarts_through_the_host_or_says_when_it_can)
{
    for (const bool allowed : {false, true}) {
        loop_rig r({}, true);
        r.host.restart_allowed = allowed;
        loop::pacer& p = r.loop->pacing();
        // The pacer is 2.5 frames ahead of the frames run. A restart pulls the due time back to
        // 50, so the loop does not rush to catch up; a refused restart leaves it at 52.5.
        p.frames_run = 50;
        p.frame_due = 52.5;
        r.loop->state().hold.after_boot();
        r.board.audio.assign(8, 3);
        r.loop->session().quick_restart_race(true);
        if (!allowed) {
            EXPECT_EQ(r.menu->toast_text(), "Quick restart is available during the solo race countdown or race.");
            EXPECT_EQ(p.frame_due, 52.5);
            continue;
        }
        EXPECT_EQ(r.menu->toast_text(), "Race restarted");
        EXPECT_EQ(r.menu->toast_pending_s(), 4.0);
        EXPECT_EQ(p.frame_due, 50.0);
        EXPECT_TRUE(r.board.audio.empty());
        EXPECT_EQ(r.stream->clears, 1);
        EXPECT_EQ(r.input.live_resets, std::vector<bool>{true});
        // Unlike a full reset, which leaves a hold active, a quick restart ends the one set above.
        EXPECT_FALSE(r.loop->state().hold.active);
    }
}

}  // namespace
