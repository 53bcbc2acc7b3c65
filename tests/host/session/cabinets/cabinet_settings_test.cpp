// The settings every cabinet shares, their step rules, the hot keys of a
// cabinet's input step, and the course-set switch.

#include "cabinet_fixture.h"

#include "core/sound_board/cvaudio.h"
#include "host/menus/menu/pages/cabinet_pages.h"
#include "host/menus/menu/pages/display_page.h"
#include "game/synthetic/layout.h"

#include <SDL_scancode.h>
#include <gtest/gtest.h>

namespace {

using namespace cabinet_test;

TEST(cabinet_settings, step_rules)
{
    // Forward steps run 3, 1, 0, 2 and back to 3, so the order is not numeric. 7 lies outside that
    // cycle, and a forward step from it gives 0, the same as a step from 1.
    const struct {
        int from, step, to;
    } antialiasing[] = {{3, 1, 1}, {1, -1, 3}, {1, 1, 0}, {0, 1, 2}, {2, 1, 3}, {0, -1, 1}, {7, 1, 0}};
    for (const auto& c : antialiasing)
        EXPECT_EQ(cycle_cabinet_antialiasing(c.from, c.step), c.to) << c.from << " " << c.step;
    // The list 30, 60, 120 wraps at both ends. 45 is not in it and takes the neighbours of 120: a
    // forward step goes down to 30 and a backward one up to 60.
    const struct {
        int from, step, to;
    } rates[] = {{120, 1, 30}, {30, -1, 120}, {30, 1, 60}, {60, 1, 120}, {60, -1, 30}, {45, 1, 30}, {45, -1, 60}};
    for (const auto& c : rates)
        EXPECT_EQ(next_frame_rate(c.from, c.step), c.to) << c.from << " " << c.step;
}

TEST(cabinet_settings, steps_reach_every_cabinet_and_the_monitor_follows)
{
    session_bench b;
    // The scale already sits at its upper limit and the volume within one step of its own, so the
    // steps below also test the clamps.
    b.dir.write("settings.ini", "scale = 6\nvolume = 95\nmusic_volume = 50\nlive_monitor = 1\n");
    b.start(2);
    // With live_monitor = 1 the monitor's slot has to be filled once this has run. The next check
    // stops the test before the slot is dereferenced.
    ASSERT_TRUE(update_local_link(b.s));
    ASSERT_TRUE(b.s.slots[live_monitor_slot]);
    b.s.slots[1]->settings.scale = 2;  // scales step per cabinet

    // Each cabinet steps from its own value, so 6 stays 6 while 2 becomes 3. The first scale is
    // not copied over the second.
    step_cabinet_scale(b.s, 1);
    EXPECT_EQ(b.s.slots[0]->settings.scale, 6) << "held at 6";
    EXPECT_EQ(b.s.slots[1]->settings.scale, 3);
    EXPECT_EQ(b.s.slots[live_monitor_slot]->settings.scale, 6) << "the monitor takes cabinet 0's";
    // One step is 10: 95 + 10 would be 105 and is cut to 100. The music step below goes from 50 to
    // 40.
    step_cabinet_volume(b.s, 1);
    EXPECT_EQ(b.s.slots[0]->settings.volume, 100);
    EXPECT_EQ(b.s.slots[1]->settings.volume, 100);
    step_cabinet_music_volume(b.s, -1);
    EXPECT_EQ(b.s.slots[1]->settings.music_volume, 40);
    // Twenty steps of 10 are 200, more than the whole range, so this ends at 0 from whichever
    // volume it starts at.
    step_cabinet_effects_volume(b.s, -20);
    EXPECT_EQ(b.s.slots[1]->settings.effects_volume, 0);
    step_cabinet_frame_rate(b.s, -1);
    EXPECT_EQ(b.s.slots[live_monitor_slot]->settings.fps, 120) << "from the synthetic game's 30 back to 120";
    // 0 is not "off" here: the board still smooths edges at this value, as checked further down.
    // It only draws at no higher resolution.
    step_cabinet_antialiasing(b.s, 1);
    EXPECT_EQ(b.s.slots[1]->settings.antialiasing, 0);

    // Cabinet 1's music_volume setting is 40 as well, yet its gain is 0. The setting is shared and
    // the silence is applied on the way to the board, so two boards never play the music over each
    // other.
    EXPECT_FLOAT_EQ(b.board(0).sound->music_gain, 0.4f) << "music from cabinet 0 only";
    EXPECT_FLOAT_EQ(b.board(1).sound->music_gain, 0.0f);
    EXPECT_FLOAT_EQ(b.board(live_monitor_slot).sound->music_gain, 0.0f);
    EXPECT_TRUE(b.board(0).edge_smoothing) << "antialiasing Low";
    EXPECT_TRUE(b.board(0).smooth_state.on) << "120 pictures a second are drawn between frames";
    for (int slot : {0, 1, live_monitor_slot})
        EXPECT_TRUE(b.s.settings_dirty(slot)) << slot;
    // Six settings were stepped above, each with its own apply. The count is a lower bound, so
    // clears made at other moments do not break the test.
    EXPECT_GE(b.audio.clears, 6) << "each apply drops the queued sound";
}

TEST(cabinet_settings, the_picture_shape_key_wraps_for_every_cabinet)
{
    // Player 1's pad chord View + right shoulder, from each shape to the
    // next of the table 0 automatic, 1 4:3, 2 16:10, 3 16:9, 4 64:27, 5 32:9.
    struct shape_step {
        int from, to;
        float host_aspect;  // what each host hears (0 for automatic)
    };
    // The first row wraps from the last shape to automatic, which hosts hear as 0 rather than as a
    // ratio. The other two are plain steps to the next entry.
    const shape_step steps[] = {{5, 0, 0.0f}, {2, 3, 16.0f / 9.0f}, {3, 4, 64.0f / 27.0f}};
    for (const shape_step& step : steps) {
        SCOPED_TRACE(step.from);
        // Each row needs a fresh session, since the starting shape comes from the settings file
        // and the hosts' list of aspects must not carry over.
        session_bench b;
        b.dir.write("settings.ini", "picture_shape = " + std::to_string(step.from) + "\n");
        b.pads.connected = {{31, "aa"}};
        b.start(2);
        // Makes the test host answer a shape change by asking for a restart, which the last check
        // looks for in the menu state.
        b.options->restart_on_shape = true;
        // The fake pad has to be listed before this scan, because the scan fills pads[0], which
        // the next line dereferences.
        ASSERT_TRUE(rescan_controllers(b.s));
        auto& pad = static_cast<controls_test::fake_gamepad&>(*b.s.controls.pads[0]);
        // The chord is built in two reads. View held alone must do nothing, and only the shoulder
        // button added to it steps the shape.
        pad.buttons = {platform::pad_button::back};
        EXPECT_EQ(cabinet_input_step(b.s, 0), 0);
        pad.buttons.insert(platform::pad_button::right_shoulder);
        // The return value tells the caller what the input did: 0 for nothing, 3 for this chord,
        // and 1 in the tests below when the menu opens.
        EXPECT_EQ(cabinet_input_step(b.s, 0), 3);
        // The chord came from player 1's pad alone, yet both cabinets' settings and both hosts
        // must follow. The last aspect is compared because a host may have heard others before.
        for (int slot = 0; slot < 2; ++slot) {
            EXPECT_EQ(b.s.slots[size_t(slot)]->settings.picture_shape, step.to);
            ASSERT_FALSE(b.host(slot).aspects.empty());
            EXPECT_FLOAT_EQ(b.host(slot).aspects.back(), step.host_aspect);
        }
        EXPECT_TRUE(b.s.menu_state.reset_request) << "the host asked for a restart";
    }
}

TEST(cabinet_settings, the_menu_key_opens_the_session_menu)
{
    session_bench b;
    b.start(2);
    b.keyboard.down = {SDL_SCANCODE_ESCAPE};
    testing::internal::CaptureStderr();
    EXPECT_EQ(cabinet_input_step(b.s, 0), 1);
    // The whole of stderr is compared, so the step may print nothing else. The message counts
    // cabinets from 1, so slot 0 appears as cabinet 1.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "two cabinets: opened settings from cabinet 1\n");
    ASSERT_TRUE(b.menu.is_open());
    EXPECT_EQ(b.menu.pages().front().rows.front().label, "Resume") << "the session's root page";
    EXPECT_TRUE(b.s.menu_hold);
    EXPECT_EQ(cabinet_input_step(b.s, 0), 0) << "held, not pressed again";
}

TEST(cabinet_settings, the_key_that_closes_the_menu_does_not_open_it_again)
{
    // Escape closes the menu as it goes down, and is still down when the
    // players' input is read next.
    session_bench b;
    b.start(1);
    b.keyboard.down = {SDL_SCANCODE_ESCAPE};
    ASSERT_EQ(cabinet_input_step(b.s, 0), 1);
    ASSERT_TRUE(b.menu.is_open());
    // The menu gets the press as an event, while keyboard.down still holds the key. The two paths
    // are separate, which is how one press could count twice.
    ASSERT_TRUE(b.menu.handle_event(menu_test::key(SDL_SCANCODE_ESCAPE)));
    ASSERT_FALSE(b.menu.is_open());
    // Clearing the input state also drops its record of the key being down, so the memory of the
    // closing press has to survive outside that state.
    b.s.slots[0]->input = player_input_state{};  // as if the menu opened some other way
    EXPECT_EQ(cabinet_input_step(b.s, 0), 0);
    EXPECT_FALSE(b.menu.is_open());
    b.s.slots[0]->input = player_input_state{};  // emptied, as a LAN race's boot does
    EXPECT_EQ(cabinet_input_step(b.s, 0), 0) << "still the same press";
    b.keyboard.down = {};
    // The release must be read once. Without a read that finds the key up, the next press would
    // look like the old one still held.
    EXPECT_EQ(cabinet_input_step(b.s, 0), 0);
    b.keyboard.down = {SDL_SCANCODE_ESCAPE};
    EXPECT_EQ(cabinet_input_step(b.s, 0), 1) << "a new press opens it";
}

TEST(cabinet_settings, the_key_or_pad_button_that_closes_the_menu_opens_it_no_more)
{
    // The menu's own press closes it as the key or button goes down; the
    // player's input, read next, still finds it down, also once a LAN
    // race's board has booted (the input step empties the input while it
    // boots). It opens the menu again only once it has been let go and
    // pressed again. A pad's menu button bound to View opens the menu as
    // View is let go; bound to Start, as Start goes down.
    enum class device { escape, pad_view, pad_start };
    enum class lan_boot {
        none,
        set_up_before_the_close,  // the race set up as the menu closes
        set_up_after_a_read,      // the input read once more, then the race set up
    };
    struct case_t {
        const char* what;
        device by;
        lan_boot boot;
    };
    const case_t cases[] = {
        {"Escape, through a LAN race's boot", device::escape, lan_boot::set_up_before_the_close},
        {"Escape, read, then a LAN race's boot", device::escape, lan_boot::set_up_after_a_read},
        {"the pad's View", device::pad_view, lan_boot::none},
        {"the pad's View, through a LAN race's boot", device::pad_view, lan_boot::set_up_before_the_close},
        {"the pad's Start", device::pad_start, lan_boot::none},
        {"the pad's Start, through a LAN race's boot", device::pad_start, lan_boot::set_up_before_the_close},
        {"the pad's Start, read, then a LAN race's boot", device::pad_start, lan_boot::set_up_after_a_read},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        session_bench b;
        b.pads.connected = {{31, "aa"}};
        b.start(1);
        ASSERT_TRUE(rescan_controllers(b.s));
        auto& pad = static_cast<controls_test::fake_gamepad&>(*b.s.controls.pads[0]);
        const int button = c.by == device::pad_view ? platform::pad_button::back : platform::pad_button::start;
        // Binding the button explicitly keeps the test independent of the default pad layout.
        b.s.slots[0]->settings.players[0].pad_buttons[action_menu] = button;
        const auto hold = [&](bool down) {
            if (c.by == device::escape)
                b.keyboard.down = down ? std::set<uint32_t>{SDL_SCANCODE_ESCAPE} : std::set<uint32_t>{};
            else
                pad.buttons = down ? std::set<int>{button} : std::set<int>{};
        };
        // A non-zero own_cabinet with a board not booted is the state in which the input step
        // throws the player's input away.
        const auto set_up_race = [&] {
            b.s.lan.own_cabinet = 2;  // a race set up, its board not booted yet
            b.s.lan.running_and_held = [] { return false; };
        };
        if (c.boot == lan_boot::set_up_before_the_close)
            set_up_race();
        // The page is opened directly, not by a key, so the input step has not yet seen the button
        // when the menu closes.
        b.menu.open(cabinet_root_page(b.s.menu_state));
        hold(true);
        ASSERT_TRUE(b.menu.handle_event(c.by == device::escape ? menu_test::key(SDL_SCANCODE_ESCAPE)
                                                                : menu_test::pad_button(button)));
        ASSERT_FALSE(b.menu.is_open());
        if (c.boot == lan_boot::set_up_after_a_read) {
            ASSERT_EQ(cabinet_input_step(b.s, 0), 0);
            set_up_race();
        }
        if (c.boot != lan_boot::none) {
            // This read happens while the board waits to boot, so it returns 0 and leaves a
            // default state behind. Only then are the boards booted, and the held button meets an
            // empty record.
            ASSERT_EQ(cabinet_input_step(b.s, 0), 0);
            ASSERT_EQ(b.s.slots[0]->input, player_input_state{}) << "emptied while the board boots";
            ASSERT_TRUE(boot_cabinets_together(b.s));
        }
        // Two reads with the button still down: a press wrongly taken as new would open the menu
        // on the first, and a delayed one on the second.
        for (int step = 0; step < 2; ++step)
            cabinet_input_step(b.s, 0);
        // Letting go matters for View, which acts on release: the end of the closing press must
        // not count as a fresh View.
        hold(false);
        cabinet_input_step(b.s, 0);
        EXPECT_FALSE(b.menu.is_open()) << "the same press, held and let go";
        // Press and release are both read, so one sequence serves all devices. Escape and Start
        // open the menu on the first read, View on the second.
        hold(true);
        cabinet_input_step(b.s, 0);
        hold(false);
        cabinet_input_step(b.s, 0);
        EXPECT_TRUE(b.menu.is_open()) << "a new press opens it";
    }
}

TEST(cabinet_settings, a_keyboard_player_presses_on_its_own_board)
{
    session_bench b;
    b.start(2);
    // Both steps read the same keyboard, but only slot 1 reacts. Inputs are active low, so a set
    // bit means released and a cleared one pressed.
    b.keyboard.down = {SDL_SCANCODE_J};  // player 2's Left
    cabinet_input_step(b.s, 0);
    cabinet_input_step(b.s, 1);
    EXPECT_EQ(b.board(0).inputs[0] & synth::input_left, synth::input_left) << "player 1's board: released";
    EXPECT_EQ(b.board(1).inputs[0] & synth::input_left, 0) << "player 2's board: pressed";
}

TEST(cabinet_settings, during_a_lan_race_the_menu_releases_the_board)
{
    session_bench b;
    b.start(1);
    ASSERT_TRUE(boot_cabinets_together(b.s));
    // Set only after the boot, so the board counts as booted and its input is played rather than
    // emptied.
    b.s.lan.own_cabinet = 2;
    b.keyboard.down = {SDL_SCANCODE_LEFT, 59};  // Left and F2 (Test)
    // Any value other than the default will do: it lets the later comparison show that opening the
    // menu really resets the state.
    b.s.slots[0]->input.start_delay = 3;

    cabinet_input_step(b.s, 0);
    EXPECT_EQ(b.board(0).inputs[0] & synth::input_left, 0) << "a booted board is played";
    EXPECT_EQ(b.board(0).inputs[0] & 0x0C, 0x0C) << "no test menu in a LAN race";

    // With a menu open the step releases everything: digital inputs go to all ones, the wheel to
    // its rest position and the player's state back to default.
    b.menu.open(menu_page{"x", "", {}});
    EXPECT_EQ(cabinet_input_step(b.s, 0), 0);
    EXPECT_EQ(b.board(0).inputs, (std::array<uint8_t, 3>{0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(b.board(0).analog[synth::wheel_channel], synth::wheel_rest);
    EXPECT_EQ(b.s.slots[0]->input, player_input_state{});

    // A slave's menu does not hold the race.
    b.menu.close();
    b.keyboard.down = {SDL_SCANCODE_ESCAPE};
    bool held = false;
    // Once the race supplies this function, Escape still opens the menu and returns 1, but
    // menu_hold stays off, unlike in a local session.
    b.s.lan.running_and_held = [&] { return held; };
    EXPECT_EQ(cabinet_input_step(b.s, 0), 1);
    EXPECT_FALSE(b.s.menu_hold);
}

TEST(cabinet_settings, the_course_set_switch_needs_one_player_and_no_lan)
{
    {
        session_bench b;
        b.start(2);
        take_host_course_set(b.s, "unified");
        EXPECT_TRUE(b.s.menu_state.running);
        EXPECT_FALSE(b.s.restart_program);
    }
    {
        session_bench b;
        b.start(1);
        // One player alone is not enough: a LAN state of 3 also blocks the switch, and the session
        // keeps running.
        b.s.lan.state = [] { return 3; };
        take_host_course_set(b.s, "unified");
        EXPECT_TRUE(b.s.menu_state.running);
    }
    {
        session_bench b;
        b.start(1);
        // The accepted case stores the choice in cabinet 0's settings and marks them dirty, then
        // ends the session with a request to restart the program.
        take_host_course_set(b.s, "unified");
        EXPECT_FALSE(b.s.menu_state.running);
        EXPECT_TRUE(b.s.restart_program);
        EXPECT_EQ(b.s.slots[0]->settings.course_pack, "unified");
        EXPECT_TRUE(b.s.settings_dirty(0));
    }
}

TEST(cabinet_settings, a_hosts_settings_mark_follows_its_cabinet)
{
    session_bench b;
    b.start(2);
    // Cleared first, so the mark checked below can only come from the host's call.
    b.s.menu_state.places[1].settings_dirty = false;
    b.host(1).context->settings_changed();
    EXPECT_TRUE(b.s.settings_dirty(1));
    EXPECT_FALSE(b.s.settings_dirty(0));
}

}  // namespace

namespace {

using namespace cabinet_test;

TEST(cabinet_menu, the_session_pages_reach_the_cabinets)
{
    session_bench b;
    b.start(2);
    // Bound before the menu opens: the test goes on to call the functions that hang on menu_state.
    bind_session_menu(b.s);
    open_session_menu(b.s);
    ASSERT_TRUE(b.menu.is_open());

    // The Controls row opens a row per player the game allows.
    const menu_page controls = b.s.menu_state.controls_page();
    // Four player rows come first although only two cabinets run, so index 3 is Player 4 and index
    // 4 the first of the two extra rows.
    ASSERT_EQ(controls.rows.size(), 4u + 2u);
    EXPECT_EQ(controls.rows[3].label, "Player 4");
    EXPECT_EQ(controls.rows[4].label, "Swap controllers");

    // A player's reset to defaults reaches that player's cabinet only.
    b.s.controls.bindings[1].keys.fill(0);
    // A player's keys live twice: in the controls under the player's number, and in the cabinet's
    // settings at index 0, as each cabinet has one player. Both are wiped so the reset has to
    // restore them.
    b.s.slots[1]->settings.players[0].keys.fill(0);
    b.s.menu_state.places[1].settings_dirty = false;
    reset_cabinet_player_controls(b.s.controls, 1);
    EXPECT_EQ(b.s.slots[1]->settings.players[0].keys, synth_layout().default_keys[1]);
    EXPECT_TRUE(b.s.settings_dirty(1));

    // Swapping controllers starts both players' input afresh.
    b.s.slots[0]->input.start_delay = 2;
    b.s.slots[1]->input.start_delay = 2;
    swap_controllers(b.s.controls);
    EXPECT_EQ(b.s.slots[0]->input.start_delay, -1);
    EXPECT_EQ(b.s.slots[1]->input.start_delay, -1);

    // The pages' apply is the session's.
    b.s.slots[0]->settings.scale = 3;
    // Writing the setting alone does not change the board. It takes the new scale when the
    // settings are applied.
    b.s.menu_state.apply();
    EXPECT_EQ(b.board(0).scale, 3);
    b.s.menu_state.set_free_camera(1, true);
    EXPECT_TRUE(b.s.menu_state.free_camera(1));
    EXPECT_FALSE(b.s.menu_state.free_camera(0));
}

}  // namespace
