// The automatic players' runner: the request's text, the input it puts into
// the board, the stop at a failed check or at the budget, the verdict and
// the exit status, and whole runs without a window on the synthetic board
// program, steered through its cabinet inputs.

#include "game/framework/auto_play_run.h"

#include "board_fixture.h"
#include "core/game_api/registry.h"
#include "game/framework/recorded_players.h"
#include "synthetic_board.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

TEST(auto_play_request, is_scenario_seed_and_frames)
{
    const struct {
        const char* text;
        bool ok;
        std::string scenario;
        unsigned seed;
        int32_t frames;
    } cases[] = {
        {"service", true, "service", 0, 0},
        {"", true, "", 0, 0},  // the game's plain scenario
        {"views:7", true, "views", 7, 0},
        {"views:7:1200", true, "views", 7, 1200},
        {":3:90", true, "", 3, 90},
        {"alternate::500", true, "alternate", 0, 500},  // no seed: 0
        {"qualifying:x", false, "", 0, 0},
        {"qualifying:1:-5", false, "", 0, 0},
        {"qualifying:1:12z", false, "", 0, 0},
        {"qualifying:1:2:3", false, "", 0, 0},  // a third colon is no frame count
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        const std::optional<game::auto_play_request> r = game::parse_auto_play_request(c.text, error);
        ASSERT_EQ(r.has_value(), c.ok);
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(r->scenario, c.scenario);
        EXPECT_EQ(r->seed, c.seed);
        EXPECT_EQ(r->frames, c.frames);
    }
}

// Steers the synthetic program's camera with its left button on frames
// 20-49 and checks after each frame that the camera turns the way it
// expects: left (the truth) or right (a player that is wrong about the
// game). Its verdict wants the whole turn of the 30 pressed frames.
class steering_player final : public game::auto_play {
public:
    explicit steering_player(bool expect_left) : m_expect_left(expect_left) {}

    void begin(corvin&) override { ++begun; }
    game::input_frame scripted_input(int32_t frame) override
    {
        game::input_frame f;
        if (frame >= 20 && frame < 50)
            f.buttons[0] = synth::input_left;
        f.analog[synth::wheel_channel] = synth::wheel_rest;
        return f;
    }
    std::string check(int32_t frame, corvin& board) override
    {
        ++checks;
        const uint32_t yaw = board.read32(synth::var_yaw);
        const auto turn = int16_t(uint16_t(yaw - m_last));
        m_last = yaw;
        if (turn != 0 && (turn < 0) != m_expect_left)
            return "the camera turned the wrong way at frame " + std::to_string(frame);
        return {};
    }
    std::string verdict() override
    {
        const uint32_t whole_turn = uint32_t(-30 * int32_t(synth::yaw_per_frame)) & 0xFFFF;
        return m_last == whole_turn ? std::string() : "the camera did not make the whole turn";
    }
    int32_t frame_budget() const override { return 90; }

    int begun = 0;
    int checks = 0;

private:
    bool m_expect_left;
    uint32_t m_last = 0;
};

struct steering_run {
    std::unique_ptr<corvin> board = synth::make_board();
    steering_player* player = nullptr;
    std::unique_ptr<game::auto_play_runner> runner;

    steering_run(bool expect_left, int32_t frames)
    {
        auto p = std::make_unique<steering_player>(expect_left);
        player = p.get();
        runner = std::make_unique<game::auto_play_runner>(std::move(p), "cvsynth steering", frames);
    }
    int run()
    {
        return game::run_auto_play(*board, *runner, [](corvin& b) { b.run_frame(); });
    }
};

TEST(auto_play_runner, a_player_that_steers_the_program_passes)
{
    steering_run r(true, 0);
    EXPECT_EQ(r.runner->budget(), 90);  // the player's own
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(r.run(), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "auto play cvsynth steering: passed after 90 frames\n");
    EXPECT_EQ(r.runner->frames_run(), 90);
    EXPECT_EQ(r.player->begun, 1);
    EXPECT_EQ(r.player->checks, 90);
    EXPECT_TRUE(r.runner->failure().empty());
}

TEST(auto_play_runner, a_failed_check_ends_the_run_at_its_frame)
{
    steering_run r(false, 0);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(r.run(), game::auto_play_failed_status);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The program sees the first pressed frame's input at once; boot takes
    // a few frames, long done by frame 20.
    EXPECT_EQ(r.runner->frames_run(), 20);
    EXPECT_EQ(r.player->checks, 20);
    EXPECT_EQ(out, "auto play cvsynth steering: failed after 20 frames: the camera turned the wrong way at frame 20\n");
    // The verdict is given once; asking again gives the same status.
    EXPECT_EQ(r.runner->finish(), game::auto_play_failed_status);
}

TEST(auto_play_runner, the_run_budget_replaces_the_players_and_the_verdict_decides)
{
    // Stopped after frame 35: only frames 20 to 35, 16 of the 30 pressed, have turned.
    steering_run r(true, 35);
    EXPECT_EQ(r.runner->budget(), 35);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(r.run(), game::auto_play_failed_status);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "auto play cvsynth steering: failed after 35 frames: the camera did not make the whole turn\n");
    EXPECT_EQ(r.board->read32(synth::var_yaw), uint32_t(-16 * int32_t(synth::yaw_per_frame)) & 0xFFFF);
}

