/*
 * Builds the two-cabinet window's control pages and carries out their changes. The record's
 * bindings are the master copy: rows edit them through callbacks, then the apply functions copy
 * them into the running cabinets' settings, hand out the pads again and refresh the menu. An edit
 * that can touch other players has to apply those too, or their cabinets keep stale bindings.
 * Pages and callbacks hold references to the record and to a player's bindings in it, so both must
 * stay in place while a page is open.
 */
#include "host/menus/controls_menu/cabinet_controls.h"

#include "core/game_api/registry.h"
#include "host/menus/controls_menu/binding_capture.h"
#include "host/menus/controls_menu/binding_rows.h"
#include "host/menus/controls_menu/display_names.h"
#include "host/menus/controls_menu/pad_choices.h"
#include "host/games/game_host/game_host.h"
#include "host/menus/menu/menu_ui.h"
#include "host/menus/menu/pages/cabinet_pages.h"
#include "host/menus/menu/pages/page_rows.h"
#include "host/user_data/settings/app_settings.h"

#include <algorithm>
#include <cstdio>

namespace {

menu_ui& menu_of(const cabinet_controls& c) { return *c.cabinets->menu; }

bool has_analog_channel(const cabinet_controls& c)
{
    const game::cabinet_inputs* inputs = cabinet_inputs_for(c);
    return inputs && std::any_of(inputs->analog_names.begin(), inputs->analog_names.end(),
                                 [](std::string_view name) { return !name.empty(); });
}

menu_page with_back(const cabinet_controls& c, menu_page page)
{
    page.rows.push_back(make_cabinet_back_row(menu_of(c)));
    return page;
}

// 0 means an empty slot, and also no preference in `preferred`.
uint32_t id_of(const pad_slot& pad) { return pad ? pad->id() : 0; }

}  // namespace

// The game's own limit is cut to the number of player slots before it becomes an int, so a large
// value cannot turn negative. The result is safe as a bound for indexing the per-player arrays.
int max_players(const cabinet_controls& c)
{
    // Without a description the mode shows the players it runs.
    const int allowed = c.multiplayer ? int(std::min<uint32_t>(c.multiplayer->max_players, cabinet_player_slots))
                                      : c.cabinets->players;
    return std::clamp(allowed, 0, cabinet_player_slots);
}

const game::cabinet_inputs* cabinet_inputs_for(const cabinet_controls& c)
{
    // Null for a key the registry does not know; callers then offer no analog channels.
    return game::find_game(c.layout->game_key) ? game::cabinet_inputs_of(c.layout->game_key) : nullptr;
}

menu_page cabinet_controls_page(cabinet_controls& c)
{
    menu_page page{"Controls", "", {}};
    // Every player the game allows has a row, joined or not: bindings can
    // be set up before a player joins.
    for (int player = 0; player < max_players(c); ++player) {
        menu_item row = action_row(player_label(player), "This player's controller, keys, buttons and axes.",
                                   push_built(&menu_of(c), [&c, player] { return cabinet_player_page(c, player); }));
        // A callback rather than a fixed text, so the row can follow a pad that connects or a
        // choice made on the player's page.
        row.value = [&c, player] { return cabinet_pad_choice_label(c, player); };
        page.rows.push_back(std::move(row));
    }
    page.rows.push_back(action_row("Swap controllers", "Swap Player 1 and Player 2's connected controllers.",
                                   [&c] { swap_controllers(c); }));
    return with_back(c, std::move(page));
}

menu_page cabinet_player_page(cabinet_controls& c, int player)
{
    menu_page page{player_label(player), "", {}};
    page.rows.push_back(setting_row("Controller", "Choose any free controller, a specific controller, or none.",
                                    [&c, player] { return cabinet_pad_choice_label(c, player); },
                                    [&c, player](int step) { cycle_cabinet_pad_choice(c, player, step); }));
    page.rows.push_back(action_row("Keyboard", "Change this player's keyboard bindings.",
                                   push_built(&menu_of(c), [&c, player] { return cabinet_keyboard_page(c, player); })));
    page.rows.push_back(
        action_row("Pad buttons", "Change this player's controller buttons.",
                   push_built(&menu_of(c), [&c, player] { return cabinet_pad_buttons_page(c, player); })));
    // The row is left out when the game names no analog channel, since the page would have no axis
    // to bind.
    if (has_analog_channel(c))
        page.rows.push_back(
            action_row("Analog axes", c.multiplayer ? c.multiplayer->analog_axes_help : "",
                       push_built(&menu_of(c), [&c, player] { return cabinet_analog_axes_page(c, player); })));
    page.rows.push_back(action_row("Reset to defaults",
                                   "Restore this player's original controller and keyboard bindings.",
                                   [&c, player] { reset_cabinet_player_controls(c, player); }));
    return with_back(c, std::move(page));
}

