// The replay up to the manual handoff: a verified replay and what the
// handoff sets, divergence, a cut replay, cancelling, frames the game
// cannot take, the credits preview and recording on after the handoff.

#include "host/input/input_replay/replay_driver.h"
#include "live_fixture.h"
#include "replay_fixture.h"

#include "core/game_api/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace {

using namespace input_replay;

// Runs whole replays against a shell that shows nothing and writes down what it was asked to do. A
// test builds a recording, usually gives it the hash that hash_after reaches on a second board,
// and hands it to a replay_rig, whose run calls run_input_replay and keeps the log. The shell's
// frame is the same fold_frame that hash_after uses, so the hashes agree only if the driver
// applies each frame's inputs, in order, before running it. The checks then read the shell's
// notes, the board and the recorder.
class fake_replay_shell final : public replay_shell {
public:
    void set_title(const std::string& title) override { titles.push_back(title); }
    // Checks count from 1, so the default of -1 never matches and the replay is not cancelled.
    bool cancel_requested() override { return ++checks == cancel_at_check; }
    void show_error(const std::string& title, const std::string& text) override
    {
        errors.push_back(title + ": " + text);
    }
    // Time stands still, which fixes the duration in the log at 0.0 s.
    uint64_t now_ns() const override { return 0; }
    void run_frame(corvin& board) override
    {
        replay_test::fold_frame(board);
        ++frames;
    }
    void start_credits_preview() override { credits = true; }
    void hand_over(bool paused) override { handed_over = paused; }

    int cancel_at_check = -1;
    int checks = 0;
    int frames = 0;
    bool credits = false;
    // Empty until the handoff, then true for paused and false for playing. A test for no handoff
    // has to ask whether it is empty, since comparing with false asks for a handoff that plays.
    std::optional<bool> handed_over;
    std::vector<std::string> titles;
    std::vector<std::string> errors;
};

// Owns everything one replay needs, so the board, shell and log can be examined after the run. A
// test may change the board or the shell between building the rig and calling run.
struct replay_rig {
    explicit replay_rig(recording r, std::unique_ptr<corvin> b = board_test::make_board(board_test::game8))
        : board(std::move(b)), rec(std::move(r))
    {
    }

    // A limited run is a cut replay, which skips the hash check. Standard error is captured around
    // the driver call alone, so the log holds nothing from the test's own setup.
    bool run(bool limited = false, bool credits = false, input_recorder* recorder = nullptr)
    {
        replay_run r{*board, shell, rec, limited, credits, "Test Eight", recorder};
        ::testing::internal::CaptureStderr();
        const bool ok = run_input_replay(r);
        log = ::testing::internal::GetCapturedStderr();
        return ok;
    }

    std::unique_ptr<corvin> board;
    recording rec;
    fake_replay_shell shell;
    std::string log;
};

