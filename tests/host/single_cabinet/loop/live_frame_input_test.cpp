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

TEST(live_frame_input, what_closed_the_menu_is_held_at_the_next_frame_not_pressed)
{
    // The Menu key (Escape here), Start and Coin held as the menu closes:
    // no menu, no Start, no coin; let go and pressed again, each acts.
    std::unique_ptr<corvin> board = board_of(board_test::game8, false);
    const control_layout l = layout();
    test_host host;
    std::array<player_bindings, 2> bindings;
    default_player_bindings(bindings[0], 0, l);
    default_player_bindings(bindings[1], 1, l);
    test_menu_assist assist;
    fake_keyboard keys;
    std::array<player_input_state, 2> states{loop::settled_input_state(), loop::settled_input_state()};
    const auto frame = [&](std::set<uint32_t> down) {
        keys.down = std::move(down);
        const live_input_sources sources{keys, {}, 0, false, nullptr};
        return read_live_input(*board, sources, states, bindings, l, host, assist);
    };
    const std::set<uint32_t> held{bindings[0].keys[action_menu], bindings[0].keys[action_start],
                                  bindings[0].keys[action_coin]};
    EXPECT_EQ(frame(held), live_hotkey::none);
    EXPECT_EQ(pressed(*board)[0], 0) << "neither a Start nor a coin pulse";
    frame({});
    EXPECT_EQ(frame(held), live_hotkey::open_menu);
    EXPECT_NE(pressed(*board)[0], 0) << "Start and coin pulses";
}

}  // namespace
