// The per-frame feed: an attached automatic player's frames (cheats
// included), the hot keys carried out through the shell, the frames the
// menu or a restart hold back, and the first live frame's report.

#include "host/input/live_input/frame_feed.h"
#include "live_fixture.h"

#include "game/framework/auto_play_run.h"
#include "param_name.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace live_test;
namespace button = platform::pad_button;

// Frame n: buttons n, 0x80, 1; channel 0 at n, channel 1 (which the test
// game lacks) at 9; cheat bits from `cheats`.
class counting_player final : public game::auto_play {
public:
    game::input_frame scripted_input(int32_t n) override
    {
        game::input_frame f;
        f.buttons = {uint8_t(n), 0x80, 0x01};
        f.analog[0] = n;
        f.analog[1] = 9;
        f.cheats = cheats;
        return f;
    }
    uint32_t cheats = 0;
};

// Owns what the feed works on. The feed writes its results back here (tests read restart and
// handoff after a call), so the rig has to outlive it.
struct feed_rig {
    explicit feed_rig(std::string_view game) : board(board_of(game, false)) {}
    explicit feed_rig(std::unique_ptr<corvin> b) : board(std::move(b)) {}

    frame_feed feed()
    {
        return {*board, host, shell, keys, settings, pads, states, assist, machine_frames, play_style, restart,
                handoff};
    }

    std::unique_ptr<corvin> board;
    test_host host;
    fake_shell shell;
    fake_keyboard keys;
    // Binds both players to the fixture's layout, which is where Escape gets its meaning as the
    // Menu key.
    app_settings settings = [] {
        app_settings s;
        default_player_bindings(s.players[0], 0, layout());
        default_player_bindings(s.players[1], 1, layout());
        return s;
    }();
    player_pads pads;
    std::array<player_input_state, 2> states{};
    test_menu_assist assist;
    uint64_t machine_frames = 0;
    uint8_t play_style = 0;
    bool restart = false;
    bool handoff = false;
};

TEST(frame_feed, an_attached_player_drives_the_cabinet_with_its_cheats)
{
    feed_rig rig(board_with_cheats(3));
    auto owned = std::make_unique<counting_player>();
    // Taken before the pointer moves into the runner. The move leaves the player where it is on
    // the heap, so the reference holds as long as the runner.
    counting_player& player = *owned;
    game::auto_play_runner runner(std::move(owned), "test", 0);
    player.cheats = 2;
    rig.keys.down = {SDL_SCANCODE_ESCAPE};  // live devices are not read
    // The player is asked for the frame after this count: 41 gives frame 42, which shows in the
    // first button byte and in channel 0.
    rig.machine_frames = 41;
    frame_feed feed = rig.feed();
    feed.player = &runner;
    EXPECT_TRUE(feed_frame_input(feed));
    EXPECT_EQ(pressed(*rig.board), (std::array<uint8_t, 3>{42, 0x80, 0x01}));
    EXPECT_EQ(rig.board->analog[0], 42);
    EXPECT_EQ(rig.board->gameplay.state->cheats, 2u);
    EXPECT_TRUE(rig.shell.calls.empty());

    player.cheats = 4;  // a bit the game does not take
    ::testing::internal::CaptureStderr();
    // Bit 4 lies outside the supported mask 3. The refusal touches only the cheats, which keep the
    // 2 of the feed before; the frame still runs. The message says 42 again because feeding does
    // not advance machine_frames.
    EXPECT_TRUE(feed_frame_input(feed));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "input replay frame 42: replay uses unsupported cheats\n");
    EXPECT_EQ(rig.board->gameplay.state->cheats, 2u);
}

struct hot_case {
    const char* name;
    std::string_view game;
    std::set<uint32_t> keys;
    std::set<int> buttons;
    int scale, shape;
    bool menu_assets, stopped;
    std::vector<std::string> calls;
    bool runs;
};

class hot_keys : public ::testing::TestWithParam<hot_case> {};

TEST_P(hot_keys, are_carried_out)
{
    const hot_case& c = GetParam();
    SCOPED_TRACE(c.name);
    // A fresh rig for each case, so its player states hold no earlier press and the keys and
    // buttons count as new in this one frame.
    feed_rig rig(c.game);
    rig.settings.scale = c.scale;
    rig.settings.picture_shape = c.shape;
    rig.shell.assets = c.menu_assets;
    rig.shell.stopped = c.stopped;
    rig.keys.down = c.keys;
    auto pad = std::make_unique<fake_gamepad>();
    pad->buttons = c.buttons;
    rig.pads[0] = std::move(pad);
    frame_feed feed = rig.feed();
    EXPECT_EQ(feed_frame_input(feed), c.runs);
    EXPECT_EQ(rig.shell.calls, c.calls);
}

