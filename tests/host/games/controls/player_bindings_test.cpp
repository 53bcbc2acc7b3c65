// The players' lines in settings.ini: the exact lines written, what each
// kind of entry reads as, the older key name, and a write-read round trip.

#include "host/games/controls/player_bindings.h"
#include "layout_fixture.h"
#include "param_name.h"

#include <SDL_gamecontroller.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>

namespace {

using namespace controls_test;
using settings = std::map<std::string, std::string>;

// Catches the lines in memory through open_memstream. The stream has to be closed before text and
// size are read, as they are only brought up to date by a flush or close, and the buffer must then
// be freed here.
std::string written(const player_bindings& b, int player, const control_layout& layout)
{
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* f = open_memstream(&text, &size);
    write_player_bindings(b, f, player, layout);
    std::fclose(f);
    std::string s(text, size);
    std::free(text);
    return s;
}

// Splits each line at its first " = ", so "p1_pad = auto" gives the key p1_pad and the value auto.
// It relies on the form that written() returns: each line holds the separator and ends with a
// newline.
settings parse(const std::string& text)
{
    settings map;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        const std::size_t eq = line.find(" = ");
        map[line.substr(0, eq)] = line.substr(eq + 3);
        at = end + 1;
    }
    return map;
}

TEST(write_player_bindings, writes_the_lines_in_their_order)
{
    player_bindings b;
    // Player numbers count from 0 here, so 1 gives the prefix p2 in the file.
    default_player_bindings(b, 1, racing_layout());
    b.pad = "03000000de280000ff11000001000000";
    b.pad_buttons[1] = pad_left_trigger;
    b.pad_buttons[2] = pad_right_trigger;
    b.pad_buttons[3] = SDL_CONTROLLER_BUTTON_DPAD_RIGHT;
    b.pad_buttons[5] = 999;  // no such button
    b.analog_axes[0] = SDL_CONTROLLER_AXIS_LEFTX;
    b.analog_axes[3] = SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
    b.analog_axes[4] = 6;  // past the six axes
    b.keys[6] = 0;
    // An action with a key name of its own uses it, as throttle does, and action 5 falls back to
    // button_2. The unlabelled actions 7 to 12 have no lines, while all eight analog lines are
    // written even when they hold nothing. Start, Coin and Menu have no key because the layout
    // gives player 2 only the four directions. Numbers that name no button or axis are written as
    // none. Triggers are spelt lefttrigger in a pad line but right_trigger, with an underscore, in
    // an analog line.
    EXPECT_EQ(written(b, 1, racing_layout()),
              "p2_pad = 03000000de280000ff11000001000000\n"
              "p2_steering_curve = standard\n"
              "p2_key_throttle = I\n"
              "p2_key_down = K\n"
              "p2_key_left = J\n"
              "p2_key_right = L\n"
              "p2_key_shift_up = none\n"
              "p2_key_button_2 = none\n"
              "p2_key_button_3 = none\n"
              "p2_key_start = none\n"
              "p2_key_coin = none\n"
              "p2_key_menu = none\n"
              "p2_pad_up = none\n"
              "p2_pad_down = lefttrigger\n"
              "p2_pad_left = righttrigger\n"
              "p2_pad_right = dpright\n"
              "p2_pad_gear_up = a\n"
              "p2_pad_button_2 = none\n"
              "p2_pad_button_3 = none\n"
              "p2_pad_start = none\n"
              "p2_pad_coin = none\n"
              "p2_pad_menu = back\n"
              "p2_analog_0 = left_x\n"
              "p2_analog_1 = none\n"
              "p2_analog_2 = none\n"
              "p2_analog_3 = right_trigger\n"
              "p2_analog_4 = none\n"
              "p2_analog_5 = none\n"
              "p2_analog_6 = none\n"
              "p2_analog_7 = none\n");
}

