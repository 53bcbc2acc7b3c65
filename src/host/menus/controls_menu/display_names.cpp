/*
 * Turns stored binding codes into the text the menu shows. Keys and buttons without a short name
 * here go on to the platform's names, axes are looked up by position, and actions prefer the
 * layout's own label. The functions share only two constant tables, so they can be called in any
 * order.
 */
#include "host/menus/controls_menu/display_names.h"

#include "host/system/platform/input_devices.h"
#include "host/system/platform/input_names.h"

#include <array>
#include <utility>

namespace {

namespace button = platform::pad_button;

const std::array<std::pair<int32_t, const char*>, 19> button_names{{
    {button::south, "A"},
    {button::east, "B"},
    {button::west, "X"},
    {button::north, "Y"},
    {button::back, "View"},
    {button::guide, "Guide"},
    {button::start, "Start"},
    {button::left_stick, "Left stick press"},
    {button::right_stick, "Right stick press"},
    {button::left_shoulder, "LB"},
    {button::right_shoulder, "RB"},
    {button::dpad_up, "D-pad up"},
    {button::dpad_down, "D-pad down"},
    {button::dpad_left, "D-pad left"},
    {button::dpad_right, "D-pad right"},
    {button::touchpad, "Touchpad click"},
    {pad_left_trigger, "LT"},
    {pad_right_trigger, "RT"},
    {pad_none, "-"},
}};

// Indexed directly by axis number, so the order must follow the platform's axis numbering.
const std::array<const char*, platform::pad_axis::count> axis_names{
    "Left stick X", "Left stick Y", "Right stick X", "Right stick Y", "Left trigger", "Right trigger",
};

}  // namespace

std::string key_display_name(uint32_t scancode)
{
    return scancode == 0 ? "-" : platform::scancode_name(scancode);
}

std::string pad_button_display_name(int32_t button)
{
    for (const auto& [code, text] : button_names)
        if (code == button)
            return text;
    // The platform may return null here, and a std::string must not be built from null.
    const char* name = platform::pad_button_name(int(button));
    return name ? name : "?";
}

std::string pad_axis_display_name(uint8_t axis)
{
    // Any number past the table reads as no axis.
    return axis < axis_names.size() ? axis_names[axis] : "-";
}

const char* action_display_name(const control_layout& layout, int action)
{
    return layout.action_labels[size_t(action)] ? layout.action_labels[size_t(action)]
                                                 : default_action_label(action);
}
