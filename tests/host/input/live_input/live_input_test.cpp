// One frame of live input after another: keys and pad buttons in, the ports
// the game reads and the hot key out, with the coin and Start pulses, the
// View chords, the free camera, the test-menu help and the script frames.

#include "live_fixture.h"

#include "host/input/live_input/command_script.h"
#include "param_name.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace live_test;
namespace button = platform::pad_button;
namespace axis = platform::pad_axis;
using hk = live_hotkey;
using ports = std::array<uint8_t, 3>;

// Converts from braces, so a row can leave out the trailing parts. Left out, the keys and buttons
// are up, the axes rest and the clock stands at 0.
struct frame_in {
    frame_in(std::set<uint32_t> keys = {}, std::set<int> buttons = {},
             std::vector<std::pair<int, int16_t>> axes = {}, uint64_t ms = 0, bool held_through_focus = false)
        : keys(std::move(keys)), buttons(std::move(buttons)), axes(std::move(axes)), ms(ms),
          held_through_focus(held_through_focus)
    {
    }
    std::set<uint32_t> keys;
    std::set<int> buttons;  // player 1's pad
    // Pairs of axis and raw value. The limits are exclusive: the left stick steers at -12001 but
    // not at 12000, and the right trigger or the right stick counts at 16001 but not at 16000.
    std::vector<std::pair<int, int16_t>> axes;
    // The clock for the View hold: pressed at 100, the hold is 999 ms long at 1099 and does
    // nothing, and at 1100 it is the full 1000 and restarts.
    uint64_t ms;
    // Such keys start no pulse and no hot key; after one frame with them up, a new press acts
    // again.
    bool held_through_focus;  // the keys are down as held through a focus round trip
};

// `frames` frames of the same input, each giving the same output.
struct step {
    step(frame_in in, int frames, ports want, hk hot = hk::none)
        : in(std::move(in)), frames(frames), want(want), hot(hot)
    {
    }
    frame_in in;
    // Counts are part of the check: 6 frames of a bit and then more frames without it, the key
    // still down, show that a pulse ends by itself and a held key starts no second one.
    int frames;
    ports want;
    // Expected in each of the step's frames, so a hot key that fires once needs a step of its own
    // with a count of 1.
    hk hot;
};

// Rows name just the options that differ from these defaults, with designated initialisers, which
// need this to stay an aggregate and the names to keep declaration order.
struct options {
    bool pc_play_style = false;
    bool start_follows_key = false;
    bool hold_restarts = false;
    std::string_view game = board_test::game8;
};

struct live_case {
    const char* name;
    options opt;
    std::vector<step> steps;
};

class live_frames : public ::testing::TestWithParam<live_case> {};

TEST_P(live_frames, give_the_expected_ports_and_hot_keys)
{
    const live_case& c = GetParam();
    SCOPED_TRACE(c.name);
    auto board = board_of(c.opt.game, false);
    // A copy, since the shared layout is const and this case may change start_follows_key.
    control_layout l = layout();
    l.start_follows_key = c.opt.start_follows_key;
    test_host host;
    host.hold_restarts = c.opt.hold_restarts;
    std::array<player_bindings, 2> bindings;
    default_player_bindings(bindings[0], 0, l);
    default_player_bindings(bindings[1], 1, l);
    // Lives through the whole case: pulses, holds and chords run on from one step to the next.
    std::array<player_input_state, 2> states{};
    test_menu_assist assist;
    fake_keyboard keys;
    fake_gamepad pad;

    int frame = 0;
    for (const step& s : c.steps) {
        for (int i = 0; i < s.frames; ++i, ++frame) {
            keys.down = s.in.keys;
            // Set for each frame, so the mark does not carry over to a later press of the same
            // keys.
            keys.held_through = s.in.held_through_focus ? s.in.keys : std::set<uint32_t>{};
            pad.buttons = s.in.buttons;
            // An axis moved by an earlier step goes back to rest before the listed ones are set.
            pad.axes = {};
            for (auto [a, v] : s.in.axes)
                pad.axes[std::size_t(a)] = v;
            const live_input_sources sources{keys, {&pad, nullptr}, s.in.ms, c.opt.pc_play_style, nullptr};
            const hk hot = read_live_input(*board, sources, states, bindings, l, host, assist);
            EXPECT_EQ(pressed(*board), s.want) << "frame " << frame;
            EXPECT_EQ(int(hot), int(s.hot)) << "frame " << frame;
        }
    }
}

const frame_in idle{};
const frame_in view{{}, {button::back}};
const ports none{0, 0, 0};

