/*
 * Builds the Controls pages as rows of closures over one record of pointers, and carries out what
 * those rows do. Values are read through the closures, so a row shows the current settings and not
 * those at the time the page was built. Edits go straight into the settings and set the changed
 * flag. A change of controller choice must also be followed by a reassignment of the gamepads,
 * which reads the choices just stored; key, button and axis edits need none.
 */
#include "host/menus/controls_menu/single_controls.h"

#include "core/game_api/records.h"
#include "host/menus/controls_menu/binding_capture.h"
#include "host/menus/controls_menu/binding_rows.h"
#include "host/menus/controls_menu/display_names.h"
#include "host/menus/controls_menu/pad_choices.h"
#include "host/input/live_input/frame_feed.h"
#include "host/menus/menu/menu_ui.h"
#include "host/menus/menu/pages/page_rows.h"
#include "host/user_data/settings/app_settings.h"

#include <algorithm>

namespace {

const char* const coin_help = "A coin for this player in Arcade mode (a cabinet's coin slot). ";

// The flag is optional: without it the edit still stands in the settings, but nothing is told of
// it.
void mark_changed(const single_controls_state& s)
{
    if (s.settings_changed)
        *s.settings_changed = true;
}

// Returns a reference into the shared settings, so writing through it is the edit itself. The
// player is 0 or 1; callers find the other one as 1 - player.
player_bindings& bindings_of(const single_controls_state& s, int player)
{
    return s.settings->players[size_t(player)];
}

// Whether the player's pages offer the action: it has a label, and player
// 2 does without the actions only player 1 has.
bool offered(const control_layout& layout, int player, int action)
{
    return layout.action_labels[size_t(action)] && (player == 0 || layout.player1_only[size_t(action)] == 0);
}

// A channel counts only when the game names it and gives it to this player. Without an inputs
// record no player owns a channel, which keeps the later uses of s.inputs behind this test from
// reading null.
bool owns_analog_channel(const single_controls_state& s, int player, int channel)
{
    return s.inputs && !s.inputs->analog_names[size_t(channel)].empty() &&
           s.inputs->analog_player[size_t(channel)] == player;
}

std::string player_title(int player, const char* page) { return player_label(player) + page; }

menu_page with_back(const single_controls_state& s, menu_page page)
{
    page.rows.push_back(make_back_row(*s.menu));
    return page;
}

}  // namespace

// The closures capture the state record by value, since they run long after this call has returned
// and a captured reference could dangle. The pointers inside still lead to the shared state.
menu_page controls_page(const single_controls_state& s)
{
    menu_page page{"Controls", "", {}};
    const int players = s.layout->two_players ? 2 : 1;
    for (int player = 0; player < players; ++player) {
        menu_item row = action_row(player_label(player), player_label(player) + "'s controller, keys and buttons.",
                                   push_built(s.menu, [s, player] { return player_controls_page(s, player); }));
        // Asked for through a call because one player's action can change the other's choice, as
        // when both want the same controller.
        row.value = [s, player] { return pad_choice_label(s, player); };
        page.rows.push_back(std::move(row));
    }
    if (s.layout->two_players)
        page.rows.push_back(action_row("Swap pads", "Player 1 and player 2 swap controllers.", [s] { swap_pads(s); }));
    return with_back(s, std::move(page));
}

menu_page player_controls_page(const single_controls_state& s, int player)
{
    menu_page page{player_label(player), "", {}};
    page.rows.push_back(setting_row("Pad",
                                    "Which controller this player uses: any free one, a particular one, or none.",
                                    [s, player] { return pad_choice_label(s, player); },
                                    [s, player](int step) { cycle_pad_choice(s, player, step); }));
    page.rows.push_back(action_row("Keyboard", "Change this player's keys.",
                                   push_built(s.menu, [s, player] { return keyboard_page(s, player); })));
    page.rows.push_back(action_row("Pad buttons", s.layout->player_help,
                                   push_built(s.menu, [s, player] { return pad_buttons_page(s, player); })));
    // One owned channel is enough to offer the page. The steering curve row sits on that page too,
    // so a player without a channel is not led to it from here.
    bool analog = false;
    for (int channel = 0; channel < analog_axis_slots; ++channel)
        analog = analog || owns_analog_channel(s, player, channel);
    if (analog)
        page.rows.push_back(action_row("Analog axes", "Pad axes for this player's analog controls.",
                                       push_built(s.menu, [s, player] { return analog_axes_page(s, player); })));
    page.rows.push_back(action_row("Reset to defaults", "Put this player's keys and buttons back as they were.",
                                   [s, player] { reset_player_controls(s, player); }));
    return with_back(s, std::move(page));
}

