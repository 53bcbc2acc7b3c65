// The two-cabinet Controls pages: every allowed player's rows, the
// controller choice compared with the open pad, Swap controllers, Reset to
// defaults, the apply step into each cabinet, and the two-cabinet prompts.

#include "controls_menu_fixture.h"

namespace {

using namespace controls_menu_test;
using strings = std::vector<std::string>;

TEST_F(cabinet_bench, the_root_pages_controls_row_opens_the_controls_page)
{
    // The root page gets its Controls page through a callback, so the page is built from the
    // current controls when the row asks for it.
    cabinets.controls_page = [this] { return cabinet_controls_page(controls); };
    activate(menu, cabinet_root_page(cabinets), "Controls");
    EXPECT_EQ(menu.pages().back().title, "Controls");
    // Four players, Swap controllers and Back.
    EXPECT_EQ(menu.pages().back().rows.size(), 6u);
}

TEST_F(cabinet_bench, controls_page_lists_every_allowed_player)
{
    const menu_page page = cabinet_controls_page(controls);
    EXPECT_EQ(row_labels(page), (strings{"Player 1", "Player 2", "Player 3", "Player 4", "Swap controllers", "Back"}));
    EXPECT_EQ(find_row(page, "Back").help, "Return to the previous menu.");
    EXPECT_EQ(value_of(page, "Player 3"), "Any pad (none connected)");
    activate(menu, page, "Player 3");
    EXPECT_EQ(menu.pages().back().title, "Player 3");

    // The limit is read while a page is built, so the page made earlier keeps its four players and
    // a newly built one shows two.
    multiplayer.max_players = 2;
    EXPECT_EQ(row_labels(cabinet_controls_page(controls)),
              (strings{"Player 1", "Player 2", "Swap controllers", "Back"}));
}

TEST_F(cabinet_bench, player_and_binding_pages)
{
    // Players are counted from 0 in the code and from 1 on screen: index 1 is Player 2.
    const menu_page player = cabinet_player_page(controls, 1);
    EXPECT_EQ(row_labels(player),
              (strings{"Controller", "Keyboard", "Pad buttons", "Analog axes", "Reset to defaults", "Back"}));
    EXPECT_EQ(find_row(player, "Analog axes").help, "Change this player's steering and pedal axes.");

    // The pages below take their labels from this layout, so it is set before they are built.
    controls.layout = &two_player_layout();
    const menu_page keys = cabinet_keyboard_page(controls, 1);
    EXPECT_EQ(keys.title, "Player 2 keyboard");
    EXPECT_EQ(row_labels(keys).size(), 12u) << "every labelled action, Menu too";
    EXPECT_EQ(find_row(keys, "Coin").help,
              "Select, then press the key to use. Delete clears it. Esc keeps the current binding.");
    EXPECT_EQ(value_of(keys, "Shift Up"), "I");

    const menu_page buttons = cabinet_pad_buttons_page(controls, 1);
    EXPECT_EQ(row_labels(buttons),
              (strings{"Shift Up", "Shift Down", "Cycle camera", "Look back", "Start", "Coin", "Menu", "Back"}));
    EXPECT_EQ(find_row(buttons, "Menu").help,
              "Select, then press a controller button or trigger. Y or Delete clears it.");

    // Steering curve is a setting and not a channel, which is why it stands ahead of the four
    // axes.
    const menu_page axes = cabinet_analog_axes_page(controls, 1);
    EXPECT_EQ(row_labels(axes), (strings{"Steering curve", "Wheel", "Accelerator", "Brake", "Throttle", "Back"}))
        << "every named channel, whichever player the game gives it";
    EXPECT_EQ(find_row(axes, "Wheel").help, "Select and move a stick axis or squeeze a trigger.");
}

TEST_F(cabinet_bench, edits_on_the_pages_reach_the_players_cabinet)
{
    // With two players running, player 2 has a live cabinet that an edit can reach.
    cabinets.players = 2;
    const menu_page keys = cabinet_keyboard_page(controls, 1);
    // Calls the row's clear handler directly, with no prompt in between.
    find_row(keys, "Shift Up").on_clear();
    EXPECT_EQ(controls.bindings[1].keys[0], 0u);
    // Each cabinet sees its own player as its first one: player 2's bindings go to slot 0 of
    // cabinet 1, not to slot 1. The other cabinet isn't marked dirty, because nothing of player
    // 1's changed.
    EXPECT_EQ(cabinet_settings[1].players[0], controls.bindings[1]);
    EXPECT_TRUE(cabinets.places[1].settings_dirty);
    EXPECT_FALSE(cabinets.places[0].settings_dirty);

    // The old value is read first so that the check holds whichever curve is the default.
    const bool before = controls.bindings[0].steering_standard;
    find_row(cabinet_analog_axes_page(controls, 0), "Steering curve").on_change(-1);
    EXPECT_NE(controls.bindings[0].steering_standard, before);
    EXPECT_EQ(cabinet_settings[0].players[0].steering_standard, controls.bindings[0].steering_standard);
}

TEST_F(cabinet_bench, apply_without_a_cabinet_still_assigns_pads_and_redraws)
{
    // Three players refuse a pad, which leaves the fourth as the one who can be given one.
    connect({{1, guid_a}, {2, guid_b}, {3, guid_b}});
    for (int p = 0; p < 3; ++p)
        controls.bindings[size_t(p)].pad = "none";
    // Drops whatever connecting handed out, so a pad in slot 3 afterwards must come from the apply
    // call.
    controls.pads = {};
    const uint64_t renders = menu.render_serial();
    apply_player_bindings(controls, 3);
    EXPECT_FALSE(cabinets.places[3].settings_dirty);
    // The cabinet's settings must still equal freshly constructed bindings, which shows that
    // nothing was copied there.
    EXPECT_EQ(cabinet_settings[3].players[0], player_bindings{}) << "player 4 has no cabinet yet";
    ASSERT_TRUE(controls.pads[3]);
    // A higher serial means the menu was asked to draw again, though no cabinet was written.
    EXPECT_GT(menu.render_serial(), renders);
}

TEST_F(cabinet_bench, pad_choice_label_compares_the_choice_with_the_open_pad)
{
    // Each case pairs a stored choice with the pad that is open, if there is one. The label
    // depends on both: the same open stick reads as Any pad, None, its own name or a missing
    // choice.
    const struct {
        const char* name;
        std::string choice;
        std::string open_guid;  // empty: no pad open
        std::string pad_name;
        std::string label;
    } cases[] = {
        {"any pad, named", "auto", guid_a, "Arcade Stick", "Any pad: Arcade Stick"},
        {"any pad, nameless", "auto", guid_a, "", "Any pad (none connected)"},
        {"any pad, none open", "auto", "", "", "Any pad (none connected)"},
        {"none", "none", guid_a, "Arcade Stick", "None"},
        {"chosen and open", guid_a, guid_a, "Arcade Stick", "Arcade Stick"},
        {"chosen and nameless", guid_a, guid_a, "", "Chosen pad"},
        {"another pad open", guid_b, guid_a, "Arcade Stick", "Chosen pad (not connected)"},
        {"nothing open", guid_b, "", "", "Chosen pad (not connected)"},
    };
    for (const auto& c : cases) {
        // Closing the old pads and storing the choice come before connecting, because the pads are
        // handed out by the choices in force at that moment.
        controls.pads = {};
        controls.bindings[0].pad = c.choice;
        std::vector<fake_pad_entry> pads;
        // An empty identifier leaves the list empty, which stands for no controller at all.
        if (!c.open_guid.empty())
            pads.push_back({1, c.open_guid, false, c.pad_name});
        connect(pads);
        EXPECT_EQ(cabinet_pad_choice_label(controls, 0), c.label) << c.name;
    }
}

TEST_F(cabinet_bench, cycling_a_controller)
{
    // Pads 1 and 2 are the same model. A choice names the model, so from auto the steps go to
    // guid_a and then straight to guid_b.
    connect({{1, guid_a}, {2, guid_a}, {3, guid_b}});
    // Filled with ids so that the check below can tell that cycling clears them.
    controls.preferred = {3, 2, 1, 0};
    // Player 1 holds the pad that player 3 will reach on the second step, so that step has to take
    // it away.
    controls.bindings[0].pad = guid_b;
    activate(menu, cabinet_player_page(controls, 2), "Controller");
    EXPECT_EQ(controls.bindings[2].pad, guid_a);
    activate(menu, cabinet_player_page(controls, 2), "Controller");
    EXPECT_EQ(controls.bindings[2].pad, guid_b) << "the twins are one choice";
    EXPECT_EQ(controls.bindings[0].pad, "auto") << "player 1 let go of it";
    EXPECT_EQ(controls.preferred, (std::array<uint32_t, 4>{}));
    ASSERT_TRUE(controls.pads[2]);
    // Id 3 is the one pad with guid_b, so the choice has also been turned into an open pad.
    EXPECT_EQ(controls.pads[2]->id(), 3u);
    EXPECT_TRUE(cabinets.places[0].settings_dirty) << "player 1's change reached its cabinet";
    EXPECT_EQ(cabinet_settings[0].players[0].pad, "auto");
}

TEST_F(cabinet_bench, cycling_without_a_controller_list_changes_nothing)
{
    // The list now fails as it would without joystick support. The choice must stay put, since
    // there is nothing to step through.
    gamepads.list_fails = true;
    testing::internal::CaptureStderr();
    cycle_cabinet_pad_choice(controls, 0, +1);
    // The whole output is compared, so a second message would fail the test too.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "two cabinets: could not enumerate controllers: no joystick support\n");
    EXPECT_EQ(controls.bindings[0].pad, "auto");
    EXPECT_FALSE(cabinets.places[0].settings_dirty);
}

TEST_F(cabinet_bench, swap_controllers_with_one_player_running)
{
    connect({{1, guid_a}, {2, guid_b}});
    controls.bindings[1].pad = guid_b;
    // The pads handed out by the first connect are dropped so that the second one assigns them
    // again with player 2's new choice in place.
    controls.pads = {};
    connect({{1, guid_a}, {2, guid_b}});
    ASSERT_EQ(controls.pads[0]->id(), 1u);
    ASSERT_EQ(controls.pads[1]->id(), 2u);
    // A copy taken before the swap: player 2 has no running cabinet, so these settings must come
    // out unchanged.
    const player_bindings player2_before = cabinet_settings[1].players[0];

    activate(menu, cabinet_controls_page(controls), "Swap controllers");
    // The swap exchanges the stored choices and the open pads together. Auto alone wouldn't say
    // which pad player 2 gets, so the preferred ids record the new order as 2, 1.
    EXPECT_EQ(controls.bindings[0].pad, guid_b);
    EXPECT_EQ(controls.bindings[1].pad, "auto");
    ASSERT_TRUE(controls.pads[0] && controls.pads[1]);
    EXPECT_EQ(controls.pads[0]->id(), 2u);
    EXPECT_EQ(controls.pads[1]->id(), 1u);
    EXPECT_EQ((std::array<uint32_t, 2>{controls.preferred[0], controls.preferred[1]}), (std::array<uint32_t, 2>{2, 1}));
    EXPECT_EQ(controls.joined[1], 0u) << "player 2 never joined";
    // Both players' input states are reset, player 2's included although that cabinet isn't
    // running.
    EXPECT_EQ(states_reset, (std::vector<int>{0, 1}));
    EXPECT_EQ(cabinet_settings[0].players[0].pad, guid_b);
    EXPECT_EQ(cabinet_settings[1].players[0], player2_before) << "only a running player's cabinet is written";
}

TEST_F(cabinet_bench, swap_controllers_carries_a_join_to_player_2s_new_pad)
{
    connect({{1, guid_a}, {2, guid_b}});
    // Player 2 joined with pad 2 and a join from the same pad is waiting. Both are stored as pad
    // ids, so after the swap they must name pad 1, the one player 2 now holds.
    controls.joined[1] = 2;
    controls.queued_join = 2;
    swap_controllers(controls);
    EXPECT_EQ(controls.joined[1], 1u);
    EXPECT_EQ(controls.queued_join, 1u);

    cabinets.players = 2;
    // An id that belongs to no connected pad: finding it unchanged shows that the swap left the
    // queue alone.
    controls.queued_join = 7;
    swap_controllers(controls);
    // The second swap undoes the first, so the join is back on pad 2.
    EXPECT_EQ(controls.joined[1], 2u);
    EXPECT_EQ(controls.queued_join, 7u) << "no queued join while two players run";
}

TEST_F(cabinet_bench, reset_to_defaults)
{
    cabinets.players = 4;
    // Empty keys and a fixed pad differ from the defaults, so a field that wasn't reset shows up.
    for (player_bindings& b : controls.bindings) {
        b.keys.fill(0);
        b.pad = guid_a;
    }
    // Three other players hold keys. The first two are taken back when player 2's defaults return;
    // Q isn't one of those defaults, so player 4 keeps it.
    controls.bindings[0].keys[2] = SDL_SCANCODE_I;  // player 2's Shift Up default
    controls.bindings[2].keys[5] = SDL_SCANCODE_O;
    controls.bindings[3].keys[8] = SDL_SCANCODE_Q;

    reset_cabinet_player_controls(controls, 1);
    EXPECT_EQ(controls.bindings[1].keys, controls.layout->default_keys[1]);
    EXPECT_EQ(controls.bindings[0].keys[2], 0u);
    EXPECT_EQ(controls.bindings[2].keys[5], 0u);
    EXPECT_EQ(controls.bindings[3].keys[8], uint32_t(SDL_SCANCODE_Q));
    // Taking keys back changes other players' bindings as well, so the reset has to be applied to
    // all the cabinets and not just to player 2's.
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(cabinet_settings[size_t(p)].players[0], controls.bindings[size_t(p)]) << "every cabinet applied";

    activate(menu, cabinet_player_page(controls, 2), "Reset to defaults");
    const player_bindings& third = controls.bindings[2];
    // With no default keys of its own, the third player has nothing to claim from the others.
    EXPECT_EQ(third.keys, (std::array<uint32_t, action_count>{})) << "no default keys past player 2";
    EXPECT_EQ(third.pad_buttons, controls.layout->default_pad);
    EXPECT_EQ(third.analog_axes[1], 5);
    EXPECT_EQ(third.pad, "auto");
    EXPECT_EQ(controls.bindings[1].keys, controls.layout->default_keys[1]) << "nothing taken from player 2";
}

// The two-cabinet prompts differ from the single cabinet's in their texts,
// F4, the reach of a released code and the apply step.
struct cabinet_capture : cabinet_bench {
    // Takes a finished page, so each call reads the bindings and the layout as they are at that
    // moment.
    void open(menu_page page, const std::string& label) { open_prompt(menu, std::move(page), label); }
    // The dirty flags stay set after a binding, so they are lowered before a step that must apply
    // nothing.
    void clean()
    {
        for (auto& p : cabinets.places)
            p.settings_dirty = false;
    }
};

TEST_F(cabinet_capture, key_prompt_takes_f4_and_frees_the_key_for_all_four_players)
{
    cabinets.players = 2;
    // Player 4 has no running cabinet, yet still loses F4: a key is unique among all four stored
    // bindings, whoever is playing.
    controls.bindings[3].keys[7] = SDL_SCANCODE_F4;
    open(cabinet_keyboard_page(controls, 2), "Shift Up");
    EXPECT_EQ(menu.note(), "Press a key for Shift Up (Player 3). Backspace or Delete clears it; Esc keeps it.");
    send(menu, {key(SDL_SCANCODE_F3)});
    EXPECT_TRUE(menu.prompt_active()) << "F3 stays the shell's";
    // The prompt survived F3, so it is still the same one that takes F4, which the single
    // cabinet's prompt ignores.
    send(menu, {key(SDL_SCANCODE_F4)});
    EXPECT_FALSE(menu.prompt_active());
    EXPECT_EQ(controls.bindings[2].keys[0], uint32_t(SDL_SCANCODE_F4));
    EXPECT_EQ(controls.bindings[3].keys[7], 0u);
    // Players 3 and 4 are the ones whose bindings changed, but the apply step goes through both
    // running cabinets.
    EXPECT_TRUE(cabinets.places[0].settings_dirty && cabinets.places[1].settings_dirty)
        << "every running cabinet applied";

    // Without this, the flag from the F4 binding would still be up and the Escape check would
    // fail.
    clean();
    open(cabinet_keyboard_page(controls, 0), "Brake");
    send(menu, {key(SDL_SCANCODE_ESCAPE)});
    EXPECT_FALSE(cabinets.places[0].settings_dirty);
}

TEST_F(cabinet_capture, pad_button_prompt)
{
    open(cabinet_pad_buttons_page(controls, 0), "Shift Up");
    EXPECT_EQ(menu.note(), "Press a controller button for Shift Up (Player 1). Delete clears it; Esc keeps it.");
    send(menu, {pad_button(platform::pad_button::back)});
    EXPECT_FALSE(menu.prompt_active());
    // One player runs, so player 1's cabinet is the one to look at for an unwanted write.
    EXPECT_FALSE(cabinets.places[0].settings_dirty) << "View ends the prompt and applies nothing";

    controls.bindings[0].pad_buttons[1] = pad_right_trigger;
    open(cabinet_pad_buttons_page(controls, 0), "Shift Up");
    // 16000 is not yet a pull and leaves the prompt waiting; 16001 binds. The trigger then has to
    // leave Shift Down, where it was a moment ago.
    send(menu, {pad_axis(5, 16000), pad_axis(5, 16001)});
    EXPECT_EQ(controls.bindings[0].pad_buttons[0], pad_right_trigger);
    EXPECT_EQ(controls.bindings[0].pad_buttons[1], pad_none);
    EXPECT_EQ(cabinet_settings[0].players[0].pad_buttons[0], pad_right_trigger);

    open(cabinet_pad_buttons_page(controls, 0), "Shift Up");
    // Backspace clears as well, although the prompt's text names just Delete.
    send(menu, {key(SDL_SCANCODE_BACKSPACE)});
    EXPECT_EQ(controls.bindings[0].pad_buttons[0], pad_none);
    // Clearing Shift Up doesn't give the trigger back to Shift Down.
    EXPECT_EQ(controls.bindings[0].pad_buttons[1], pad_none);
    EXPECT_EQ(cabinet_settings[0].players[0].pad_buttons[0], pad_none);
}

TEST_F(cabinet_capture, axis_prompt_frees_the_axis_on_every_other_channel)
{
    controls.layout = &two_player_layout();
    player_bindings& one = controls.bindings[0];
    one.analog_axes[3] = 2;  // Throttle, player 2's channel in the game's eyes
    open(cabinet_analog_axes_page(controls, 0), "Wheel");
    // 15999 falls one short and is ignored; -16000 reaches the limit in the other direction and
    // binds axis 2.
    send(menu, {pad_axis(2, 15999), pad_axis(2, -16000)});
    EXPECT_FALSE(menu.prompt_active());
    EXPECT_EQ(one.analog_axes[0], 2);
    // Each channel on this page belongs to the player, so Throttle gives up the axis here. In the
    // single cabinet the same entry is left alone when the game assigns that channel to player 2.
    EXPECT_EQ(one.analog_axes[3], axis_none);
    // Compares the whole array, so the freed channel must have reached the cabinet along with the
    // new one.
    EXPECT_EQ(cabinet_settings[0].players[0].analog_axes, one.analog_axes);
}

}  // namespace
