// The texts shown for bound keys, pad buttons and axes.

#include "host/menus/controls_menu/display_names.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace {

// Key 0 means unbound and gets a dash; SDL's own name for that scancode is an empty string.
TEST(display_names, keys_are_sdl_names_and_none_is_a_dash)
{
    EXPECT_EQ(key_display_name(0), "-");
    EXPECT_EQ(key_display_name(SDL_SCANCODE_X), "X");
    EXPECT_EQ(key_display_name(SDL_SCANCODE_LEFT), "Left");
    EXPECT_EQ(key_display_name(SDL_SCANCODE_RSHIFT), "Right Shift");
}

TEST(display_names, pad_buttons_by_the_face_names_then_sdl)
{
    // 100 and 101 are the triggers used as buttons, numbered clear of SDL's buttons. -1 is no
    // button and gives a dash, while a number that names nothing, such as 21 or 99, gives a
    // question mark.
    const struct {
        int32_t button;
        const char* text;
    } cases[] = {
        {0, "A"},          {1, "B"},           {2, "X"},
        {3, "Y"},          {4, "View"},        {5, "Guide"},
        {6, "Start"},      {7, "Left stick press"}, {8, "Right stick press"},
        {9, "LB"},         {10, "RB"},         {11, "D-pad up"},
        {12, "D-pad down"}, {13, "D-pad left"}, {14, "D-pad right"},
        {20, "Touchpad click"}, {100, "LT"},   {101, "RT"},
        {-1, "-"},
        {15, "misc1"},     // no face name: SDL's own
        {16, "paddle1"},
        {21, "?"},         // no such button
        {99, "?"},
    };
    // The message carries the button number, since the cases share one line.
    for (const auto& c : cases)
        EXPECT_EQ(pad_button_display_name(c.button), c.text) << "button " << c.button;
}

// The axes run from 0 to 5, so 6 checks the first value past the end and 255 the value stored for
// no axis.
TEST(display_names, pad_axes_and_none)
{
    const char* const names[] = {"Left stick X", "Left stick Y",  "Right stick X",
                                 "Right stick Y", "Left trigger", "Right trigger"};
    for (uint8_t axis = 0; axis < 6; ++axis)
        EXPECT_EQ(pad_axis_display_name(axis), names[axis]);
    EXPECT_EQ(pad_axis_display_name(6), "-");
    EXPECT_EQ(pad_axis_display_name(255), "-");
}

}  // namespace