menu_page keyboard_page(const single_controls_state& s, int player)
{
    menu_page page{player_title(player, " keyboard"), "", {}};
    for (int action = 0; action < action_count; ++action) {
        if (!offered(*s.layout, player, action))
            continue;
        const char* prefix = action == action_coin   ? coin_help
                             : action == action_menu ? "Opens this menu (as Esc always does): for a cabinet's button. "
                                                     : "";
        page.rows.push_back(binding_row(
            s.layout->action_labels[size_t(action)],
            std::string(prefix) + "Select, then press the key to use. Delete clears it.",
            [s, player, action] { return key_display_name(bindings_of(s, player).keys[size_t(action)]); },
            [s, player, action] { open_key_prompt(s, player, action); },
            [s, player, action] {
                // Zero is the code for no key, which the value closure above shows as "-".
                bindings_of(s, player).keys[size_t(action)] = 0;
                mark_changed(s);
            }));
    }
    return with_back(s, std::move(page));
}

menu_page pad_buttons_page(const single_controls_state& s, int player)
{
    menu_page page{player_title(player, " pad buttons"), "", {}};
    // Only the layout's pad actions are walked, in the layout's order, while the keyboard page
    // goes through every action by number.
    for (int action : s.layout->pad_actions) {
        if (!offered(*s.layout, player, action))
            continue;
        const char* prefix = action == action_coin ? coin_help
                             : action == action_menu
                                 ? "Opens this menu. L3 + R3 and the touchpad click (when it isn't set to something "
                                   "else) always do too, and Esc on a keyboard. "
                                 : "";
        page.rows.push_back(binding_row(
            s.layout->action_labels[size_t(action)],
            std::string(prefix) + "Select, then press the button (or trigger) to use. Y (or Delete) clears it." +
                s.layout->pad_buttons_help,
            [s, player, action] { return pad_button_display_name(bindings_of(s, player).pad_buttons[size_t(action)]); },
            [s, player, action] { open_pad_button_prompt(s, player, action); },
            [s, player, action] {
                bindings_of(s, player).pad_buttons[size_t(action)] = pad_none;
                mark_changed(s);
            }));
    }
    return with_back(s, std::move(page));
}

menu_page analog_axes_page(const single_controls_state& s, int player)
{
    menu_page page{player_title(player, " analog axes"), "", {}};
    // The row is handed the address of a field in the settings, so the settings object must stay
    // in place while the page exists.
    if (s.layout->steering_curve)
        page.rows.push_back(steering_curve_row(&bindings_of(s, player).steering_standard, [s] { mark_changed(s); }));
    for (int channel = 0; channel < analog_axis_slots; ++channel) {
        if (!owns_analog_channel(s, player, channel))
            continue;
        page.rows.push_back(binding_row(
            std::string(s.inputs->analog_names[size_t(channel)]), s.layout->analog_help,
            [s, player, channel] { return pad_axis_display_name(bindings_of(s, player).analog_axes[size_t(channel)]); },
            [s, player, channel] { open_axis_prompt(s, player, channel); },
            [s, player, channel] {
                bindings_of(s, player).analog_axes[size_t(channel)] = axis_none;
                mark_changed(s);
            }));
    }
    return with_back(s, std::move(page));
}