TEST(write_player_bindings, a_layout_without_steering_neither_writes_nor_reads_it)
{
    player_bindings b;
    b.steering_standard = true;
    EXPECT_EQ(written(b, 0, plain_layout()).find("steering"), std::string::npos);
    // "arcade" would turn the flag off if the entry were read, so the flag staying true shows that
    // it is ignored.
    read_player_bindings(b, {{"p1_steering_curve", "arcade"}}, 0, plain_layout());
    EXPECT_TRUE(b.steering_standard);
}

// One settings file as a map, the change it should make, and the exact text expected on stderr.
struct read_case {
    const char* name;
    settings file;
    std::function<void(player_bindings&)> want;  // applied to the defaults
    const char* message;
};

class read_player_bindings_entry : public ::testing::TestWithParam<read_case> {};

TEST_P(read_player_bindings_entry, reads_as_expected)
{
    const read_case& c = GetParam();
    player_bindings got;
    default_player_bindings(got, 0, racing_layout());
    // Starting from the same defaults lets a row state only its difference, and the final
    // comparison then also catches a change to a field that the row does not mention.
    player_bindings want = got;
    c.want(want);
    ::testing::internal::CaptureStderr();
    read_player_bindings(got, c.file, 0, racing_layout());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(got, want);
}

// "none" unbinds without a word. A key, pad button or axis name that is not known also unbinds,
// but with a message, whereas an unknown steering word keeps the choice already made. For the
// older key name, "Up" becomes X and "W" stays W, and an entry under the current name overrides
// both. Key names match in any case; axis names do not, so LEFT_X is refused.
const read_case read_cases[] = {
    {"no entries keep the defaults", {}, [](player_bindings&) {}, ""},
    {"a key of none binds none", {{"p1_key_throttle", "none"}}, [](player_bindings& b) { b.keys[0] = 0; }, ""},
    {"an unknown key name binds none, with a word", {{"p1_key_down", "NoSuchKey"}},
     [](player_bindings& b) { b.keys[1] = 0; }, "controls: p1_key_down = 'NoSuchKey' names no key; it is left unbound\n"},
    {"a key name in any case", {{"p1_key_left", "left shift"}},
     [](player_bindings& b) { b.keys[2] = SDL_SCANCODE_LSHIFT; }, ""},
    {"the older name with the old default takes the new one", {{"p1_key_up", "Up"}},
     [](player_bindings& b) { b.keys[shift_up] = SDL_SCANCODE_X; }, ""},
    {"the older name with another key keeps it", {{"p1_key_up", "W"}},
     [](player_bindings& b) { b.keys[shift_up] = SDL_SCANCODE_W; }, ""},
    {"the current name wins over the older one", {{"p1_key_up", "W"}, {"p1_key_shift_up", "Q"}},
     [](player_bindings& b) { b.keys[shift_up] = SDL_SCANCODE_Q; }, ""},
    {"an unlabelled action is ignored", {{"p1_key_button_4", "Q"}, {"p1_pad_button_4", "a"}},
     [](player_bindings&) {}, ""},
    {"pad entries go by the action name", {{"p1_pad_gear_up", "lefttrigger"}, {"p1_pad_coin", "back"}},
     [](player_bindings& b) {
         // gear_up is the pad name of the action that key lines call shift_up, while coin goes by
         // its default name.
         b.pad_buttons[shift_up] = pad_left_trigger;
         b.pad_buttons[action_coin] = pad_button_back;
     },
     ""},
    {"a pad of none or an unknown name is no button", {{"p1_pad_menu", "none"}, {"p1_pad_start", "bogus"}},
     [](player_bindings& b) { b.pad_buttons[action_menu] = b.pad_buttons[action_start] = pad_none; },
     "controls: p1_pad_start = 'bogus' names no pad button; it is left unbound\n"},
    {"only the six lower-case axis names count",
     {{"p1_analog_0", "right_y"}, {"p1_analog_1", "left-x"}, {"p1_analog_2", "LEFT_X"}, {"p1_analog_7", "left_trigger"}},
     [](player_bindings& b) {
         // 3 and 4 are SDL's numbers for the right stick's Y axis and the left trigger. Entries 1
         // and 2 are not set here, since a refused name leaves them at none, which is already
         // their default.
         b.analog_axes[0] = 3;
         b.analog_axes[7] = 4;
     },
     "controls: p1_analog_1 = 'left-x' names no pad axis; it is left unbound\n"
     "controls: p1_analog_2 = 'LEFT_X' names no pad axis; it is left unbound\n"},
    {"the controller choice is taken as it is", {{"p1_pad", "none"}}, [](player_bindings& b) { b.pad = "none"; }, ""},
    {"linear steering reads as arcade", {{"p1_steering_curve", "linear"}},
     [](player_bindings& b) { b.steering_standard = false; }, ""},
    {"an unknown steering word keeps the choice", {{"p1_steering_curve", "wobbly"}}, [](player_bindings&) {},
     "controls: invalid p1_steering_curve 'wobbly'; expected arcade or standard\n"},
    {"player 2's entries are not player 1's", {{"p2_key_throttle", "none"}}, [](player_bindings&) {}, ""},
};

