/*
 * Turns the next suitable input event into a binding, for the single window's settings and for the
 * two-cabinet window's players. Each prompt gives the menu a callback; the callback lets a capture
 * function judge the event, releases the code from other holders, stores it and then marks or
 * applies the change. It returns false for an event that does not fit, so the prompt goes on
 * waiting, and true once it is settled. Releasing has to come before storing, because the release
 * also covers the action being bound and would wipe the new code.
 */
#include "host/menus/controls_menu/binding_capture.h"

#include "core/game_api/records.h"
#include "host/menus/controls_menu/cabinet_controls.h"
#include "host/menus/controls_menu/display_names.h"
#include "host/menus/controls_menu/single_controls.h"
#include "host/menus/menu/menu_ui.h"
#include "host/menus/menu/pages/cabinet_pages.h"
#include "host/user_data/settings/app_settings.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <span>

namespace {

// The shell's own hot keys, which no action may take. The two-cabinet
// window leaves F4 to the players.
constexpr std::array<uint32_t, 9> single_reserved_keys{
    SDL_SCANCODE_P,  SDL_SCANCODE_TAB, SDL_SCANCODE_F3,  SDL_SCANCODE_F4,  SDL_SCANCODE_F5,
    SDL_SCANCODE_F6, SDL_SCANCODE_F9,  SDL_SCANCODE_F11, SDL_SCANCODE_F12,
};
constexpr std::array<uint32_t, 8> cabinet_reserved_keys{
    SDL_SCANCODE_P,  SDL_SCANCODE_TAB, SDL_SCANCODE_F3,  SDL_SCANCODE_F5,
    SDL_SCANCODE_F6, SDL_SCANCODE_F9,  SDL_SCANCODE_F11, SDL_SCANCODE_F12,
};
// Wired by the live input to input port 0 (coins, test, service).
constexpr std::array<uint32_t, 4> fixed_keys{SDL_SCANCODE_5, SDL_SCANCODE_6, SDL_SCANCODE_F2, SDL_SCANCODE_9};

// Past these a trigger counts as pulled: a pad-button prompt wants it
// clearly past the live input's own 16000, an axis prompt takes 16000.
constexpr int trigger_as_button = 16000;
constexpr int axis_moved = 15999;

// What an event means to a prompt.
struct capture {
    // ignored leaves the prompt open, kept ends it without a change, and bound ends it with
    // `code`, which may be the value for no binding.
    enum kind_t { ignored, kept, bound } kind = ignored;
    int32_t code = 0;  // the new binding when bound
};

bool contains(std::span<const uint32_t> keys, uint32_t key)
{
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Reads the key member of the event union, so callers check for SDL_KEYDOWN first.
bool clears(const SDL_Event& e)
{
    return e.key.keysym.scancode == SDL_SCANCODE_BACKSPACE || e.key.keysym.scancode == SDL_SCANCODE_DELETE;
}

capture key_capture(const SDL_Event& e, std::span<const uint32_t> reserved)
{
    if (e.type != SDL_KEYDOWN)
        return {};
    // Clearing is a binding to 0. Neither list of refused keys holds 0, so it passes the test
    // below, while a refused key is ignored and the prompt stays open. Escape has no case here and
    // must be dealt with before an event reaches this function.
    const uint32_t code = clears(e) ? 0 : uint32_t(e.key.keysym.scancode);
    if (contains(reserved, code) || contains(fixed_keys, code))
        return {};
    return {capture::bound, int32_t(code)};
}

capture pad_button_capture(const SDL_Event& e, int action)
{
    switch (e.type) {
    case SDL_KEYDOWN:
        // The keyboard can only clear a pad button; other keys are ignored.
        return clears(e) ? capture{capture::bound, pad_none} : capture{};
    case SDL_CONTROLLERBUTTONDOWN:
        // View leaves the prompt where it cannot be a binding of its own:
        // every action below Coin and Menu.
        if (e.cbutton.button == pad_button_back && action <= action_start)
            return {capture::kept};
        return {capture::bound, int32_t(e.cbutton.button)};
    // Triggers report as axes, so a pull is turned into a button code of its own. Stick movement
    // and a light pull are ignored, and the prompt waits for further motion.
    case SDL_CONTROLLERAXISMOTION:
        if (e.caxis.value > trigger_as_button && e.caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT)
            return {capture::bound, pad_left_trigger};
        if (e.caxis.value > trigger_as_button && e.caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT)
            return {capture::bound, pad_right_trigger};
        return {};
    default:
        return {};
    }
}

capture axis_capture(const SDL_Event& e)
{
    if (e.type == SDL_KEYDOWN)
        return clears(e) ? capture{capture::bound, axis_none} : capture{};
    if (e.type != SDL_CONTROLLERAXISMOTION || e.caxis.axis > SDL_CONTROLLER_AXIS_TRIGGERRIGHT)
        return {};
    const int value = e.caxis.value;
    // SDL numbers the two triggers after the four stick axes. A trigger rests at 0 and moves one
    // way, while a stick counts in both directions: -20000 on a stick is a move, 15999 is not,
    // 16000 is. The axis number alone is bound, without the direction.
    const bool trigger = e.caxis.axis >= SDL_CONTROLLER_AXIS_TRIGGERLEFT;
    const bool moved = trigger ? value > axis_moved : (value > axis_moved || value < -axis_moved);
    return moved ? capture{capture::bound, int32_t(e.caxis.axis)} : capture{};
}

// A key goes to one action of one player only: every other holder lets go.
template <typename Players>
void release_key(Players& players, uint32_t key)
{
    // 0 stands for no key, and any number of actions may hold it.
    if (key == 0)
        return;
    for (player_bindings& b : players)
        std::replace(b.keys.begin(), b.keys.end(), key, uint32_t(0));
}

// Within one player a pad button serves one action of the pad-buttons page.
void release_pad_button(player_bindings& b, const control_layout& layout, int32_t code)
{
    // Looks only at the actions listed in the layout, so one outside that list may keep the same
    // code. For pad_none the loop changes nothing.
    for (int action : layout.pad_actions)
        if (b.pad_buttons[size_t(action)] == code)
            b.pad_buttons[size_t(action)] = pad_none;
}

std::string single_player_text(int player) { return player == 0 ? " (player 1)" : " (player 2)"; }

const char* const axis_prompt = "Move the desired stick axis or squeeze a trigger. Esc keeps the current binding.";

void mark_bindings_changed(const single_controls_state& s)
{
    // The flag is optional; without it the binding still changes but nobody is told.
    if (s.settings_changed)
        *s.settings_changed = true;
}

}  // namespace

void open_key_prompt(const single_controls_state& s, int player, int action)
{
    const std::string text = "Press a key for " + std::string(action_display_name(*s.layout, action)) +
                             single_player_text(player) + ". Backspace or Delete clears it, Esc keeps it.";
    // The callback copies `s`, so the caller's struct may go away, but the settings, layout and
    // menu it points to must outlive the prompt.
    s.menu->prompt(
        text,
        [s, player, action](const SDL_Event& e) {
            const capture got = key_capture(e, single_reserved_keys);
            if (got.kind != capture::bound)
                return false;
            // Searches both players, this one included: if player 2 held the key for another
            // action, that action is left without one.
            release_key(s.settings->players, uint32_t(got.code));
            s.settings->players[size_t(player)].keys[size_t(action)] = uint32_t(got.code);
            mark_bindings_changed(s);
            return true;
        },
        {});
}

void open_pad_button_prompt(const single_controls_state& s, int player, int action)
{
    const std::string text = "Press a pad button for " + std::string(action_display_name(*s.layout, action)) +
                             single_player_text(player) +
                             (action <= action_start ? ". View or Esc keeps it; Delete clears it."
                                                     : ". Esc keeps it; Delete clears it.");
    s.menu->prompt(
        text,
        [s, player, action](const SDL_Event& e) {
            const capture got = pad_button_capture(e, action);
            // kept returns true and so closes the prompt with the old button in place; ignored
            // returns false.
            if (got.kind != capture::bound)
                return got.kind == capture::kept;
            player_bindings& b = s.settings->players[size_t(player)];
            // Other players are not touched, as each has a pad of their own and the same button
            // code can serve them all.
            release_pad_button(b, *s.layout, got.code);
            b.pad_buttons[size_t(action)] = got.code;
            mark_bindings_changed(s);
            return true;
        },
        {});
}

void open_axis_prompt(const single_controls_state& s, int player, int channel)
{
    s.menu->prompt(
        axis_prompt,
        [s, player, channel](const SDL_Event& e) {
            const capture got = axis_capture(e);
            if (got.kind != capture::bound)
                return false;
            player_bindings& b = s.settings->players[size_t(player)];
            // The moved axis leaves the player's other channels.
            for (int j = 0; j < analog_axis_slots && s.inputs; ++j)
                if (j != channel && s.inputs->analog_player[size_t(j)] == player &&
                    b.analog_axes[size_t(j)] == got.code)
                    b.analog_axes[size_t(j)] = axis_none;
            b.analog_axes[size_t(channel)] = uint8_t(got.code);
            mark_bindings_changed(s);
            return true;
        },
        {});
}

void open_key_prompt(cabinet_controls& c, int player, int action)
{
    const std::string text = "Press a key for " + std::string(action_display_name(*c.layout, action)) + " (" +
                             player_label(player) + ")." + " Backspace or Delete clears it; Esc keeps it.";
    // The callback holds `c` by reference, so the controls record has to outlive the open prompt,
    // unlike the single window's copied state.
    c.cabinets->menu->prompt(
        text,
        [&c, player, action](const SDL_Event& e) {
            const capture got = key_capture(e, cabinet_reserved_keys);
            if (got.kind != capture::bound)
                return false;
            release_key(c.bindings, uint32_t(got.code));
            c.bindings[size_t(player)].keys[size_t(action)] = uint32_t(got.code);
            // The release may have taken the key from any player, so each one's bindings are
            // passed on, not just this player's.
            apply_every_player(c);
            return true;
        },
        {});
}

void open_pad_button_prompt(cabinet_controls& c, int player, int action)
{
    const std::string text = "Press a controller button for " + std::string(action_display_name(*c.layout, action)) +
                             " (" + player_label(player) + "). Delete clears it; Esc keeps it.";
    c.cabinets->menu->prompt(
        text,
        [&c, player, action](const SDL_Event& e) {
            const capture got = pad_button_capture(e, action);
            if (got.kind != capture::bound)
                return got.kind == capture::kept;
            player_bindings& b = c.bindings[size_t(player)];
            release_pad_button(b, *c.layout, got.code);
            b.pad_buttons[size_t(action)] = got.code;
            // Only this player's buttons changed, so applying one player is enough.
            apply_player_bindings(c, player);
            return true;
        },
        {});
}

void open_axis_prompt(cabinet_controls& c, int player, int channel)
{
    c.cabinets->menu->prompt(
        axis_prompt,
        [&c, player, channel](const SDL_Event& e) {
            const capture got = axis_capture(e);
            if (got.kind != capture::bound)
                return false;
            player_bindings& b = c.bindings[size_t(player)];
            // Each cabinet has its player's channels, whichever player the
            // game gives them, so the axis leaves every other channel.
            for (int j = 0; j < analog_axis_slots; ++j)
                if (j != channel && b.analog_axes[size_t(j)] == got.code)
                    b.analog_axes[size_t(j)] = axis_none;
            b.analog_axes[size_t(channel)] = uint8_t(got.code);
            apply_player_bindings(c, player);
            return true;
        },
        {});
}