menu_page cabinet_keyboard_page(cabinet_controls& c, int player)
{
    menu_page page{player_label(player) + " keyboard", "", {}};
    player_bindings& b = c.bindings[size_t(player)];
    for (int action = 0; action < action_count; ++action) {
        // A null label marks an action this game does not offer.
        if (!c.layout->action_labels[size_t(action)])
            continue;
        page.rows.push_back(binding_row(
            c.layout->action_labels[size_t(action)],
            "Select, then press the key to use. Delete clears it. Esc keeps the current binding.",
            [&b, action] { return key_display_name(b.keys[size_t(action)]); },
            [&c, player, action] { open_key_prompt(c, player, action); },
            [&c, &b, player, action] {
                // Clearing takes nothing from other players, so applying this one is enough.
                b.keys[size_t(action)] = 0;
                apply_player_bindings(c, player);
            }));
    }
    return with_back(c, std::move(page));
}

menu_page cabinet_pad_buttons_page(cabinet_controls& c, int player)
{
    menu_page page{player_label(player) + " pad buttons", "", {}};
    player_bindings& b = c.bindings[size_t(player)];
    for (int action : c.layout->pad_actions) {
        if (!c.layout->action_labels[size_t(action)])
            continue;
        page.rows.push_back(binding_row(
            c.layout->action_labels[size_t(action)],
            "Select, then press a controller button or trigger. Y or Delete clears it.",
            [&b, action] { return pad_button_display_name(b.pad_buttons[size_t(action)]); },
            [&c, player, action] { open_pad_button_prompt(c, player, action); },
            [&c, &b, player, action] {
                b.pad_buttons[size_t(action)] = pad_none;
                apply_player_bindings(c, player);
            }));
    }
    return with_back(c, std::move(page));
}

menu_page cabinet_analog_axes_page(cabinet_controls& c, int player)
{
    menu_page page{player_label(player) + " analog axes", "", {}};
    player_bindings& b = c.bindings[size_t(player)];
    if (c.layout->steering_curve)
        page.rows.push_back(
            steering_curve_row(&b.steering_standard, [&c, player] { apply_player_bindings(c, player); }));
    if (const game::cabinet_inputs* inputs = cabinet_inputs_for(c)) {
        for (int channel = 0; channel < analog_axis_slots; ++channel) {
            // The slot number, not the row's position, is what the callbacks keep, so skipping
            // unnamed channels does not shift the bindings.
            if (inputs->analog_names[size_t(channel)].empty())
                continue;
            page.rows.push_back(binding_row(
                std::string(inputs->analog_names[size_t(channel)]),
                "Select and move a stick axis or squeeze a trigger.",
                [&b, channel] { return pad_axis_display_name(b.analog_axes[size_t(channel)]); },
                [&c, player, channel] { open_axis_prompt(c, player, channel); },
                [&c, &b, player, channel] {
                    b.analog_axes[size_t(channel)] = axis_none;
                    apply_player_bindings(c, player);
                }));
        }
    }
    return with_back(c, std::move(page));
}

// The stored choice is "none", "auto" or a controller's GUID text. The label joins that wish with
// the pad actually held, so a chosen controller that is away reads as not connected even while the
// player holds another.
std::string cabinet_pad_choice_label(cabinet_controls& c, int player)
{
    const std::string& choice = c.bindings[size_t(player)].pad;
    const pad_slot& pad = c.pads[size_t(player)];
    if (choice == "none")
        return "None";
    if (choice == "auto")
        return pad && !pad->name().empty() ? "Any pad: " + pad->name() : "Any pad (none connected)";
    // Only the chosen controller itself counts as connected, not another
    // one the player took while it is missing.
    if (!pad || gamepad_guid_string(*c.gamepads, pad->id()) != choice)
        return "Chosen pad (not connected)";
    const std::string name = pad->name();
    return name.empty() ? "Chosen pad" : name;
}