INSTANTIATE_TEST_SUITE_P(cases, read_player_bindings_entry, ::testing::ValuesIn(read_cases),
                         test_support::named_case());

TEST(player_bindings, written_lines_read_back_as_the_same_bindings)
{
    player_bindings b;
    default_player_bindings(b, 0, racing_layout());
    // SDL's name for this key has a space in it, so the value must survive the trip whole.
    b.keys[3] = SDL_SCANCODE_KP_ENTER;
    b.pad_buttons[0] = pad_right_trigger;
    b.pad_buttons[6] = SDL_CONTROLLER_BUTTON_LEFTSTICK;
    b.analog_axes[5] = SDL_CONTROLLER_AXIS_RIGHTY;
    b.pad = "some-guid";
    // The default is standard steering, so only the other choice can show that the line was
    // written and read.
    b.steering_standard = false;

    // Player 2's defaults differ from b in every field the file holds;
    // unlabelled actions are in no file and keep the layout's defaults.
    player_bindings back;
    default_player_bindings(back, 1, racing_layout());
    // Writing and reading must use the same player number, since it makes the prefix of the
    // entries; with different ones no line would match and the defaults would stay.
    read_player_bindings(back, parse(written(b, 0, racing_layout())), 0, racing_layout());
    EXPECT_EQ(back, b);
}

TEST(player_bindings, defaults_come_from_the_layout)
{
    player_bindings b;
    // Set to something else first, so that "auto" below proves the call overwrites what was there.
    b.pad = "none";
    default_player_bindings(b, 1, racing_layout());
    EXPECT_EQ(b.keys, racing_layout().default_keys[1]);
    EXPECT_EQ(b.pad_buttons, racing_layout().default_pad);
    EXPECT_EQ(b.pad, "auto");
    EXPECT_TRUE(b.steering_standard);
    EXPECT_EQ(b.analog_axes[0], axis_none) << "a game the registry does not know has no default axes";
}

// The button number is the action number less 3, so action 4 is button_1 and action 12 is
// button_9. The directions before them and the actions from 13 on have names of their own.
TEST(player_bindings, default_names_and_labels_of_the_sixteen_actions)
{
    const std::pair<int, std::pair<const char*, const char*>> cases[] = {
        {0, {"up", "Up"}},           {3, {"right", "Right"}},   {4, {"button_1", "Button 1"}},
        {12, {"button_9", "Button 9"}}, {13, {"start", "Start"}}, {15, {"menu", "Menu"}},
    };
    for (const auto& [action, want] : cases) {
        EXPECT_STREQ(default_action_name(action), want.first);
        EXPECT_STREQ(default_action_label(action), want.second);
    }
}

}  // namespace