// Up (0x01) and C (action 6, 0x40) give 0x41 in port 1; L is player 2's action 3, so 0x08 in port
// 2. South (0x10) and the right trigger (0x40) give 0x50. In the free-camera row F2 still gives
// 0x04 while the coin, the Start and Up are held back; the Start pulse runs on underneath, so its
// 0x10 shows in the frame that turns the camera off. A View release opens the menu unless a chord
// or a restart has fired during the hold.
const live_case live_cases[] = {
    {"the fixed keys reach port 0 whatever the bindings",
     {},
     {{{{SDL_SCANCODE_5, SDL_SCANCODE_6, SDL_SCANCODE_F2, SDL_SCANCODE_9}}, 2, {0x0F, 0, 0}}}},
    {"bound keys set their actions in each player's port",
     {},
     {{{{SDL_SCANCODE_UP, SDL_SCANCODE_C, SDL_SCANCODE_L}}, 1, {0, 0x41, 0x08}}}},
    {"holding Start gives one six-frame pulse",
     {},
     {{{{SDL_SCANCODE_1}}, 6, {0x10, 0, 0}}, {{{SDL_SCANCODE_1}}, 3, none}, {idle, 1, none},
      {{{SDL_SCANCODE_2}}, 1, {0x20, 0, 0}}}},
    {"with the Start bit following the key it stays until release",
     {.start_follows_key = true},
     {{{{SDL_SCANCODE_1}}, 9, {0x10, 0, 0}}, {idle, 1, none}}},
    {"a tapped Start key still gives the whole pulse",
     {},
     {{{{SDL_SCANCODE_1}}, 1, {0x10, 0, 0}}, {idle, 5, {0x10, 0, 0}}, {idle, 1, none}}},
    {"a coin key gives six frames of coin 1 in the arcade style",
     {},
     {{{{SDL_SCANCODE_8}}, 6, {0x01, 0, 0}}, {{{SDL_SCANCODE_8}}, 2, none}, {{{SDL_SCANCODE_7}}, 1, {0x02, 0, 0}}}},
    {"in the PC style a coin key or button inserts nothing, the fixed coin keys do",
     {.pc_play_style = true},
     {{{{SDL_SCANCODE_8}, {button::west}}, 3, none}, {{{SDL_SCANCODE_5}}, 1, {0x01, 0, 0}}}},
    {"the pad's coin button gives the pulse",
     {},
     {{{{}, {button::west}}, 6, {0x01, 0, 0}}, {{{}, {button::west}}, 1, none}}},
    {"the pad's Start gives the pulse",
     {},
     {{{{}, {button::start}}, 6, {0x10, 0, 0}}, {{{}, {button::start}}, 1, none}}},
    {"the Menu key opens the menu once a press",
     {},
     {{{{SDL_SCANCODE_ESCAPE}}, 1, none, hk::open_menu}, {{{SDL_SCANCODE_ESCAPE}}, 1, none}}},
    // SDL releases the keys as the window loses the focus and hands them
    // back down as it returns: the frames between read them up.
    {"Menu, Start and Coin held through a focus round trip act once",
     {},
     {{{{SDL_SCANCODE_ESCAPE, SDL_SCANCODE_1, SDL_SCANCODE_8}}, 1, {0x11, 0, 0}, hk::open_menu},
      {{{SDL_SCANCODE_ESCAPE, SDL_SCANCODE_1, SDL_SCANCODE_8}}, 5, {0x11, 0, 0}},
      {idle, 2, none},
      {{{SDL_SCANCODE_ESCAPE, SDL_SCANCODE_1, SDL_SCANCODE_8}, {}, {}, 0, true}, 7, none},
      {idle, 1, none},
      {{{SDL_SCANCODE_ESCAPE, SDL_SCANCODE_1, SDL_SCANCODE_8}}, 1, {0x11, 0, 0}, hk::open_menu}}},
    {"View tapped with the menu on View opens it at release",
     {},
     {{view, 3, none}, {idle, 1, none, hk::open_menu}, {idle, 1, none}}},
    {"View chords fire and the release then opens nothing",
     {},
     {{view, 1, none},
      {{{}, {button::back, button::right_shoulder}}, 1, none, hk::next_picture_shape},
      {{{}, {button::back, button::right_shoulder, button::left_shoulder}}, 1, none, hk::next_scale},
      {{{}, {button::back, button::start}}, 1, none, hk::open_menu},
      {view, 1, none},
      {idle, 1, none}}},
    {"a chord fires when View comes after the other button",
     {},
     {{{{}, {button::right_shoulder}}, 1, none}, {{{}, {button::back, button::right_shoulder}}, 1, none,
                                                  hk::next_picture_shape}}},
    {"View and R3 do nothing in a game without a free camera",
     {},
     {{{{}, {button::back, button::right_stick}}, 2, none}, {idle, 1, none, hk::open_menu}}},
    {"View and R3 toggle the free camera, which holds back coins, Starts and players",
     {.game = free_camera_game},
     {{{{}, {button::back, button::right_stick}}, 1, none, hk::free_camera},
      {{{SDL_SCANCODE_5, SDL_SCANCODE_F2, SDL_SCANCODE_1, SDL_SCANCODE_UP}}, 1, {0x04, 0, 0}},
      {{{}, {button::back, button::right_stick}}, 1, {0x10, 0, 0}, hk::free_camera},  // the Start pulse goes on
      {{{SDL_SCANCODE_5, SDL_SCANCODE_UP}}, 1, {0x11, 0x01, 0}}}},
    {"holding View a second restarts once with a host that asks for it",
     {.hold_restarts = true},
     {{{{}, {button::back}, {}, 100}, 1, none},
      {{{}, {button::back}, {}, 1099}, 1, none},
      {{{}, {button::back}, {}, 1100}, 1, none, hk::restart},
      {{{}, {button::back}, {}, 5000}, 1, none},
      {idle, 1, none}}},
    {"without such a host a long View hold is a tap",
     {},
     {{{{}, {button::back}, {}, 100}, 1, none}, {{{}, {button::back}, {}, 5000}, 1, none},
      {idle, 1, none, hk::open_menu}}},
    {"the D-pad and the stick's sideways travel steer",
     {},
     {{{{}, {button::dpad_up, button::dpad_right}}, 1, {0, 0x09, 0}},
      {{{}, {}, {{axis::left_x, -12001}, {axis::left_y, -20000}}}, 1, {0, 0x04, 0}},
      {{{}, {}, {{axis::left_x, 12000}}}, 1, none}}},
    {"pad actions act only while View is up",
     {},
     {{{{}, {button::south}, {{axis::right_trigger, 16001}}}, 1, {0, 0x50, 0}},
      {{{}, {button::back, button::south}}, 1, none}}},
    {"the right stick pushed down sets its bit",
     {},
     {{{{}, {}, {{axis::right_y, 16001}}}, 1, {0, 0x80, 0}}, {{{}, {}, {{axis::right_y, 16000}}}, 1, none}}},
    {"both stick clicks open the menu once",
     {},
     {{{{}, {button::left_stick, button::right_stick}}, 1, none, hk::open_menu},
      {{{}, {button::left_stick, button::right_stick}}, 1, none}}},
    {"the touchpad opens the menu",
     {},
     {{{{}, {button::touchpad}}, 1, none, hk::open_menu}}},
};

