/*
 * Turns a game's `control_layout` and the settings map into one player's bindings, and writes
 * bindings back as text. A record needs `default_player_bindings` first, because
 * `read_player_bindings` changes only the entries it finds in the map. `write_player_bindings`
 * builds its setting names with the same helpers as the reader, so both must be given the same
 * layout for the lines to be found again.
 */
#include "host/games/controls/player_bindings.h"

#include "core/game_api/registry.h"
#include "host/system/platform/input_names.h"

#include <cstdio>

namespace {

// Indexed by action slot and used in settings names wherever a game gives no name of its own.
// After a change of text or order, entries saved under the old name are no longer found.
const char* const default_names[action_count] = {
    "up",       "down",     "left",     "right",    "button_1", "button_2", "button_3", "button_4",
    "button_5", "button_6", "button_7", "button_8", "button_9", "start",    "coin",     "menu",
};

const char* const default_labels[action_count] = {
    "Up",       "Down",     "Left",     "Right",    "Button 1", "Button 2", "Button 3", "Button 4",
    "Button 5", "Button 6", "Button 7", "Button 8", "Button 9", "Start",    "Coin",     "Menu",
};

// Gamepad axes by SDL's axis number.
const char* const axis_names[] = {"left_x", "left_y", "right_x", "right_y", "left_trigger", "right_trigger"};
constexpr int axis_name_count = int(sizeof(axis_names) / sizeof(axis_names[0]));

const char* prefix_of(int player) { return player == 0 ? "p1_" : "p2_"; }

const char* action_name(const control_layout& layout, int action)
{
    return layout.action_names[action] ? layout.action_names[action] : default_names[action];
}

// Falls back in three steps: key name, action name, default name. A slot 4 that has only the
// action name `punch` gives `p1_key_punch` as well as `p1_pad_punch`.
const char* key_name(const control_layout& layout, int action)
{
    return layout.key_names[action] ? layout.key_names[action] : action_name(layout, action);
}

// The pointer leads into the map and is good only while that entry exists. Null means the setting
// is absent, which is not the same as an empty text.
const std::string* find(const std::map<std::string, std::string>& settings, const std::string& key)
{
    const auto it = settings.find(key);
    return it == settings.end() ? nullptr : &it->second;
}

// A name that is no key, button or axis leaves its action unbound; the line
// says so, since a mistyped name in settings.ini would otherwise just make a
// control stop working.
void tell_unknown(const std::string& setting, const std::string& text, const char* what)
{
    std::fprintf(stderr, "controls: %s = '%s' names no %s; it is left unbound\n", setting.c_str(), text.c_str(), what);
}

uint32_t key_from_text(const std::string& setting, const std::string& text)
{
    // 0 is also the answer for an unknown name, so `none` is taken out first and is not reported
    // as a mistake.
    if (text == "none")
        return 0;
    const uint32_t key = platform::scancode_from_name(text);
    if (key == 0)
        tell_unknown(setting, text, "key");
    return key;
}

int32_t pad_from_text(const std::string& setting, const std::string& text)
{
    // SDL treats the triggers as axes, not buttons, so their names are matched here and get codes
    // of their own, 100 and 101.
    if (text == "lefttrigger")
        return pad_left_trigger;
    if (text == "righttrigger")
        return pad_right_trigger;
    const int32_t button = platform::pad_button_from_name(text);  // "none" is no button name: -1
    if (button < 0 && text != "none")
        tell_unknown(setting, text, "pad button");
    return button;
}

const char* pad_text(int32_t button)
{
    if (button == pad_left_trigger)
        return "lefttrigger";
    if (button == pad_right_trigger)
        return "righttrigger";
    // A number without a name also prints as `none`, and so reads back as unbound.
    const char* name = button == pad_none ? nullptr : platform::pad_button_name(button);
    return name ? name : "none";
}

uint8_t axis_from_text(const std::string& setting, const std::string& text)
{
    // The position of the match is the axis number that is stored: `right_y` gives 3. The order of
    // `axis_names` must therefore stay SDL's.
    for (int i = 0; i < axis_name_count; ++i)
        if (text == axis_names[i])
            return uint8_t(i);
    if (text != "none")
        tell_unknown(setting, text, "pad axis");
    return axis_none;
}

void read_key(player_bindings& io, const std::map<std::string, std::string>& settings, const std::string& prefix,
              const control_layout& layout, int action)
{
    const std::string setting = prefix + "key_" + key_name(layout, action);
    // The current name wins even when its text is unknown: the action is then unbound and no alias
    // is tried.
    if (const std::string* text = find(settings, setting)) {
        io.keys[action] = key_from_text(setting, *text);
        return;
    }
    for (const key_alias& alias : layout.key_aliases) {
        if (alias.action != action)
            continue;
        const std::string old_setting = prefix + "key_" + alias.name;
        if (const std::string* text = find(settings, old_setting)) {
            const uint32_t key = key_from_text(old_setting, *text);
            // Only a key still at the old default moves. With an `old_key` of 30 and a `new_key`
            // of 40, a saved 30 becomes 40 while a saved 35 stays 35.
            io.keys[action] = key == alias.old_key ? alias.new_key : key;
            return;
        }
    }
}

}  // namespace