void cycle_cabinet_pad_choice(cabinet_controls& c, int player, int step)
{
    std::string error;
    const std::optional<std::vector<std::string>> choices = pad_choices(*c.gamepads, error);
    // Without a list there is nothing to step through, so the choice stays as it was.
    if (!choices) {
        std::fprintf(stderr, "two cabinets: could not enumerate controllers: %s\n", error.c_str());
        return;
    }
    std::string& own = c.bindings[size_t(player)].pad;
    own = step_pad_choice(*choices, own, step);
    // Two players cannot both name one controller. If player 1 steps onto the GUID that player 2
    // has chosen, player 2 falls back to "auto".
    for (int other = 0; other < max_players(c); ++other)
        if (other != player && names_a_pad(own) && c.bindings[size_t(other)].pad == own)
            c.bindings[size_t(other)].pad = "auto";
    // The new choice decides; no player keeps a pad by preference.
    c.preferred.fill(0);
    // The stepping player goes first, but each call hands out pads for all the players. The others
    // still need their own call, as a choice just turned to "auto" has to reach their cabinet's
    // settings.
    apply_player_bindings(c, player);
    for (int other = 0; other < max_players(c); ++other)
        if (other != player)
            apply_player_bindings(c, other);
}

void swap_controllers(cabinet_controls& c)
{
    // Both the stored choices and the held pads change places. Swapping one without the other
    // would let the next assignment undo the swap.
    std::swap(c.bindings[0].pad, c.bindings[1].pad);
    std::swap(c.pads[0], c.pads[1]);
    // Recording the new holders as preferred asks the assignment below to leave each pad where the
    // swap put it, which matters when both choices are "auto".
    c.preferred[0] = id_of(c.pads[0]);
    c.preferred[1] = id_of(c.pads[1]);
    // A nonzero entry is the id of the pad player 2 joined with, so it follows the swap; 0 means
    // not joined and is left alone. A queued join is moved the same way while one cabinet runs.
    if (c.joined[1] != 0)
        c.joined[1] = c.preferred[1];
    if (c.queued_join != 0 && c.cabinets->players == 1)
        c.queued_join = c.preferred[1];
    // Each player's edges and pulses belonged to the other pad.
    if (c.reset_input_state) {
        c.reset_input_state(0);
        c.reset_input_state(1);
    }
    // Comes last, because the assignment inside reads the choices, pads and preferences set above.
    apply_player_bindings(c, 0);
    apply_player_bindings(c, 1);
}

void reset_cabinet_player_controls(cabinet_controls& c, int player)
{
    player_bindings fresh;
    // Only the first two players have default keys.
    default_player_bindings(fresh, player == 0 ? 0 : 1, *c.layout);
    // Players from the third on were filled from player 2's defaults. Their keys are emptied so
    // that they do not take player 2's, while the other defaults remain.
    if (player >= 2)
        fresh.keys.fill(0);
    c.bindings[size_t(player)] = fresh;
    // The restored keys are taken from whoever holds them now, which keeps one key on one action.
    // If player 2 had bound one of player 1's default keys, resetting player 1 leaves that action
    // of player 2 without a key.
    for (int other = 0; other < max_players(c); ++other) {
        if (other == player)
            continue;
        std::array<uint32_t, action_count>& keys = c.bindings[size_t(other)].keys;
        for (uint32_t key : fresh.keys)
            if (key != 0)
                std::replace(keys.begin(), keys.end(), key, uint32_t(0));
    }
    // Other players may have lost keys in the loop, so they are applied as well.
    apply_every_player(c);
}

void apply_player_bindings(cabinet_controls& c, int player)
{
    // A player without a running cabinet has no settings to copy into; the bindings wait in the
    // record, and the pads are still assigned below.
    if (player < c.cabinets->players && player < cabinet_menu_state::place_count) {
        cabinet_menu_state::place& cabinet = c.cabinets->places[size_t(player)];
        if (cabinet.settings) {
            // Each cabinet has settings of its own, in which its player is always the first:
            // player 2's bindings go to players[0] of the second cabinet.
            cabinet.settings->players[0] = c.bindings[size_t(player)];
            cabinet.settings_dirty = true;
        }
    }
    // Runs on every apply, since the player's pad choice may be what changed. It works on all the
    // slots at once, so another player's pad can change too.
    assign_cabinet_pads(*c.gamepads, c.pads, c.bindings, false, c.preferred);
    menu_of(c).refresh();
}

void apply_every_player(cabinet_controls& c)
{
    // Goes up to the players allowed, not those running, so bindings set up before a join are
    // covered as well.
    for (int i = 0; i < max_players(c); ++i)
        apply_player_bindings(c, i);
}