// Combines the stored choice with the gamepad open at the moment. An open pad without a name
// becomes "Gamepad", so below an empty name can only mean that no pad is open. "None" is decided
// by the choice alone, whatever the slot holds.
std::string pad_choice_label(const single_controls_state& s, int player)
{
    const pad_slot& pad = (*s.pads)[size_t(player)];
    std::string name;
    if (pad) {
        name = pad->name();
        if (name.empty())
            name = "Gamepad";
    }
    const std::string& choice = bindings_of(s, player).pad;
    if (choice == "none")
        return "None";
    if (choice == "auto")
        return name.empty() ? "Any pad (none connected)" : "Any pad: " + name;
    // The open pad is not checked against the choice: a player bound to a
    // missing controller may have taken any free one.
    return name.empty() ? "Chosen pad (not connected)" : name;
}

// Stores the new choice before reassigning, because the reassignment works from the settings.
void cycle_pad_choice(const single_controls_state& s, int player, int step)
{
    std::string error;
    // Without a list there is nothing but any pad or none to choose.
    const std::vector<std::string> choices =
        pad_choices(*s.gamepads, error).value_or(std::vector<std::string>{"auto", "none"});
    player_bindings& own = bindings_of(s, player);
    // If listing failed, a stored GUID is not in the short list and counts as position 0, so a
    // step of 1 or -1 both land on "none".
    own.pad = step_pad_choice(choices, own.pad, step);
    player_bindings& other = bindings_of(s, 1 - player);
    // Two players may share "auto" or "none", but not one named controller: when player 1 steps
    // onto the GUID player 2 holds, player 2 falls back to "auto".
    if (names_a_pad(own.pad) && other.pad == own.pad)
        other.pad = "auto";
    mark_changed(s);
    reassign_pads(s);
}

// Exchanges the pads that are open now, not the stored choices. If player 1 has a pad open and
// player 2 has none, player 1's choice becomes "none" and player 2's becomes that pad's GUID. A
// choice of "auto" is thus replaced by a fixed one.
void swap_pads(const single_controls_state& s)
{
    player_pads& pads = *s.pads;
    std::array<std::string, 2> guid;
    for (size_t p = 0; p < 2; ++p)
        guid[p] = pads[p] ? gamepad_guid_string(*s.gamepads, pads[p]->id()) : "none";
    if (guid[0] == guid[1]) {
        // Two pads of one model (or none): their GUID cannot tell them apart
        // in the settings, so the players exchange them through the swap flag.
        *s.pad_swap = !*s.pad_swap;
        // The open pads change hands directly, so this path needs no reassignment and leaves both
        // stored choices as they were.
        std::swap(pads[0], pads[1]);
        // Each player's edges and pulses belonged to the other pad.
        if (s.input_states)
            *s.input_states = {};
        return;
    }
    // Both GUIDs were read before either choice is written, and the reassignment comes last so
    // that it sees the finished pair.
    bindings_of(s, 0).pad = guid[1];
    bindings_of(s, 1).pad = guid[0];
    mark_changed(s);
    reassign_pads(s);
}

// The defaults are built in a separate record and then replace the player's bindings as a whole,
// so no earlier edit survives.
void reset_player_controls(const single_controls_state& s, int player)
{
    player_bindings fresh;
    default_player_bindings(fresh, player, *s.layout);
    bindings_of(s, player) = fresh;
    player_bindings& other = bindings_of(s, 1 - player);
    // A default key that the other player had taken is cleared there, so that one key does not
    // serve both: if player 2 had bound player 1's default start key, that action of player 2 is
    // left without a key. Zero is skipped, as it means no key.
    for (uint32_t key : fresh.keys)
        if (key != 0)
            std::replace(other.keys.begin(), other.keys.end(), key, uint32_t(0));
    mark_changed(s);
    reassign_pads(s);
}

void reassign_pads(const single_controls_state& s)
{
    // The call below needs a reference to input states even when the front end supplies none; this
    // local array then takes any reset and is dropped.
    std::array<player_input_state, 2> unused;
    reassign_player_pads(*s.gamepads, *s.pads, *s.settings, *s.pad_swap, s.input_states ? *s.input_states : unused);
}