class unlimited_player final : public game::auto_play {
public:
    game::input_frame scripted_input(int32_t) override { return {}; }
};

TEST(auto_play_runner, a_run_without_a_window_needs_a_budget)
{
    auto board = synth::make_board();
    game::auto_play_runner runner(std::make_unique<unlimited_player>(), "unlimited", 0);
    int frames = 0;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(game::run_auto_play(*board, runner, [&frames](corvin&) { ++frames; }), game::auto_play_failed_status);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "auto play: a run without a window needs a frame budget\n");
    EXPECT_EQ(frames, 0);
}

TEST(auto_play_runner, the_input_frame_reaches_ports_and_set_channels_only)
{
    auto board = synth::make_board();
    game::input_frame f;
    f.buttons = {0x05, 0x80, 0x00, 0x00};
    f.analog[0] = 200;
    EXPECT_EQ(game::apply_input_frame(*board, f), "");
    EXPECT_EQ(board->inputs, (std::array<uint8_t, 3>{0xFA, 0x7F, 0xFF}));  // active low
    EXPECT_EQ(board->analog[0], 200);
    f.analog[0] = -1;  // leaves the channel as it was
    f.buttons = {};
    EXPECT_EQ(game::apply_input_frame(*board, f), "");
    EXPECT_EQ(board->analog[0], 200);
    EXPECT_EQ(board->inputs, (std::array<uint8_t, 3>{0xFF, 0xFF, 0xFF}));
    f.cheats = 1;  // the synthetic game keeps no state for cheats
    EXPECT_EQ(game::apply_input_frame(*board, f), "replay uses unsupported cheats");
}

TEST(auto_play_runner, a_game_without_the_scenario_gives_no_runner)
{
    std::string error;
    EXPECT_FALSE(game::make_auto_play_runner(synth::game_key, {"service", 0, 10}, error));
    EXPECT_EQ(error, "game \"cvsynth\" has no automatic player for the scenario \"service\"");
}

// Frames 3 to 9 carry a cheat bit that the synthetic game, keeping no
// state for cheats, cannot apply.
class cheating_player final : public game::auto_play {
public:
    game::input_frame scripted_input(int32_t frame) override
    {
        game::input_frame f;
        if (frame >= 3 && frame < 10)
            f.cheats = 1;
        return f;
    }
    int32_t frame_budget() const override { return 20; }
};

TEST(auto_play_runner, a_frame_whose_cheats_the_game_refuses_ends_the_run_there)
{
    auto board = synth::make_board();
    game::auto_play_runner runner(std::make_unique<cheating_player>(), "cvsynth cheats", 0);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(game::run_auto_play(*board, runner, [](corvin& b) { b.run_frame(); }), game::auto_play_failed_status);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "auto play frame 3: replay uses unsupported cheats\n");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "auto play cvsynth cheats: failed after 3 frames: replay uses unsupported cheats\n");
    EXPECT_EQ(runner.frames_run(), 3);
}

// A game whose "complete" scenario replays a recording that is not there.
const game::profile recorded_profile{"cvrecorded", "Recorded", "cvrec", "", board_test::hint,
                                     std::nullopt, std::nullopt, 0, 8.0};
const game::cabinet_inputs recorded_inputs{};
game::video_profile recorded_video{};

std::unique_ptr<game::auto_play> recorded_scenarios(std::string_view scenario, unsigned, bool)
{
    if (scenario == "complete")
        return game::load_recorded_player("no/such/recording.inputs", "cvrecorded", "REC");
    return nullptr;
}

const bool recorded_registered = [] {
    game::register_game(
        {&recorded_profile, &recorded_inputs, &recorded_video, nullptr, nullptr, &recorded_scenarios, nullptr});
    return true;
}();

std::unique_ptr<game::auto_play> missing_recording(const char* path, std::string_view, const std::string& label)
{
    std::fprintf(stderr, "%s recording scenario: cannot open input replay: %s\n", label.c_str(), path);
    return nullptr;
}

TEST(auto_play_runner, a_scenario_whose_recording_is_missing_is_told_once)
{
    game::set_recorded_player_loader(&missing_recording);
    const std::size_t failed_before = game::recorded_player_failures();
    std::string error = "stale";
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(game::make_auto_play_runner("cvrecorded", {"complete", 0, 0}, error));
    // The loader's line is the only one: the scenario is known.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "REC recording scenario: cannot open input replay: no/such/recording.inputs\n");
    EXPECT_EQ(error, "");
    EXPECT_EQ(game::recorded_player_failures(), failed_before + 1);
    // A scenario the game does not know still says so.
    EXPECT_FALSE(game::make_auto_play_runner("cvrecorded", {"bogus", 0, 0}, error));
    EXPECT_EQ(error, "game \"cvrecorded\" has no automatic player for the scenario \"bogus\"");
    game::set_recorded_player_loader(nullptr);
}

}  // namespace
