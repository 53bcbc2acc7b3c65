// The single cabinet's Controls pages: their rows, the controller choice
// with its label, Swap pads and Reset to defaults.

#include "controls_menu_fixture.h"
#include "host/menus/menu/pages/single_pages.h"

namespace {

using namespace controls_menu_test;
using strings = std::vector<std::string>;

TEST_F(single_bench, the_root_pages_controls_row_opens_the_controls_page)
{
    single_menu_state root;
    root.menu = &menu;
    root.settings = &settings;
    // The state is captured by value, but its pointers still lead to the bench, so the page is
    // built from live settings when the row is activated.
    root.controls_page = [s = state()] { return controls_page(s); };
    activate(menu, root_page(root), "Controls");
    EXPECT_EQ(menu.pages().back().title, "Controls");
    EXPECT_EQ(row_labels(menu.pages().back()), (strings{"Player 1", "Back"}));
}

TEST_F(single_bench, controls_page_offers_player_2_only_with_a_second_player)
{
    EXPECT_EQ(row_labels(controls_page(state())), (strings{"Player 1", "Back"}));
    layout = &two_player_layout();
    // A fresh state() is needed to pick up the new layout; the one used above still held the
    // racing layout.
    const menu_page page = controls_page(state());
    EXPECT_EQ(page.title, "Controls");
    EXPECT_EQ(row_labels(page), (strings{"Player 1", "Player 2", "Swap pads", "Back"}));
    EXPECT_EQ(find_row(page, "Player 2").help, "Player 2's controller, keys and buttons.");
    EXPECT_EQ(find_row(page, "Back").help, "Back to the previous page.");

    activate(menu, page, "Player 2");
    EXPECT_EQ(menu.pages().back().title, "Player 2");
}

// The row depends on who owns a channel, not on the layout. The racing inputs give player 2
// nothing even with the two-player layout; the second set gives that player channel 3.
TEST_F(single_bench, player_page_has_analog_axes_only_for_a_player_owning_a_channel)
{
    layout = &two_player_layout();
    const menu_page first = player_controls_page(state(), 0);
    EXPECT_EQ(row_labels(first),
              (strings{"Pad", "Keyboard", "Pad buttons", "Analog axes", "Reset to defaults", "Back"}));
    EXPECT_EQ(find_row(first, "Pad buttons").help, layout->player_help);
    EXPECT_EQ(row_labels(player_controls_page(state(), 1)),
              (strings{"Pad", "Keyboard", "Pad buttons", "Reset to defaults", "Back"}));
    inputs = &two_player_inputs();
    EXPECT_EQ(row_labels(player_controls_page(state(), 1)),
              (strings{"Pad", "Keyboard", "Pad buttons", "Analog axes", "Reset to defaults", "Back"}));
    // Player 1's full page has six rows, so five remain without Analog axes.
    inputs = nullptr;
    EXPECT_EQ(row_labels(player_controls_page(state(), 0)).size(), 5u) << "no channels: no Analog axes row";

    activate(menu, player_controls_page(state(), 0), "Keyboard");
    EXPECT_EQ(menu.pages().back().title, "Player 1 keyboard");
}

TEST_F(single_bench, keyboard_page_lists_labelled_actions_with_coin_and_menu_help)
{
    const menu_page page = keyboard_page(state(), 0);
    EXPECT_EQ(row_labels(page), (strings{"Shift Up", "Shift Down", "Steer Left", "Steer Right", "Accelerator", "Brake",
                                         "Cycle camera", "Look back", "Start", "Coin", "Menu", "Back"}));
    EXPECT_EQ(find_row(page, "Shift Up").help, "Select, then press the key to use. Delete clears it.");
    EXPECT_EQ(find_row(page, "Coin").help, "A coin for this player in Arcade mode (a cabinet's coin slot). Select, "
                                           "then press the key to use. Delete clears it.");
    // rfind with position 0 can match only at the very start, so this checks the beginning of the
    // help text and leaves the rest free.
    EXPECT_EQ(find_row(page, "Menu").help.rfind("Opens this menu (as Esc always does): for a cabinet's button. ", 0),
              0u);
    EXPECT_EQ(value_of(page, "Shift Up"), "X");
    EXPECT_EQ(value_of(page, "Coin"), "-");

    // The page was built before this change. Its value callback reads the binding on each call, so
    // the same row then shows a dash.
    find_row(page, "Shift Up").on_clear();
    EXPECT_EQ(settings.players[0].keys[0], 0u);
    EXPECT_TRUE(changed);
    EXPECT_EQ(value_of(page, "Shift Up"), "-") << "values follow the live bindings";

    layout = &two_player_layout();
    const strings second = row_labels(keyboard_page(state(), 1));
    // Ten actions and Back: the eleven labelled actions less Menu, which the layout marks as
    // player 1's only.
    EXPECT_EQ(second.size(), 11u);
    EXPECT_EQ(std::count(second.begin(), second.end(), "Menu"), 0) << "Menu is player 1's only";
}

TEST_F(single_bench, pad_buttons_page_follows_the_layouts_order)
{
    const menu_page page = pad_buttons_page(state(), 0);
    EXPECT_EQ(page.title, "Player 1 pad buttons");
    EXPECT_EQ(row_labels(page),
              (strings{"Shift Up", "Shift Down", "Cycle camera", "Look back", "Start", "Coin", "Menu", "Back"}));
    // Seven values for eight rows, so the loop stops before Back. Look back has no default button
    // and shows a dash.
    const strings values{"A", "B", "Y", "-", "Start", "D-pad up", "View"};
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(page.rows[i].value(), values[i]) << page.rows[i].label;
    EXPECT_EQ(find_row(page, "Look back").help,
              "Select, then press the button (or trigger) to use. Y (or Delete) clears it.");
    EXPECT_EQ(find_row(page, "Menu").help.rfind("Opens this menu. L3 + R3 and the touchpad click", 0), 0u);

    find_row(page, "Start").on_clear();
    EXPECT_EQ(settings.players[0].pad_buttons[action_start], pad_none);
    EXPECT_TRUE(changed);
}

TEST_F(single_bench, analog_axes_page_and_the_steering_curve)
{
    // Starting from Standard makes the three flips below read Arcade, Standard, Arcade.
    settings.players[0].steering_standard = true;
    const menu_page page = analog_axes_page(state(), 0);
    EXPECT_EQ(row_labels(page), (strings{"Steering curve", "Wheel", "Accelerator", "Brake", "Back"}));
    EXPECT_EQ(value_of(page, "Wheel"), "Left stick X");
    EXPECT_EQ(value_of(page, "Accelerator"), "Right trigger");
    EXPECT_EQ(find_row(page, "Brake").help, layout->analog_help);

    // Left, Right and activation each flip it.
    menu.push_page(page);
    // Row 0 is the steering curve. The menu works on the page pushed to it, while the checks read
    // the local `page`; both agree because their rows reach the same settings.
    menu.select(0, false);
    const strings seen_after = {"Arcade", "Standard", "Arcade"};
    menu.change_value(-1);
    EXPECT_EQ(value_of(page, "Steering curve"), seen_after[0]);
    menu.change_value(+1);
    EXPECT_EQ(value_of(page, "Steering curve"), seen_after[1]);
    menu.activate_selected();
    EXPECT_EQ(value_of(page, "Steering curve"), seen_after[2]);
    EXPECT_TRUE(changed);

    // Clearing a channel stores axis_none in that channel's own slot, here slot 0 for Wheel, and
    // leaves the page usable as it is.
    find_row(page, "Wheel").on_clear();
    EXPECT_EQ(settings.players[0].analog_axes[0], axis_none);
    EXPECT_EQ(value_of(page, "Wheel"), "-");
}

TEST_F(single_bench, pad_choice_label)
{
    // The label follows the pad the player actually holds before the stored choice. In the last
    // case guid_b is chosen but guid_a is connected and taken, so the label is that pad's name;
    // only with no pad held does it say the chosen one is not connected.
    const struct {
        const char* name;
        std::string choice;
        bool connected;
        std::string pad_name;
        std::string label;
    } cases[] = {
        {"any pad, named", "auto", true, "Arcade Stick", "Any pad: Arcade Stick"},
        {"any pad, nameless", "auto", true, "", "Any pad: Gamepad"},
        {"any pad, none open", "auto", false, "", "Any pad (none connected)"},
        {"none even with a pad", "none", true, "Arcade Stick", "None"},
        {"chosen and open", guid_a, true, "Arcade Stick", "Arcade Stick"},
        {"chosen and nameless", guid_a, true, "", "Gamepad"},
        {"chosen, missing", guid_b, false, "", "Chosen pad (not connected)"},
        {"chosen missing, another taken", guid_b, true, "Arcade Stick", "Arcade Stick"},
    };
    // Keeps player 2 from taking the single pad, which would otherwise go to that player when
    // player 1 chooses none.
    settings.players[1].pad = "none";
    for (const auto& c : cases) {
        // Forgets the previous case's assignment, so each label depends only on its own row of the
        // table.
        pads = {};
        settings.players[0].pad = c.choice;
        if (c.connected)
            connect({{1, guid_a, false, c.pad_name}});
        else
            connect({});
        EXPECT_EQ(pad_choice_label(state(), 0), c.label) << c.name;
    }
}

TEST_F(single_bench, cycling_the_pad_goes_through_every_choice_and_reassigns)
{
    connect({{1, guid_a, false, "First"}, {2, guid_b, false, "Second"}});
    const menu_page page = player_controls_page(state(), 0);
    strings seen;
    // Two pads plus the fixed choices auto and none make a ring of four: auto, guid_a, guid_b,
    // none. Four steps from auto therefore visit each choice and end on auto again.
    for (int i = 0; i < 4; ++i) {
        find_row(page, "Pad").on_change(+1);
        seen.push_back(settings.players[0].pad);
    }
    EXPECT_EQ(seen, (strings{guid_a, guid_b, "none", "auto"}));
    EXPECT_TRUE(changed);

    // The loop left the choice at auto, the first in the ring, so one step left wraps to none, the
    // last.
    find_row(page, "Pad").on_change(-1);
    EXPECT_EQ(settings.players[0].pad, "none") << "left from the first choice wraps";
    EXPECT_FALSE(pads[0]) << "the pads were reassigned: none for player 1";

    // Activating the row steps it like Right.
    settings.players[0].pad = "auto";
    activate(menu, page, "Pad");
    EXPECT_EQ(settings.players[0].pad, guid_a);
    ASSERT_TRUE(pads[0]);
    EXPECT_EQ(pads[0]->id(), 1u);

    // A choice no longer connected counts as the first.
    settings.players[0].pad = "0300000000000000dead000000000000";
    // Counting as auto, the unknown GUID steps right to guid_a, the first pad; below, the same
    // value steps left and wraps to none.
    cycle_pad_choice(state(), 0, +1);
    EXPECT_EQ(settings.players[0].pad, guid_a);
    settings.players[0].pad = "0300000000000000dead000000000000";
    cycle_pad_choice(state(), 0, -1);
    EXPECT_EQ(settings.players[0].pad, "none");
}

// A choice is stored as a GUID, so twins must share one entry. Listed as auto, guid_a, guid_a,
// none, a step from the first guid_a would reach the second, be looked up as the first again, and
// never get to none.
TEST_F(single_bench, two_pads_of_one_model_never_trap_the_cycle)
{
    connect({{1, guid_a, false, "Twin"}, {2, guid_a, false, "Twin"}});
    strings seen;
    for (int i = 0; i < 3; ++i) {
        cycle_pad_choice(state(), 0, +1);
        seen.push_back(settings.players[0].pad);
    }
    EXPECT_EQ(seen, (strings{guid_a, "none", "auto"}));

    // Bound to the model, player 1 gets one of the twins and player 2 the other.
    layout = &two_player_layout();
    // The cycle is back at auto, so this step chooses guid_a. Player 2 is still on auto and gets
    // the twin that is left.
    cycle_pad_choice(state(), 0, +1);
    ASSERT_TRUE(pads[0] && pads[1]);
    EXPECT_NE(pads[0]->id(), pads[1]->id());
}

// One controller may be named by one player only. When player 1 steps from auto to guid_a, player
// 2's equal choice falls back to auto.
TEST_F(single_bench, choosing_the_other_players_pad_frees_the_other_player)
{
    connect({{1, guid_a}, {2, guid_b}});
    settings.players[1].pad = guid_a;
    cycle_pad_choice(state(), 0, +1);
    EXPECT_EQ(settings.players[0].pad, guid_a);
    EXPECT_EQ(settings.players[1].pad, "auto");

    settings.players[1].pad = "none";
    // Player 1 goes from guid_a to guid_b and then to none. Both players may hold none at once,
    // since it names no controller.
    cycle_pad_choice(state(), 0, +1);
    cycle_pad_choice(state(), 0, +1);
    EXPECT_EQ(settings.players[0].pad, "none");
    EXPECT_EQ(settings.players[1].pad, "none") << "only a controller's own choice is taken away";
}

TEST_F(single_bench, cycling_without_a_gamepad_list_offers_any_or_none)
{
    // With no list to read, the ring shrinks to auto and none, so two steps come back to the
    // start.
    gamepads.list_fails = true;
    cycle_pad_choice(state(), 0, +1);
    EXPECT_EQ(settings.players[0].pad, "none");
    cycle_pad_choice(state(), 0, +1);
    EXPECT_EQ(settings.players[0].pad, "auto");
}

TEST_F(single_bench, a_pad_change_gives_both_players_fresh_input_state)
{
    connect({{1, guid_a}});
    // Non-zero marks in both players' states, so that a reset of either can be seen.
    states[0].coin_frames = 5;
    states[1].view_held = 1;
    cycle_pad_choice(state(), 0, +1);  // to guid_a: player 1 keeps its pad
    EXPECT_EQ(states[0].coin_frames, 5) << "no pad changed";
    cycle_pad_choice(state(), 0, +1);  // to none: player 1's pad goes to player 2
    // Player 1 loses the pad and player 2 gains it, so both states must equal value-initialised
    // ones. A count left from the old pad would otherwise carry over to the new one.
    EXPECT_EQ(states, (std::array<player_input_state, 2>{}));
}

TEST_F(single_bench, swap_pads_of_two_models_exchanges_the_choices)
{
    layout = &two_player_layout();
    connect({{1, guid_a}, {2, guid_b}});
    // Confirms the starting order, pad 1 with player 1, without which the exchanged ids below
    // would prove nothing.
    ASSERT_EQ(pads[0]->id(), 1u);
    activate(menu, controls_page(state()), "Swap pads");
    // Both players began on auto. The swap writes each one's new pad as an explicit choice, so the
    // exchange rests on the settings and the swap flag stays false.
    EXPECT_EQ(settings.players[0].pad, guid_b);
    EXPECT_EQ(settings.players[1].pad, guid_a);
    EXPECT_TRUE(changed);
    EXPECT_FALSE(swap);
    ASSERT_TRUE(pads[0] && pads[1]);
    EXPECT_EQ(pads[0]->id(), 2u);
    EXPECT_EQ(pads[1]->id(), 1u);
}

// Twins have the same GUID, so exchanging the choices would change nothing. The flag reverses the
// order in which they are handed out, and the stored choices stay on auto.
TEST_F(single_bench, swap_pads_of_one_model_uses_the_swap_flag_and_fresh_state)
{
    layout = &two_player_layout();
    connect({{1, guid_a}, {2, guid_a}});
    states[0].start_delay = 3;
    swap_pads(state());
    EXPECT_TRUE(swap);
    EXPECT_FALSE(changed) << "the settings cannot tell the twins apart";
    EXPECT_EQ(settings.players[0].pad, "auto");
    ASSERT_TRUE(pads[0] && pads[1]);
    EXPECT_EQ(pads[0]->id(), 2u);
    EXPECT_EQ(states, (std::array<player_input_state, 2>{}));

    // The flag keeps the exchange through the next reassignment.
    reassign_pads(state());
    EXPECT_EQ(pads[0]->id(), 2u);
}

TEST_F(single_bench, reset_restores_defaults_and_takes_their_keys_from_the_other_player)
{
    layout = &two_player_layout();
    player_bindings& one = settings.players[0];
    player_bindings& two = settings.players[1];
    // Each field of player 1 is moved off its default first, so every check below shows a real
    // reset and not a value that was already there.
    one.keys.fill(0);
    one.pad_buttons.fill(7);
    one.analog_axes.fill(axis_none);
    one.pad = "none";
    one.steering_standard = false;
    // Three cases for player 2: X clashes with player 1's default Shift Up and is cleared, Q
    // clashes with nothing and stays, and the south button matches a default of player 1 but stays
    // because each player has a separate pad.
    two.keys[0] = SDL_SCANCODE_X;  // one of player 1's defaults
    two.keys[5] = SDL_SCANCODE_Q;
    two.pad_buttons[0] = platform::pad_button::south;

    activate(menu, player_controls_page(state(), 0), "Reset to defaults");
    EXPECT_EQ(one.keys, layout->default_keys[0]);
    EXPECT_EQ(one.pad_buttons, layout->default_pad);
    // Channel 1 is the Accelerator, whose entry in make_inputs' default_pad_axis is 5.
    EXPECT_EQ(one.analog_axes[1], 5) << "the game's default axes";
    EXPECT_EQ(one.pad, "auto");
    EXPECT_TRUE(one.steering_standard);
    EXPECT_EQ(two.keys[0], 0u);
    EXPECT_EQ(two.keys[5], uint32_t(SDL_SCANCODE_Q));
    EXPECT_EQ(two.pad_buttons[0], platform::pad_button::south) << "pad buttons stay";
    EXPECT_TRUE(changed);
}

}  // namespace
