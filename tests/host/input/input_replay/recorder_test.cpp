// The recorder: what one frame captures and when it captures nothing, the
// save with its report, the frame limit, the game thread's frame job and
// the inline feed-and-record.

#include "host/input/input_replay/recorder.h"
#include "live_fixture.h"
#include "replay_fixture.h"

#include "host/system/platform/clock.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using input_replay::input_recorder;

class counting_host final : public game_host {
public:
    const game::profile* profile() const override { return game::profile_of(board_test::game8); }
    const control_layout& controls() const override { return live_test::layout(); }
    void before_machine_frame() override { ++frames; }
    int frames = 0;
};

TEST(record_input_frame, captures_what_the_board_holds_while_recording)
{
    auto board = live_test::board_with_cheats(0, 5);
    // Ports are active low and a frame stores them inverted: 0xFE becomes 0x01, 0xFF becomes 0x00
    // and 0x7F becomes 0x80.
    board->inputs = {0xFE, 0xFF, 0x7F};
    board->set_analog_input(0, 33);
    counting_host host;
    input_recorder rec;
    // Recording is still off here, so this call only runs the host's hook; of the three calls just
    // the last may add a frame.
    input_replay::record_input_frame(rec, *board, host, false);
    rec.recording = true;
    input_replay::record_input_frame(rec, *board, host, true);  // an automatic player drives
    EXPECT_TRUE(rec.built.frames.empty());
    input_replay::record_input_frame(rec, *board, host, false);
    EXPECT_EQ(host.frames, 3) << "the host's per-frame hook runs every frame";
    ASSERT_EQ(rec.built.frames.size(), 1u);
    const game::input_frame& f = rec.built.frames[0];
    EXPECT_EQ(f.buttons, (std::array<uint8_t, 4>{0x01, 0x00, 0x80, 0x00})) << "the fourth byte is no port";
    EXPECT_EQ(f.analog, (std::array<int32_t, 8>{33, -1, 0x30, -1, -1, -1, -1, -1}))
        << "channels the game lacks are not driven";
    EXPECT_EQ(f.cheats, 5u);
}

TEST(save_input_recording, writes_the_file_and_reports_the_live_frames)
{
    test_support::temp_dir dir;
    auto board = board_test::make_board(board_test::game8);
    board->work_ram[7] = 7;
    input_recorder rec;
    rec.path = (dir / "run.cvinput").string();
    rec.built = replay_test::make_recording(3);
    // One of the three frames counts as replayed, so the report must say 3 - 1 = 2 live frames.
    rec.replayed_frames = 1;
    ::testing::internal::CaptureStderr();
    input_replay::save_input_recording(rec, *board, "paused");  // not recording: nothing
    rec.recording = true;
    input_replay::save_input_recording(rec, *board, "paused");
    char hash[20];
    std::snprintf(hash, sizeof hash, "%016llx",
                  static_cast<unsigned long long>(input_replay::ram_hash(*board)));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "input recording: paused: saved 3 frames (2 live) to " + rec.path + ", RAM hash " + hash + "\n");
    // A save does not end the recording: the flag stays set, so frames after a pause are still
    // added.
    EXPECT_TRUE(rec.recording);
    std::ifstream in(rec.path);
    input_replay::recording back;
    ASSERT_EQ(input_replay::read(in, board_test::game8, back), "");
    EXPECT_EQ(back.ram_hash, input_replay::ram_hash(*board));
    EXPECT_EQ(back.frames.size(), 3u);
}

TEST(record_input_frame, a_full_recording_is_saved_and_ends)
{
    auto board = board_test::make_board(board_test::game8);
    counting_host host;
    input_recorder rec;
    rec.recording = true;
    // The folder does not exist, so the save fails, and the test shows that recording stops even
    // then.
    rec.path = "/nonexistent/run.cvinput";
    rec.built.frames.resize(input_replay::max_frames);
    ::testing::internal::CaptureStderr();
    input_replay::record_input_frame(rec, *board, host, false);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "input recording: cannot create input replay: /nonexistent/run.cvinput\n");
    EXPECT_FALSE(rec.recording);
    EXPECT_EQ(rec.built.frames.size(), input_replay::max_frames) << "the frame past the limit is not kept";
}

class stepping_clock final : public platform::clock {
public:
    // Each reading moves the time on by 250 ns, so the 250 that run_frame_job returns is one step
    // between two readings. The counter is mutable because this method is const.
    uint64_t now_ns() const override { return now += 250; }
    void sleep_ns(uint64_t) override {}
    mutable uint64_t now = 0;
};

TEST(run_frame_job, captures_then_runs_the_frame)
{
    auto board = board_test::make_board(board_test::game8);
    board->run_hook = [](int) {};  // the test program is no code: the CPU's slices go nowhere
    counting_host host;
    input_recorder rec;
    rec.recording = true;
    stepping_clock clock;
    EXPECT_EQ(input_replay::run_frame_job(true, *board, rec, host, false, clock), 250u);
    EXPECT_EQ(board->frame_count, 1u);
    EXPECT_EQ(rec.built.frames.size(), 1u);
    input_replay::run_frame_job(false, *board, rec, host, false, clock);
    EXPECT_EQ(rec.built.frames.size(), 1u) << "a frame posted without capture records nothing";
    // Still 1 after two jobs: without capture the job leaves out the host's hook as well as the
    // frame.
    EXPECT_EQ(host.frames, 1);
}

TEST(feed_input_and_record, records_only_frames_that_run)
{
    auto board = board_test::make_board(board_test::game8);
    counting_host host;
    live_test::fake_shell shell;
    live_test::fake_keyboard keys;
    keys.down = {SDL_SCANCODE_UP};
    app_settings settings;
    default_player_bindings(settings.players[0], 0, live_test::layout());
    player_pads pads;
    std::array<player_input_state, 2> states{};
    test_menu_assist assist;
    uint64_t machine_frames = 0;
    uint8_t play_style = 0;
    bool restart = false, handoff = false;
    frame_feed feed{*board, host, shell, keys, settings, pads, states, assist, machine_frames, play_style, restart,
                    handoff};
    input_recorder rec;
    rec.recording = true;
    EXPECT_TRUE(input_replay::feed_input_and_record(feed, rec));
    ASSERT_EQ(rec.built.frames.size(), 1u);
    EXPECT_EQ(rec.built.frames[0].buttons[1], 0x01) << "the frame holds the input the feed just applied";
    // The feed was built before this change and still sees it, so it refers to the shell and holds
    // no copy. With the shell open the feed returns false, and nothing may be recorded for that
    // call.
    shell.open = true;
    EXPECT_FALSE(input_replay::feed_input_and_record(feed, rec));
    EXPECT_EQ(rec.built.frames.size(), 1u);
}

}  // namespace
