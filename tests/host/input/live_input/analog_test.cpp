// The analog channels: the level formulas at their end points, and whole
// channels from sticks, keys, the D-pad, a host's override and the free
// camera.

#include "host/input/live_input/analog_channels.h"
#include "live_fixture.h"
#include "param_name.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using namespace live_test;
namespace axis = platform::pad_axis;

// Checks the conversion between a channel's byte on the board and a level of 0 to 255, then the
// channels as a whole. rest_level turns a rest byte into a level, axis_level turns a stick or
// trigger position into one, and range_byte turns a level back into a byte within the game's
// range, mirrored where the range is inverted. The later tests feed keys, pad, override and free
// camera to read_analog_channels and look at the bytes it leaves on the board.
struct rest_case {
    uint8_t rest;
    game::analog_range range;
    int want;
};

TEST(analog_levels, rest_in_the_range)
{
    // For 0x30 in 0x10..0xF0 the rest lies 32 of 224 steps up, and 32 * 255 / 224 gives 36;
    // inverted, it is 255 - 36 = 219. A range with no width gives 0, which also avoids dividing by
    // zero.
    const rest_case cases[] = {
        {0x80, {0, 255, 0}, 128},      {0x00, {0, 255, 0}, 0},         {0xFF, {0, 255, 1}, 0},
        {0x30, {0x10, 0xF0, 0}, 36},   {0x30, {0x10, 0xF0, 1}, 219},  // mirrored inside the range
        {0x00, {0x10, 0xF0, 0}, 0},    {0xFF, {0x10, 0xF0, 0}, 255},  // clamped to the range
        {0x50, {0x40, 0x40, 0}, 0},    {0x50, {0x60, 0x40, 0}, 0},    // empty or reversed range
    };
    for (const rest_case& c : cases)
        EXPECT_EQ(analog::rest_level(c.rest, c.range), c.want)
            << int(c.rest) << " in " << int(c.range.low) << ".." << int(c.range.high) << " inv " << int(c.range.invert);
}

struct axis_case {
    int rest;
    int16_t value;
    bool one_sided;
    uint8_t code;
    int want;
};

TEST(analog_levels, axis_travel)
{
    // A two-sided axis ignores the rest and spreads its full travel over 0 to 255. A one-sided
    // axis climbs from the rest to 255 and stays at rest for negative values. Halfway from 36 adds
    // 219 * 16384 / 32767, about 109.5, and the sum rounds to 146. Codes 6 and 254 name no axis.
    const axis_case cases[] = {
        {0, -32768, false, 0, 0},  {0, 0, false, 0, 128},      {0, 32767, false, 0, 255},
        {99, 32767, false, 3, 255}, {99, 5, false, 6, 128},     // no such axis: centred
        {0, 0, true, 5, 0},         {0, 32767, true, 5, 255},   {36, 32767, true, 4, 255},
        {36, -32768, true, 4, 36},  {36, 16384, true, 4, 146},  // halfway up from rest
        {36, 32767, true, 254, 36},                             // no such axis: at rest
    };
    for (const axis_case& c : cases)
        EXPECT_EQ(analog::axis_level(c.rest, c.value, c.one_sided, c.code), c.want)
            << c.value << (c.one_sided ? " one-sided" : " two-sided") << " code " << int(c.code);
}

TEST(analog_levels, stored_bytes_span_the_range)
{
    EXPECT_EQ(analog::range_byte(0, {0, 255, 0}), 0);
    EXPECT_EQ(analog::range_byte(255, {0, 255, 0}), 255);
    EXPECT_EQ(analog::range_byte(128, {0, 255, 0}), 128);
    EXPECT_EQ(analog::range_byte(0, {0x10, 0xF0, 0}), 0x10);
    EXPECT_EQ(analog::range_byte(255, {0x10, 0xF0, 0}), 0xF0);
    EXPECT_EQ(analog::range_byte(0, {0x10, 0xF0, 1}), 0xF0);
    EXPECT_EQ(analog::range_byte(255, {0x10, 0xF0, 1}), 0x10);
    // 128 * 224 / 255 is about 112, and 0x10 + 0x70 = 0x80.
    EXPECT_EQ(analog::range_byte(128, {0x10, 0xF0, 0}), 0x80);
}