INSTANTIATE_TEST_SUITE_P(cases, live_frames, ::testing::ValuesIn(live_cases), test_support::named_case());

// Frames with the game in its own test menu (the mode byte at its value).
class test_menu : public ::testing::Test {
protected:
    // The clock stays at 0 and no pad is plugged in; what counts here is the number of calls, one
    // for each frame.
    hk frame(std::set<uint32_t> held)
    {
        keys.down = std::move(held);
        const live_input_sources sources{keys, {}, 0, false, nullptr};
        return read_live_input(*board, sources, states, bindings, layout(), host, assist);
    }
    // The constant is a full address, with work RAM starting at 0x500000, while the array index
    // counts from there.
    void set_mode(uint8_t value) { board->work_ram[board_test::mode_address_work - 0x500000] = value; }

    std::unique_ptr<corvin> board = board_of(board_test::game45, false);
    test_host host;
    std::array<player_bindings, 2> bindings = [] {
        std::array<player_bindings, 2> b;
        default_player_bindings(b[0], 0, layout());
        default_player_bindings(b[1], 1, layout());
        return b;
    }();
    std::array<player_input_state, 2> states{};
    test_menu_assist assist;
    fake_keyboard keys;
};

TEST_F(test_menu, a_pad_works_the_menu_after_a_test_press)
{
    set_mode(1);  // not in the menu
    // The Test press comes first, as the help depends on a recent one; the next test leaves it out
    // and gets none.
    frame({SDL_SCANCODE_F2});
    set_mode(0);  // the test profile's menu value
    // 29 frames in the menu are one short of the thirty needed; the call after the loop is the
    // thirtieth.
    for (int i = 0; i < 29; ++i)
        frame({});
    EXPECT_FALSE(assist.active);
    frame({});
    EXPECT_TRUE(assist.active) << "thirty frames in the menu soon after Test";

    // Shift Down (action 1) gives a six-frame Service pulse, Start a Test pulse.
    int service = 0;
    // Held for ten frames, longer than the pulse, so a count of six shows that holding does not
    // repeat it.
    for (int i = 0; i < 10; ++i) {
        frame({SDL_SCANCODE_DOWN});
        service += (pressed(*board)[0] & port0::service) != 0;
    }
    EXPECT_EQ(service, 6);
    frame({SDL_SCANCODE_1});
    EXPECT_EQ(pressed(*board)[0] & port0::test, port0::test);

    set_mode(1);
    frame({});
    EXPECT_FALSE(assist.active);
    EXPECT_TRUE(assist.left_menu);
}