const char* default_action_name(int action) { return default_names[action]; }
const char* default_action_label(int action) { return default_labels[action]; }

void default_player_bindings(player_bindings& out, int player, const control_layout& layout)
{
    out.keys = layout.default_keys[player == 0 ? 0 : 1];
    out.pad_buttons = layout.default_pad;
    out.analog_axes.fill(axis_none);
    // `cabinet_inputs_of` is asked only for a key the registry knows. Without inputs the axes keep
    // the `axis_none` filled in above.
    const game::cabinet_inputs* inputs =
        game::find_game(layout.game_key) ? game::cabinet_inputs_of(layout.game_key) : nullptr;
    if (inputs)
        for (int c = 0; c < analog_axis_slots; ++c)
            out.analog_axes[c] = inputs->default_pad_axis[c];
    out.pad = "auto";
    out.steering_standard = layout.steering_curve;
}

void read_player_bindings(player_bindings& io, const std::map<std::string, std::string>& settings, int player,
                          const control_layout& layout)
{
    const std::string prefix = prefix_of(player);
    for (int a = 0; a < action_count; ++a) {
        // A slot without a label is no control of this game, so its settings are ignored and its
        // bindings stay as they were.
        if (!layout.action_labels[a])
            continue;
        read_key(io, settings, prefix, layout, a);
        const std::string setting = prefix + "pad_" + action_name(layout, a);
        if (const std::string* text = find(settings, setting))
            io.pad_buttons[a] = pad_from_text(setting, *text);
    }
    for (int n = 0; n < analog_axis_slots; ++n) {
        const std::string setting = prefix + "analog_" + std::to_string(n);
        if (const std::string* text = find(settings, setting))
            io.analog_axes[n] = axis_from_text(setting, *text);
    }
    // Stored unchecked; `assign_pads` compares any text but `auto` and `none` with the GUIDs of
    // the listed gamepads.
    if (const std::string* text = find(settings, prefix + "pad"))
        io.pad = *text;
    // Leaves early for a game without the curve, so a setting that concerns every game has to be
    // read above this line.
    if (!layout.steering_curve)
        return;
    if (const std::string* text = find(settings, prefix + "steering_curve")) {
        // Each curve has two accepted spellings, but only `arcade` and `standard` are written
        // back. Any other text leaves the curve as it was.
        if (*text == "arcade" || *text == "linear")
            io.steering_standard = false;
        else if (*text == "standard" || *text == "exponential")
            io.steering_standard = true;
        else
            std::fprintf(stderr, "controls: invalid %ssteering_curve '%s'; expected arcade or standard\n",
                         prefix.c_str(), text->c_str());
    }
}

// Writes a line for every labelled action, bound or not: with the line missing, the next read
// would leave the default in place and an unbound control would come back. Keys go out under their
// current names, which the reader prefers to an alias.
void write_player_bindings(const player_bindings& bindings, std::FILE* file, int player,
                           const control_layout& layout)
{
    const char* prefix = prefix_of(player);
    std::fprintf(file, "%spad = %s\n", prefix, bindings.pad.c_str());
    if (layout.steering_curve)
        std::fprintf(file, "%ssteering_curve = %s\n", prefix, bindings.steering_standard ? "standard" : "arcade");
    for (int a = 0; a < action_count; ++a) {
        if (!layout.action_labels[a])
            continue;
        const uint32_t key = bindings.keys[a];
        // A code SDL has no name for is written as none rather than as a
        // line with no value, which a reader would skip.
        const std::string name = key == 0 ? std::string() : platform::scancode_name(key);
        std::fprintf(file, "%skey_%s = %s\n", prefix, key_name(layout, a), name.empty() ? "none" : name.c_str());
    }
    for (int a = 0; a < action_count; ++a)
        if (layout.action_labels[a])
            std::fprintf(file, "%spad_%s = %s\n", prefix, action_name(layout, a), pad_text(bindings.pad_buttons[a]));
    for (int n = 0; n < analog_axis_slots; ++n) {
        const uint8_t axis = bindings.analog_axes[n];
        // `axis_none` is 255, which is not below the 6 known names, so it prints as `none`.
        std::fprintf(file, "%sanalog_%d = %s\n", prefix, n, axis < axis_name_count ? axis_names[axis] : "none");
    }
}