// The test game's channels: 0 "Wheel" (rest 0x80) on the left stick, 2
// "Brake" (rest 0x30) on no axis, both two-sided over 0..255.
struct channel_case {
    const char* name;
    std::set<uint32_t> keys;
    std::set<int> buttons;
    int16_t left_x;
    bool free_camera;
    int forced_brake;  // the host's override of channel 2, -1 none
    // The bytes expected on the board for channels 0 and 2.
    uint8_t wheel, brake;
};

class analog_channels : public ::testing::TestWithParam<channel_case> {};

TEST_P(analog_channels, store_the_expected_bytes)
{
    const channel_case& c = GetParam();
    SCOPED_TRACE(c.name);
    auto board = board_of(board_test::game8, true);
    board->free_camera.on = c.free_camera;
    test_host host;
    // An answer of -1 leaves a channel to the normal inputs, so only the brake can be forced.
    host.override_channel = [&](corvin&, int channel) { return channel == 2 ? c.forced_brake : -1; };
    std::array<player_bindings, 2> bindings;
    default_player_bindings(bindings[0], 0, layout());
    // The defaults are set first and their axes cleared afterwards: the key and D-pad bindings
    // stay, and the left stick is the only axis that can move a channel.
    bindings[0].analog_axes.fill(axis_none);
    bindings[0].analog_axes[0] = axis::left_x;
    fake_keyboard keys;
    keys.down = c.keys;
    fake_gamepad pad;
    pad.buttons = c.buttons;
    pad.axes[axis::left_x] = c.left_x;
    const live_input_sources sources{keys, {&pad, nullptr}, 0, false, nullptr};
    analog::read_analog_channels(*board, sources, bindings, layout(), host);
    EXPECT_EQ(board->analog[0], c.wheel);
    EXPECT_EQ(board->analog[2], c.brake);
}

// The cases build up the order of precedence. A single steering key beats a stick pushed the other
// way, while two opposite keys cancel out and the stick's 255 stands. An override of 77 beats the
// key that alone gives 255, and the free camera beats them all. That last case pushes the stick
// fully right because a centred stick gives 128 too, the same as the wheel's rest.
const channel_case channel_cases[] = {
    {"at rest: a centred stick and the brake's rest", {}, {}, 0, false, -1, 128, 0x30},
    {"the stick full left", {}, {}, -32768, false, -1, 0, 0x30},
    {"the stick full right", {}, {}, 32767, false, -1, 255, 0x30},
    {"the steer-left key alone", {SDL_SCANCODE_LEFT}, {}, 32767, false, -1, 0, 0x30},
    {"both steering keys keep the stick's level", {SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT}, {}, 32767, false, -1, 255,
     0x30},
    {"the D-pad steers", {}, {platform::pad_button::dpad_right}, 0, false, -1, 255, 0x30},
    {"a key drives a channel up", {SDL_SCANCODE_Z}, {}, 0, false, -1, 128, 255},
    {"the host's override wins", {SDL_SCANCODE_Z}, {}, 0, false, 77, 128, 77},
    {"the free camera holds every channel at rest", {SDL_SCANCODE_Z}, {}, 32767, true, 77, 128, 0x30},
};

INSTANTIATE_TEST_SUITE_P(cases, analog_channels, ::testing::ValuesIn(channel_cases), test_support::named_case());

TEST(analog_channels_without_io_board, are_left_alone)
{
    auto board = board_of(board_test::game8, false);
    test_host host;
    std::array<player_bindings, 2> bindings;
    bindings[0].analog_axes[0] = axis::left_x;
    fake_keyboard keys;
    fake_gamepad pad;
    // With an I/O board this stick position would store 255, so the unchanged 0x80 shows that
    // nothing was written.
    pad.axes[axis::left_x] = 32767;
    analog::read_analog_channels(*board, {keys, {&pad, nullptr}, 0, false, nullptr}, bindings, layout(), host);
    EXPECT_EQ(board->analog[0], 0x80);
}

}  // namespace