TEST_F(test_menu, no_help_long_after_the_last_test_press)
{
    // No Test press comes first. 200 frames are far past the thirty that were enough above, and
    // Down then stays without a Service pulse.
    for (int i = 0; i < 200; ++i)
        frame({});
    EXPECT_FALSE(assist.active);
    frame({SDL_SCANCODE_DOWN});
    EXPECT_EQ(pressed(*board)[0] & port0::service, 0);
}

TEST_F(test_menu, the_menu_row_asks_for_a_ten_frame_test_pulse_once_the_game_is_up)
{
    set_mode(1);
    // With the boot flag unset the request stays pending instead of being lost.
    assist.enter_requested = true;
    frame({});
    EXPECT_TRUE(assist.enter_requested) << "waits for the game's boot flag";
    board->work_ram[board_test::boot_flag_offset] = 1;
    int test = 0;
    // Twelve frames leave room after the pulse: ten with Test and two without.
    for (int i = 0; i < 12; ++i) {
        frame({});
        test += (pressed(*board)[0] & port0::test) != 0;
    }
    EXPECT_FALSE(assist.enter_requested);
    EXPECT_EQ(test, 10);
}

TEST(live_input, applies_one_script_frame_a_frame_with_its_pokes)
{
    auto board = board_of(board_test::game8, false);
    command_script script;
    // Two frames for three calls: the third runs past the end, where the cursor must stay at 2 and
    // the live key alone shows.
    script.frames.resize(2);
    script.frames[0].ports = {0, 0x22, 0};
    script.frames[0].nv_pokes = {{0x71234, 5}};  // only the low 16 bits count
    // 0x540011 is 0x40011 past the start of work RAM; wrapped at 0x40000 that is 0x11. 0x500010 is
    // simply 0x10.
    script.frames[0].ram_pokes = {{0x500010, 6}, {0x540011, 7}};
    fake_keyboard keys;
    keys.down = {SDL_SCANCODE_UP};
    test_host host;
    std::array<player_bindings, 2> bindings;
    default_player_bindings(bindings[0], 0, layout());
    std::array<player_input_state, 2> states{};
    test_menu_assist assist;
    const live_input_sources sources{keys, {}, 0, false, &script};
    for (int i = 0; i < 3; ++i)
        read_live_input(*board, sources, states, bindings, layout(), host, assist);
    EXPECT_EQ(script.cursor, 2u);
    EXPECT_EQ(board->ram_a[0x1234], 5);
    EXPECT_EQ(board->work_ram[0x10], 6);
    EXPECT_EQ(board->work_ram[0x11], 7) << "work-RAM addresses wrap at its 256 KiB";
    EXPECT_EQ(pressed(*board)[1], 0x01) << "the script's bits only in their frame";
}

TEST(pad_button_down, reads_buttons_and_triggers)
{
    fake_gamepad pad;
    pad.buttons = {button::east};
    pad.axes[axis::left_trigger] = 16001;
    pad.axes[axis::right_trigger] = 16000;
    EXPECT_TRUE(pad_button_down(&pad, button::east));
    EXPECT_FALSE(pad_button_down(&pad, button::south));
    // The triggers are axes, read here through their own button numbers; 16001 counts as down and
    // 16000 does not.
    EXPECT_TRUE(pad_button_down(&pad, pad_left_trigger));
    EXPECT_FALSE(pad_button_down(&pad, pad_right_trigger));
    // An unbound action and an absent pad both read as up, so a caller needs no check of its own.
    EXPECT_FALSE(pad_button_down(&pad, pad_none));
    EXPECT_FALSE(pad_button_down(nullptr, button::east));
}

}  // namespace