std::string hex16(uint64_t v)
{
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

TEST(run_input_replay, a_verified_replay_hands_over_paused_and_records_on)
{
    // The driver looks at events and updates the title before frames 0 and 120, so 121 is the
    // smallest count that shows the second check.
    recording rec = replay_test::make_recording(121);
    rec.ram_hash = replay_test::hash_after(rec);
    rec.eeprom.assign(128, 0x5A);
    replay_rig rig(rec);
    rig.board->inputs = {0, 0, 0};
    input_recorder recorder;
    recorder.path = "next.cvinput";
    ASSERT_TRUE(rig.run(false, false, &recorder)) << rig.log;
    EXPECT_EQ(rig.shell.frames, 121);
    EXPECT_EQ(rig.shell.titles,
              (std::vector<std::string>{"NBX: replaying inputs to manual handoff...",
                                        "NBX: replaying inputs 0/121 (Esc cancels)",
                                        "NBX: replaying inputs 120/121 (Esc cancels)",
                                        "Test Eight: manual handoff paused - P to play"}));
    EXPECT_EQ(rig.shell.checks, 2);
    EXPECT_EQ(rig.shell.handed_over, true);
    // Frame 120 presses buttons 120, 104 and 30, which leaves 0x87, 0x97 and 0xE1 on the
    // active-low ports. All bits set therefore proves a release after the last frame.
    EXPECT_EQ(rig.board->inputs, (std::array<uint8_t, 3>{0xFF, 0xFF, 0xFF})) << "every input released";
    EXPECT_TRUE(rig.board->draw_frames);
    EXPECT_EQ(rig.log, "input replay: verified 121 frames, RAM hash " + hex16(rec.ram_hash) +
                           " in 0.0 s; paused for manual control (P to play)\n"
                           "input recording: on; saved to next.cvinput when you pause (P), reset or quit\n");
    EXPECT_TRUE(recorder.recording);
    // The recorder takes over the whole replay, image included, and counts its frames as replayed.
    // A later save then writes one recording from the start and reports only the frames played by
    // hand as live.
    EXPECT_EQ(recorder.built.frames.size(), 121u);
    EXPECT_EQ(recorder.built.eeprom, rec.eeprom);
    EXPECT_EQ(recorder.replayed_frames, 121u);
}

TEST(run_input_replay, plays_at_once_when_asked)
{
    recording rec = replay_test::make_recording(2);
    rec.ram_hash = replay_test::hash_after(rec);
    replay_rig rig(rec);
    setenv("CV_REPLAY_PLAY", "", 1);
    EXPECT_TRUE(rig.run());
    // The environment belongs to the whole process, so the variable must go before another test
    // expects a paused handoff.
    unsetenv("CV_REPLAY_PLAY");
    EXPECT_EQ(rig.shell.handed_over, false);
}

TEST(run_input_replay, refuses_a_replay_that_diverged)
{
    recording rec = replay_test::make_recording(5);
    // What the board really reaches. It goes into the expected message, which prints both hashes
    // without leading zeros, unlike the success log.
    const uint64_t reached = replay_test::hash_after(rec);
    rec.ram_hash = 0x1F;
    replay_rig rig(rec);
    EXPECT_FALSE(rig.run());
    char text[160];
    std::snprintf(text, sizeof text,
                  "Input replay diverged before handoff; refusing manual play. Expected RAM hash 1f, got %llx",
                  static_cast<unsigned long long>(reached));
    EXPECT_EQ(rig.log, std::string(text) + "\n");
    EXPECT_EQ(rig.shell.errors, (std::vector<std::string>{std::string("Test Eight: ") + text}));
    EXPECT_FALSE(rig.shell.handed_over);
}

TEST(run_input_replay, a_cut_replay_hands_over_without_the_hash)
{
    recording rec = replay_test::make_recording(5);
    // Surely not the hash these frames reach, so success shows that a cut replay does not compare
    // it.
    rec.ram_hash = 0x1F;
    replay_rig rig(rec);
    EXPECT_TRUE(rig.run(true));
    EXPECT_EQ(rig.log.substr(0, 42), "input replay: replayed the first 5 frames,");
}

TEST(run_input_replay, escape_cancels_at_the_next_check)
{
    replay_rig rig(replay_test::make_recording(300));
    // The first check comes before frame 0 and the second before frame 120, so frames 0 to 119
    // have run when the replay stops.
    rig.shell.cancel_at_check = 2;
    EXPECT_FALSE(rig.run());
    EXPECT_EQ(rig.shell.frames, 120) << "events are looked at every 120 frames";
    EXPECT_EQ(rig.log, "input replay: cancelled\n");
}

// One way to spoil a frame: a cheats word of 0 or a channel of -1 leaves that part as it was. The
// index counts from 0 and the log from 1, so index 1 is reported as frame 2.
struct bad_frame {
    const char* name;
    std::size_t frame;  // 0-based index of the bad frame
    uint32_t cheats;
    int channel;
    const char* log;
};

TEST(run_input_replay, stops_at_a_frame_the_game_cannot_take)
{
    const bad_frame cases[] = {
        {"cheats in a game without cheats", 1, 2, -1, "input replay frame 2: replay uses unsupported cheats\n"},
        {"a channel the game lacks", 0, 0, 1, "input replay frame 1: replay uses unavailable analog channel 1\n"},
    };
    for (const bad_frame& c : cases) {
        recording rec = replay_test::make_recording(4);
        rec.frames[c.frame].cheats = c.cheats;
        if (c.channel >= 0)
            rec.frames[c.frame].analog[std::size_t(c.channel)] = 9;
        replay_rig rig(rec);
        EXPECT_FALSE(rig.run()) << c.name;
        EXPECT_EQ(rig.log, c.log) << c.name;
        // The frames before the bad one run and the bad one does not, so the number run equals its
        // index.
        EXPECT_EQ(rig.shell.frames, int(c.frame)) << c.name;
    }
}

TEST(run_input_replay, a_game_that_takes_cheats_gets_each_frame_s)
{
    recording rec = replay_test::make_recording(3);
    rec.frames[1].cheats = 3;
    replay_rig rig(rec, live_test::board_with_cheats(3));
    // Run as a cut replay because the recording was given no hash to verify.
    EXPECT_TRUE(rig.run(true)) << rig.log;
    EXPECT_EQ(rig.board->gameplay.state->cheats, 0u) << "the last frame had none";
}

// The ending is both bytes: scene 0x0D at 0x40F008 and its step 0x09 after it.
TEST(run_input_replay, the_credits_preview_needs_both_bytes_of_the_ending)
{
    const struct {
        const char* name;
        uint8_t scene, step;
        bool reached;
    } cases[] = {
        {"neither", 0x00, 0x00, false},
        {"the scene alone", ending_scene[0], 0x00, false},
        {"the step alone", 0x00, ending_scene[1], false},
        {"the ending", ending_scene[0], ending_scene[1], true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // ram_a begins at address 0x400000, so the scene byte is at index 0xF008. Three folded
        // frames change only bytes 0 to 2, so both bytes are still there when the replay ends.
        const auto put_scene = [&c](corvin& board) {
            board.ram_a[ending_scene_address - 0x400000] = c.scene;
            board.ram_a[ending_scene_address - 0x400000 + 1] = c.step;
        };
        recording rec = replay_test::make_recording(3);
        // The expected hash includes the same two bytes, so each case passes verification and only
        // the ending check can refuse it.
        rec.ram_hash = replay_test::hash_after(rec, put_scene);
        replay_rig rig(rec);
        put_scene(*rig.board);
        EXPECT_EQ(rig.run(false, true), c.reached) << rig.log;
        EXPECT_EQ(rig.shell.credits, c.reached);
        if (c.reached) {
            EXPECT_EQ(rig.shell.titles.back(), "NBX: credits preview - P to play, Esc for display settings");
        } else {
            EXPECT_EQ(rig.log, "credits preview: ending sequence missing\n");
            EXPECT_EQ(rig.shell.errors, (std::vector<std::string>{
                                            "Test Eight: Credits preview: the verified recording did not reach the ending."}));
        }
    }
}

}  // namespace
