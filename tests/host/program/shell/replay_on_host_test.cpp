// The replay's hand-off on the program's own parts: what cancels it, the
// credits preview's fresh start of the game host and the player's picture,
// the loop's start at the hand-off, and the command line's replay options
// reaching the replay driver.

#include "host/program/shell/replay_on_host.h"

#include "board_fixture.h"
#include "core/game_api/registry.h"
#include "host/single_cabinet/loop/loop_ports.h"
#include "host/system/platform/audio_output.h"
#include "host/system/platform/clock.h"
#include "host/program/startup/startup.h"
#include "loop_fakes.h"
#include "test_host.h"

#include <gtest/gtest.h>

namespace {


// Only the type and the scancode are set; the key symbol stays 0, so whatever reads these events
// has to go by scancode.
SDL_Event key_down(SDL_Scancode code)
{
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = code;
    return e;
}

// Accepts all sound and keeps none of it; the count of clears is the one thing a test reads back.
struct counting_stream final : platform::audio_output {
    bool queue(const int16_t*, std::size_t) override { return true; }
    std::size_t queued_bytes() const override { return 0; }
    void clear() override { ++clears; }
    void set_gain(float) override {}
    float gain() const override { return 1; }
    void set_paused(bool) override {}
    bool paused() const override { return false; }
    const std::string& error() const override { return none; }
    int clears = 0;
    std::string none;
};

// The test board's game; notes whether it was started for a replay.
struct starting_host final : host_test::minimal_host {
    // The same game the rig's board is made for, so host and board agree.
    const game::profile* profile() const override { return game::profile_of(board_test::game8); }
    void start(game_host_context* context) override { starts.push_back(context->input_replay); }
    std::vector<bool> starts;
};

// Always 7, so a test can tell that a port's time comes from this clock; sleeping returns at once.
struct stopped_clock final : platform::clock {
    uint64_t now_ns() const override { return 7; }
    void sleep_ns(uint64_t) override {}
};

// What a replay port works on. Its effects are read back from `loop`, `events` and `host`, so the
// rig has to outlive the port made from it. The context starts out marked as a replay, which lets
// a test see the mark being taken away.
struct handover_rig {
    handover_rig()
    {
        loop.host = &host;
        loop.board = board_test::make_board(board_test::game8);
        loop.context.input_replay = true;
    }
    // Without an argument the port has no sound stream. The player's aspect is 16:9, unlike the
    // 4:3 the preview test gives the board first.
    replay_port port(counting_stream* audio = nullptr)
    {
        replay_port::joins j;
        j.audio = audio;
        j.user_aspect = 16.0f / 9.0f;
        return replay_port(loop, events, clock, std::move(j));
    }
    starting_host host;
    loop_handover loop;
    loop_test::fake_events events;
    stopped_clock clock;
};

TEST(replay_port, a_quit_or_escape_cancels_and_the_queue_is_emptied)
{
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    // In the third case a key press still follows the Escape, so stopping at the cancelling event
    // would leave the queue filled.
    const struct {
        std::vector<SDL_Event> events;
        bool cancels;
    } cases[] = {
        {{}, false},
        {{key_down(SDL_SCANCODE_P), key_down(SDL_SCANCODE_RETURN)}, false},
        {{key_down(SDL_SCANCODE_P), key_down(SDL_SCANCODE_ESCAPE), key_down(SDL_SCANCODE_P)}, true},
        {{quit}, true},
    };
    for (const auto& c : cases) {
        handover_rig rig;
        rig.events.queue.assign(c.events.begin(), c.events.end());
        replay_port port = rig.port();
        EXPECT_EQ(port.cancel_requested(), c.cancels) << c.events.size() << " events";
        EXPECT_TRUE(rig.events.queue.empty());
    }
}

// The board first gets an aspect and a smoothing that differ from the expected ones, so a preview
// that left the picture alone would fail. The single `false` in `starts` shows that the host was
// started once, and that the replay mark was already cleared when it was.
TEST(replay_port, the_credits_preview_starts_the_host_afresh_in_the_players_picture)
{
    handover_rig rig;
    rig.loop.settings.fps = 60;
    rig.loop.board->set_aspect(4.0f / 3.0f);
    rig.loop.board->set_smoothing(false);
    replay_port port = rig.port();
    port.start_credits_preview();
    EXPECT_EQ(rig.host.starts, std::vector<bool>{false});
    EXPECT_FALSE(rig.loop.context.input_replay);
    EXPECT_FLOAT_EQ(rig.loop.board->aspect, 16.0f / 9.0f);
    EXPECT_TRUE(rig.loop.board->smooth_state.on);
}

TEST(replay_port, the_hand_over_sets_the_loops_start_and_drops_queued_sound)
{
    // Both values are tried, so a hand-over that ignored its argument would fail one of the
    // rounds.
    for (const bool paused : {true, false}) {
        handover_rig rig;
        counting_stream stream;
        replay_port port = rig.port(&stream);
        port.hand_over(paused);
        EXPECT_EQ(rig.loop.paused, paused);
        EXPECT_EQ(stream.clears, 1);
        EXPECT_EQ(port.now_ns(), 7u);
    }
    handover_rig silent;
    silent.port().hand_over(true);  // no sound stream: nothing to drop
    EXPECT_TRUE(silent.loop.paused);
}

// Replays on the stand-in frame of the replay tests: the inputs folded into RAM.
struct folding_shell final : input_replay::replay_shell {
    void set_title(const std::string&) override {}
    bool cancel_requested() override { return false; }
    void show_error(const std::string&, const std::string& text) override { errors.push_back(text); }
    uint64_t now_ns() const override { return 0; }
    void run_frame(corvin& board) override
    {
        // Each frame flips bits in the next byte of RAM, starting over after 4096 frames. The
        // input is inverted first: 0xFF leaves the byte as it is, 0xEF flips bit 0x10. The end
        // state thus depends on the inputs replayed.
        board.work_ram[board.frame_count++ % 4096] ^= uint8_t(~board.inputs[0]);
    }
    void start_credits_preview() override {}
    void hand_over(bool) override { handed_over = true; }
    std::vector<std::string> errors;
    bool handed_over = false;
};

// A replay of the whole recording checks the RAM hash at its end and stops with an error when it
// differs; one cut short by `replay_until` has no hash to compare and goes on to the hand-over.
TEST(replay_to_handoff, the_options_choose_the_hash_check_and_the_recording)
{
    const struct {
        long replay_until;
        std::size_t frames;  // as the command line kept them
        const char* record;
        bool handed_over;
    } cases[] = {
        {-1, 3, "", false},          // the whole recording: its hash does not match
        {3, 3, "", true},            // cut: no hash to check
        {1, 1, "", true},            // cut to its first frame
        {3, 3, "next.inputs", true},  // and recorded on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.replay_until);
        handover_rig rig;
        rig.loop.recording.frames.resize(c.frames);
        // The press sits in the last frame kept, which is also the first one when the recording is
        // cut to a single frame.
        rig.loop.recording.frames.back().buttons[0] = 0x10;
        // Deliberately not the hash this replay ends with: the uncut case must fail on it, and the
        // cut ones succeed only because it goes unchecked. The log prints it in hexadecimal, as
        // 1f.
        rig.loop.recording.ram_hash = 0x1F;
        rig.loop.options.replay_until = c.replay_until;
        rig.loop.options.record_inputs = c.record;
        folding_shell shell;
        input_replay::input_recorder recorder;
        testing::internal::CaptureStderr();
        EXPECT_EQ(replay_to_handoff(rig.loop, shell, recorder), c.handed_over);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(shell.handed_over, c.handed_over) << log;
        // A refused replay reports exactly one error through the shell, a successful one none.
        EXPECT_EQ(shell.errors.size(), c.handed_over ? 0u : 1u);
        const std::string summary = "replayed the first " + std::to_string(c.frames) + " frames";
        EXPECT_NE(log.find(c.handed_over ? summary : "Expected RAM hash 1f"), std::string::npos) << log;
        EXPECT_EQ(recorder.path, c.record);
        EXPECT_EQ(recorder.recording, *c.record != 0);
        // A recording that goes on after the hand-over already holds the replayed frames, 3 in the
        // last case, so it can be replayed from the start itself.
        EXPECT_EQ(recorder.built.frames.size(), *c.record ? c.frames : 0u);
    }
}

}  // namespace
