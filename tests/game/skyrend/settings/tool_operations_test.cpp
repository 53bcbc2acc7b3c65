// The module's switches and the view-button pulse.

#include "game/skyrend/settings/tool_operations.h"
#include "sky_board.h"

#include <gtest/gtest.h>

namespace {

using namespace sky_test;

TEST(skyrend_tools, switches_reach_the_running_hooks)
{
    auto board = make_board();
    // This switch is inverted: true turns the patch off, and the value read comes back unchanged
    // as 1.
    game::skyrend::set_geometry_patch_off(*board, true);
    EXPECT_EQ(board->gameplay.geometry_read(0x2FC8E, 1), 1u);
    game::skyrend::set_geometry_patch_off(*board, false);
    EXPECT_EQ(board->gameplay.geometry_read(0x2FC8E, 1), 0x43800000u);
    game::skyrend::set_draw_distance(*board, false);
    EXPECT_EQ(state(*board).draw_distance_on, 0);
    game::skyrend::set_draw_distance(*board, true);
    EXPECT_EQ(state(*board).draw_distance_on, 1);
}

// Runs `calls` frames with the request as given and counts the frames in
// which each view button was down.
std::array<int, 4> pulse(corvin& board, game::skyrend::view_pulse& p, int calls, bool request)
{
    std::array<int, 4> pressed{};
    for (int i = 0; i < calls; ++i) {
        // Buttons are active low, so all ones means nothing is pressed. Resetting each frame ties
        // every counted press to that frame's call.
        board.inputs = {0xFF, 0xFF, 0xFF};
        game::skyrend::view_button_pulse(p, board, request);
        for (int v = 0; v < 3; ++v)
            pressed[std::size_t(v)] += !(board.inputs[0] & (1u << (5 + v)));
        pressed[3] += !(board.inputs[1] & 1u);
        // Masking out the view bits (5 to 7 here, bit 0 below) checks that the pulse leaves the
        // other inputs alone.
        EXPECT_EQ(board.inputs[0] | 0xE0, 0xFF);
        EXPECT_EQ(board.inputs[1] | 0x01, 0xFF);
    }
    return pressed;
}

TEST(skyrend_tools, a_held_request_presses_the_next_view_once_for_six_frames)
{
    auto board = make_board();
    game::skyrend::view_pulse p;
    // The byte holds the current view, and the button pressed is the next one, wrapping after 3: 3
    // gives 0, 2 gives 3, 0 gives 1.
    board->write8(0x40F380, 3);
    EXPECT_EQ(pulse(*board, p, 20, true), (std::array<int, 4>{6, 0, 0, 0}));
    // Letting go is what allows a new press; holding on for 20 frames gave just one.
    EXPECT_EQ(pulse(*board, p, 3, false), (std::array<int, 4>{0, 0, 0, 0}));
    board->write8(0x40F380, 2);
    // Two frames here and four in the next call make up the six, so p must carry over between
    // calls.
    EXPECT_EQ(pulse(*board, p, 2, true), (std::array<int, 4>{0, 0, 0, 2}));
    // Released early, the press still runs its six frames.
    EXPECT_EQ(pulse(*board, p, 10, false), (std::array<int, 4>{0, 0, 0, 4}));
    board->write8(0x40F380, 0);
    EXPECT_EQ(pulse(*board, p, 8, true), (std::array<int, 4>{0, 6, 0, 0}));
}

}  // namespace
