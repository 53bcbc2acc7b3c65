// The frame loop's live input: its pad check, which the loop runs at once
// when pads come or go and otherwise once a second, against the menu's Swap
// pads.

#include "host/input/input_replay/recorder.h"
#include "host/single_cabinet/loop/live_frame_input.h"
#include "live_fixture.h"
#include "loop_fakes.h"

#include <gtest/gtest.h>

namespace {

using namespace live_test;

TEST(live_frame_input, the_loops_pad_check_keeps_swapped_pads)
{
    // Two pads of one model: the same GUID, so Swap pads only flips the
    // swap flag and exchanges the open pads.
    fake_gamepad_system system;
    system.connected = {{3, "030000005e040000e002000000007801"}, {5, "030000005e040000e002000000007801"}};
    std::unique_ptr<corvin> board = board_of(board_test::game8, false);
    test_host host;
    fake_shell shell;
    fake_keyboard keys;
    app_settings settings;
    player_pads pads;
    std::array<player_input_state, 2> states{};
    test_menu_assist assist;
    uint64_t machine_frames = 0;
    uint8_t play_style = 1;
    bool restart = false, handoff = false, swap = false;
    frame_feed feed{*board, host,  shell,          keys,        settings, pads,    states, assist,
                    machine_frames, play_style, restart, handoff, nullptr,  nullptr, &swap};
    input_replay::input_recorder recorder;
    loop_test::fake_clock clock;
    loop::live_frame_input input(recorder, system, clock);
    input.attach(&feed, nullptr);

    ASSERT_TRUE(input.reassign_pads());
    ASSERT_TRUE(pads[0] && pads[1]);
    EXPECT_EQ(pads[0]->id(), 3u);
    EXPECT_EQ(pads[1]->id(), 5u);

    swap = !swap;
    std::swap(pads[0], pads[1]);
    states[1].coin_frames = 4;
    for (int check = 0; check < 3; ++check) {
        EXPECT_FALSE(input.reassign_pads()) << "nothing came or went";
        EXPECT_EQ(pads[0]->id(), 5u) << "still swapped after check " << check;
        EXPECT_EQ(pads[1]->id(), 3u);
    }
    EXPECT_EQ(states[1].coin_frames, 4) << "the players' input goes on";

    // A third pad arrives: the swapped two stay with the players.
    system.connected.push_back({7, "030000004c050000cc09000000006800"});
    input.reassign_pads();
    EXPECT_EQ(pads[0]->id(), 5u);
    EXPECT_EQ(pads[1]->id(), 3u);
}

}  // namespace
