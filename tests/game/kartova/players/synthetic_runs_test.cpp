// Kartova's scenarios run whole through the automatic players' runner,
// headless, on the synthetic board program. That program has none of the
// game's scenes (no attract, test menu or race): every scenario runs its
// schedule and checks, reaches none of its checkpoints, and ends with its
// own verdict as a failed run.

#include "game/framework/auto_play_run.h"

#include "synthetic_board.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(kartova_scenario_runs, fail_on_the_synthetic_program_with_their_verdicts)
{
    const struct {
        const char* scenario;
        const char* verdict;
    } cases[] = {
        {"", "KV scenario suite did not reach every required checkpoint"},
        {"views", "KV scenario suite did not reach every required checkpoint"},
        {"alternate", "KV scenario suite did not reach every required checkpoint"},
        {"intermediate", "KV scenario suite did not reach every required checkpoint"},
        {"service", "KV scenario did not enter and exit the test menu"},
        {"qualifying", "KV qualifying did not finish the race, confirm XQZ and return to attract with its saved ranking"},
    };
    constexpr int32_t frames = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        std::string error;
        auto runner = game::make_auto_play_runner("kv", {c.scenario, 0, frames}, error);
        ASSERT_TRUE(runner) << error;
        auto board = synth::make_board();
        ::testing::internal::CaptureStdout();
        const int status = game::run_auto_play(*board, *runner, [](corvin& b) { b.run_frame(); });
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, game::auto_play_failed_status);
        EXPECT_EQ(runner->frames_run(), frames);
        EXPECT_EQ(runner->failure(), c.verdict);
        const std::string label = *c.scenario ? c.scenario : "plain";
        EXPECT_EQ(out, "auto play kv " + label + ": failed after 40 frames: " + c.verdict + "\n");
        EXPECT_GT(board->read32(synth::var_frames), 30u);  // the program ran its frames
    }
}

TEST(kartova_scenario_runs, take_the_players_budgets_and_refuse_unknown_scenarios)
{
    std::string error;
    EXPECT_EQ(game::make_auto_play_runner("kv", {"views", 0, 0}, error)->budget(), 20000);
    EXPECT_EQ(game::make_auto_play_runner("kv", {"qualifying", 0, 0}, error)->budget(), 26000);
    EXPECT_FALSE(game::make_auto_play_runner("kv", {"plain", 0, 0}, error));
    EXPECT_EQ(error, "game \"kv\" has no automatic player for the scenario \"plain\"");
}

}  // namespace