// Scale and shape are the settings before the press: 4 wraps to 1 and 2 goes to 3, while shape 5
// wraps to 0. In these rows only opening the menu holds the frame; the other hot keys let it run.
// The calls are compared in order, so the toast has to come before the redraw.
const hot_case hot_cases[] = {
    {"nothing pressed: the frame runs", board_test::game8, {}, {}, 2, 0, true, false, {}, true},
    {"the menu key opens the menu and holds the frame", board_test::game8, {SDL_SCANCODE_ESCAPE}, {}, 2, 0, true,
     false, {"menu"}, false},
    {"without its documents the menu stays shut", board_test::game8, {SDL_SCANCODE_ESCAPE}, {}, 2, 0, false, false,
     {}, true},
    {"View and the left shoulder step the scale 1 to 4", board_test::game8, {},
     {button::back, button::left_shoulder}, 4, 0, true, false, {"scale 1"}, true},
    {"the next scale after 2 is 3", board_test::game8, {}, {button::back, button::left_shoulder}, 2, 0, true, false,
     {"scale 3"}, true},
    {"View and the right shoulder step the picture shape round six", board_test::game8, {},
     {button::back, button::right_shoulder}, 2, 5, true, false, {"shape 0"}, true},
    {"the free camera's toast shows its new state and a stopped picture is redrawn", free_camera_game, {},
     {button::back, button::right_stick}, 2, 0, true, true,
     {"Free camera on (View + R3 to toggle) for 4 s", "redraw"}, true},
};

INSTANTIATE_TEST_SUITE_P(cases, hot_keys, ::testing::ValuesIn(hot_cases), test_support::named_case());

TEST(frame_feed, a_restart_hold_asks_the_shell_and_holds_the_frame)
{
    feed_rig rig(board_test::game8);
    rig.host.hold_restarts = true;
    auto pad = std::make_unique<fake_gamepad>();
    pad->buttons = {button::back};
    rig.pads[0] = std::move(pad);
    rig.states[0].view_held = 1;  // held since time 0
    // The rig's own shell has its clock fixed at 0, so the hold could never come to a second
    // there.
    struct late_shell : fake_shell {
        uint64_t now_ms() const override { return 1000; }
    } shell;
    // Built by hand to put in this shell; the arguments keep the order of feed_rig::feed().
    frame_feed feed{*rig.board, rig.host, shell, rig.keys, rig.settings, rig.pads, rig.states, rig.assist,
                    rig.machine_frames, rig.play_style, rig.restart, rig.handoff};
    EXPECT_FALSE(feed_frame_input(feed));
    EXPECT_TRUE(rig.restart);
    EXPECT_FALSE(feed_frame_input(feed)) << "no frame runs while the restart is pending";
}

TEST(frame_feed, reports_the_first_live_frame_after_a_handoff_once)
{
    feed_rig rig(board_test::game8);
    rig.handoff = true;
    rig.board->frame_count = 300;
    // Distinct values show which channels the report takes: 0 and 1 for the pilot, 2 for the
    // throttle, 4 and 5 for the gunner. Channels 3, 6 and 7 are not in it.
    rig.board->analog = {10, 11, 12, 13, 14, 15, 16, 17};
    // 5 is a fixed key for port 0 bit 0x01 and Up is player 1's action 0, port 1 bit 0x01, hence
    // buttons=01,01,00.
    rig.keys.down = {SDL_SCANCODE_UP, SDL_SCANCODE_5};
    frame_feed feed = rig.feed();
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(feed_frame_input(feed));
    EXPECT_TRUE(feed_frame_input(feed));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "input replay: live controls active at machine frame 300; buttons=01,01,00 pilot=10,11 throttle=12 "
              "gunner=14,15\n");
    EXPECT_FALSE(rig.handoff);
}

TEST(reassign_player_pads, a_change_gives_both_players_fresh_states)
{
    fake_gamepad_system system;
    system.connected = {{3, "guid"}};
    player_pads pads;
    app_settings settings;
    std::array<player_input_state, 2> states{};
    // Player 2 has no pad in this list, but the change resets that state as well.
    states[1].coin_frames = 4;
    EXPECT_TRUE(reassign_player_pads(system, pads, settings, false, states));
    EXPECT_EQ(states[1], player_input_state{});
    // A reset on a call that changes nothing would lose a hold in progress, so the states must
    // survive it.
    states[0].view_held = 1;
    EXPECT_FALSE(reassign_player_pads(system, pads, settings, false, states));
    EXPECT_EQ(states[0].view_held, 1) << "nothing changed: the states stay";
}

}  // namespace
