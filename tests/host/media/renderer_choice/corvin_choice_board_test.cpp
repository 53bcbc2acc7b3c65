// The renderer choice's view of the real board: the renderer the choice
// holds reaches the board only when a board renderer stands behind it, the
// start check draws the board's test scene on the GPU 3D and the CPU, and
// the host's switches land on the board.

#include "board_fixture.h"
#include "core/render3d/gpu3d.h"
#include "host/media/renderer_choice/corvin_choice_board.h"
#include "host/media/renderer_choice/vulkan_factory.h"

#include <gtest/gtest.h>

namespace {

struct fake_renderer : renderer_choice::gpu3d {
    std::string name() const override { return "fake"; }
    bool is_software() const override { return true; }
    void set_repeat(int) override {}
};

TEST(corvin_choice_board, a_renderer_without_a_board_renderer_leaves_the_board_on_the_cpu)
{
    auto board = board_test::make_board();
    board->set_scale(1);
    renderer_choice::corvin_choice_board choice(*board);
    fake_renderer fake;
    choice.attach_gpu3d(&fake);
    choice.set_gpu3d_on(true);
    EXPECT_EQ(board->gpu_renderer, nullptr);
    EXPECT_FALSE(board->gpu_on);
    EXPECT_FALSE(choice.check_gpu3d(fake).completed);

    choice.set_player_chose_gpu(true);
    choice.set_gpu3d_checks(3, 120);
    EXPECT_TRUE(board->gpu_lenient);
    EXPECT_EQ(board->gpu3d_checks, 3);
    EXPECT_EQ(board->gpu_check_period, 120);
}

TEST(corvin_choice_board, the_start_check_draws_the_test_scene_on_vulkan_as_the_cpu_does)
{
    renderer_choice::vulkan_factory factory;
    std::unique_ptr<renderer_choice::gpu3d> made = factory.make("vulkan");
    if (!made)
        GTEST_SKIP() << "no Vulkan device";
    auto board = board_test::make_board();
    board->set_scale(1);
    renderer_choice::corvin_choice_board choice(
        *board, [&](renderer_choice::gpu3d* r) { return factory.board_renderer(r); });

    const renderer_choice::gpu_check c = choice.check_gpu3d(*made);
    ASSERT_TRUE(c.completed);
    EXPECT_EQ(c.differ, 0);
    EXPECT_EQ(c.coverage, 0);
    EXPECT_EQ(c.beyond, 0);
    EXPECT_EQ(board->gpu_renderer, nullptr) << "the check lends the renderer only for its own drawing";

    choice.attach_gpu3d(made.get());
    choice.set_gpu3d_on(true);
    EXPECT_EQ(board->gpu_renderer, factory.board_renderer(made.get()));
    EXPECT_TRUE(board->gpu_on);
    choice.attach_gpu3d(nullptr);
    EXPECT_EQ(board->gpu_renderer, nullptr);
    EXPECT_FALSE(board->gpu_on);
}

// With no game pictures to compare after the start (CV_G3_NO_VERIFY), the
// CPU's drawing buffers the check made go at once, unless pictures are
// compared every n-th frame.
TEST(corvin_choice_board, without_comparisons_to_come_the_checks_cpu_buffers_go)
{
    renderer_choice::vulkan_factory factory;
    std::unique_ptr<renderer_choice::gpu3d> made = factory.make("vulkan");
    if (!made)
        GTEST_SKIP() << "no Vulkan device";
    for (const int period : {0, 60}) {
        SCOPED_TRACE(period);
        auto board = board_test::make_board();
        board->set_scale(1);
        renderer_choice::corvin_choice_board choice(
            *board, [&](renderer_choice::gpu3d* r) { return factory.board_renderer(r); });
        choice.set_gpu3d_checks(0, period);
        testing::internal::CaptureStderr();
        ASSERT_TRUE(choice.check_gpu3d(*made).completed);
        const std::string log = testing::internal::GetCapturedStderr();
        const bool let_go = log.find("the 3D on the GPU: the CPU's drawing buffers let go") != std::string::npos;
        EXPECT_EQ(let_go, period == 0) << log;
    }
}

}  // namespace
