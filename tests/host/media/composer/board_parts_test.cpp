// The board's picture parts handed to the composer and back: the fields'
// mapping, the board's CPU composition agreeing with the composer's
// reference on the self-test's picture, and the real board handing over a
// picture as parts only when it collects one.

#include "board_fixture.h"
#include "core/workers/row_pool.h"
#include "host/media/composer/board_parts.h"
#include "host/media/composer/compose_cpu.h"
#include "host/media/composer/self_test.h"
#include "host/media/renderer_choice/picture_differences.h"
#include "test_gpu3d.h"

#include <gtest/gtest.h>

namespace {

using namespace composer;

TEST(board_parts, the_boards_parts_in_the_composers_terms)
{
    const std::vector<uint32_t> layer(4 * 3, 0x00112233), screen(8 * 6, 0xFF000000);
    corvin::gpu_parts in;
    in.slots[corvin::slot_sky] = {layer.data(), 4, 3, 4, 77};
    in.slots[corvin::slot_screen] = {screen.data(), 8, 6, 8, 0};
    corvin::gpu_part fill;
    fill.colour = 0xAB123456;
    fill.dst_w = 8;
    fill.dst_h = 6;
    in.entries.push_back(fill);
    corvin::gpu_part sky;
    sky.picture = corvin::slot_sky;
    sky.src_x = 0.5f;
    sky.src_w = 4;
    sky.src_h = 3;
    sky.dst_x = -1.25f;
    sky.dst_w = 8;
    sky.dst_h = 6;
    sky.clip_x0 = -3;  // the board's clip may reach past the picture
    sky.clip_x1 = 5;
    in.entries.push_back(sky);
    corvin::gpu_part screen_part;
    screen_part.picture = corvin::slot_screen;
    screen_part.src_w = screen_part.dst_w = 8;
    screen_part.src_h = screen_part.dst_h = 6;
    in.entries.push_back(screen_part);  // clip_x1 left open
    in.dirty = {{1, 0, 7, 2}, {0, 4, 3, 6}};
    in.full = false;
    in.target = 1;

    gpu_parts out;
    from_board(in, 8, out);
    EXPECT_EQ(out.layers[corvin::slot_sky].pixels, layer.data());
    EXPECT_EQ(out.layers[corvin::slot_sky].identity, 77);
    EXPECT_EQ(out.layers[layer_3d].pixels, screen.data());
    EXPECT_EQ(out.layers[0].pixels, nullptr);
    ASSERT_EQ(out.commands.size(), 3u);
    EXPECT_EQ(out.commands[0].layer, -1);
    EXPECT_EQ(out.commands[0].colour, 0x123456u) << "fills carry colour bits only";
    EXPECT_EQ(out.commands[1].layer, corvin::slot_sky);
    EXPECT_FLOAT_EQ(out.commands[1].source.x, 0.5f);
    EXPECT_FLOAT_EQ(out.commands[1].destination.x, -1.25f);
    EXPECT_EQ(out.commands[1].clip_x0, 0);
    EXPECT_EQ(out.commands[1].clip_x1, 5);
    EXPECT_EQ(out.commands[2].clip_x1, 8) << "an open clip ends at the picture's width";
    ASSERT_EQ(out.changed_3d.size(), 2u);
    EXPECT_EQ(out.changed_3d[1].x1, 3);
    EXPECT_EQ(out.changed_3d[1].y1, 6);
    EXPECT_FALSE(out.whole_3d_changed);
    EXPECT_EQ(out.gpu3d_texture, 1);

    // And back: the same picture from the board's composition.
    std::vector<uint32_t> direct, round_trip;
    corvin::compose_cpu(in, 8, 6, direct);
    round_trip = board_composition(out, 8, 6);
    EXPECT_EQ(round_trip, direct);
}

TEST(board_parts, the_boards_composition_agrees_with_the_reference_on_the_self_test_picture)
{
    // The program's self-test compares the GPU with the board's composition;
    // it must stay within the test's own allowance of the reference.
    synthetic_parts s = make_synthetic_parts(0x5EED);
    for (int trial = 0; trial < 2; ++trial) {
        if (trial == 1)
            s.change();
        const std::vector<uint32_t> board = board_composition(s.parts, self_test_width, self_test_height);
        const std::vector<uint32_t> reference = compose_cpu(s.parts, self_test_width, self_test_height);
        ASSERT_EQ(board.size(), reference.size());
        const renderer_choice::picture_difference d =
            renderer_choice::count_picture_differences(board.data(), reference.data(), int(board.size()), false);
        EXPECT_LE(d.beyond, static_cast<long long>(self_test_beyond_allowed)) << "trial " << trial << ": " << d.differ;
    }
}

TEST(corvin_parts_board, hands_over_parts_only_when_the_board_collects_them)
{
    std::unique_ptr<corvin> board = board_test::make_board();
    board->set_scale(2);
    corvin_parts_board parts_board(*board);
    gpu_parts parts;
    int width = 0, height = 0;
    EXPECT_FALSE(parts_board.draw_as_parts({}, parts, width, height)) << "without the GPU's 3D: drawn whole";
    EXPECT_EQ(board->screen.pixels[0] >> 24, 0u) << "a whole picture, no empty pixels";

    board_test::test_gpu3d gpu;
    gpu.attach(*board);
    ASSERT_TRUE(parts_board.draw_as_parts({}, parts, width, height));
    EXPECT_EQ(width, board->screen.width);
    EXPECT_EQ(height, board->screen.height);
    EXPECT_EQ(parts.layers[layer_3d].pixels, board->screen.pixels.data());
    EXPECT_FALSE(board->gpu_compose[0] || board->gpu_compose[1] || board->gpu_to_texture) << "switches restored";

    // The parts put together on the CPU are the board's whole picture.
    const std::vector<uint32_t> composed = compose_cpu(parts, width, height);
    const std::vector<uint32_t>& whole = parts_board.draw_whole({});
    ASSERT_EQ(composed.size(), whole.size());
    EXPECT_EQ(renderer_choice::count_picture_differences(composed.data(), whole.data(), int(whole.size()), false)
                  .beyond,
              0);

    // The whole picture filled the screen bitmap: the next parts frame
    // clears and uploads all of it.
    ASSERT_TRUE(parts_board.draw_as_parts({}, parts, width, height));
    EXPECT_TRUE(parts.whole_3d_changed);
    EXPECT_EQ(board->screen.pixels[0], 0xFF000000u) << "cleared to empty";
}

// A smoothed picture is collected at the render position it is given, and
// drawn by the board itself while the collector can't draw it: before the
// first remembered picture, whose state later redraws need.
TEST(corvin_parts_board, smoothed_pictures_are_collected_at_their_render_position)
{
    row_pool pool{1};
    game::video_profile video;
    video.blend_layers = 1;
    std::unique_ptr<corvin> board = board_test::make_board();
    board->video_profile = &video;
    board->tiles.pool = &pool;
    board->set_scale(2);
    board->set_smoothing(true);
    for (const int slot : {0, 1}) {
        board->smooth_slots[std::size_t(slot)].words.assign(0x8000, 0);
        board->smooth_slots[std::size_t(slot)].frame = 10 + slot;
    }
    board->frame_count = 12;
    board_test::test_gpu3d gpu;
    gpu.attach(*board);
    corvin_parts_board parts_board(*board);
    gpu_parts parts;
    int width = 0, height = 0;

    // Logic frames 10 and 11: position 12 shows frame 10, 13 frame 11.
    EXPECT_FALSE(parts_board.draw_as_parts({true, 13.0, false}, parts, width, height)) << "nothing to collect yet";
    EXPECT_FLOAT_EQ(board->last_weight, 1.0f) << "the held picture drawn by the board";
    EXPECT_FALSE(board->smooth_state.drawable) << "a held picture is not remembered";
    EXPECT_FALSE(parts_board.draw_as_parts({true, 12.25, true}, parts, width, height));
    EXPECT_FLOAT_EQ(board->last_weight, 0.25f);
    EXPECT_TRUE(board->smooth_state.drawable);

    ASSERT_TRUE(parts_board.draw_as_parts({true, 12.75, true}, parts, width, height));
    EXPECT_FLOAT_EQ(board->last_weight, 0.75f);
    EXPECT_DOUBLE_EQ(board->smooth_state.render_time, 12.75) << "remembered for a redraw";
    EXPECT_EQ(width, board->screen.width);
    EXPECT_EQ(parts.layers[layer_3d].pixels, board->screen.pixels.data());
    EXPECT_FALSE(board->gpu_compose[0] || board->gpu_compose[1] || board->gpu_to_texture) << "switches restored";
    const std::vector<uint32_t> composed = compose_cpu(parts, width, height);

    // A held picture collected once the board has a remembered one, and the
    // remembered one whole: the same picture as its parts.
    ASSERT_TRUE(parts_board.draw_as_parts({true, 13.0, false}, parts, width, height));
    EXPECT_FLOAT_EQ(board->last_weight, 1.0f);
    EXPECT_DOUBLE_EQ(board->smooth_state.render_time, 12.75) << "the held picture leaves it";
    const std::vector<uint32_t>& whole = parts_board.draw_whole({true, 12.75, true});
    EXPECT_FLOAT_EQ(board->last_weight, 0.75f);
    ASSERT_EQ(composed.size(), whole.size());
    EXPECT_EQ(renderer_choice::count_picture_differences(composed.data(), whole.data(), int(whole.size()), false)
                  .beyond,
              0);
}

}  // namespace
