// The racing host object: its controls description, binding to a board,
// the EEPROM writes after each boot, and its small frame and input
// operations, on a real board whose program image the test builds.

#include "host_fixture.h"

#include "core/persist/snapshot.h"
#include "game/kartova/memory/game_memory.h"
#include "game/kartova/settings/machine_settings.h"
#include "host/games/controls/player_bindings.h"
#include "host/system/platform/input_devices.h"

#include <SDL_scancode.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

namespace kv = game::kv;
using kv_host_test::cabinet;
using kv_test::program;

// EEPROM byte 12 (the high byte of word 6): the cabinet's link mode.
uint8_t link_byte(corvin& b) { return b.io_window[256 + 12]; }

// The expected table is checked slot by slot against the layout, so a slot number is the shared
// index into labels, names, keys, pad buttons and action bits. Moving an action to another slot
// shifts what every one of those arrays means for it.
TEST(racing_host, controls_description)
{
    const control_layout& l = kv::racing_controls();
    EXPECT_EQ(l.game_key, "kv");
    EXPECT_FALSE(l.two_players) << "one player a cabinet: Controls shows Player 1 and Back";
    EXPECT_TRUE(l.steering_curve);
    namespace button = platform::pad_button;
    // A key of 0 means no default key for that player, and pad_none no default button. The two
    // names differ just for the shifts: slot 0 is "up" for the pad but "shift_up" for the
    // keyboard.
    const struct {
        int slot;
        const char* label;
        const char* pad_name;  // settings name after pad_
        const char* key_name;  // after key_
        uint32_t p1, p2;
        int32_t pad;
        uint8_t bit;
    } rows[] = {
        {0, "Shift Up", "up", "shift_up", SDL_SCANCODE_X, SDL_SCANCODE_I, button::south, 0x20},
        {1, "Shift Down", "down", "shift_down", SDL_SCANCODE_Z, SDL_SCANCODE_K, button::east, 0x10},
        {2, "Steer Left", "left", "left", SDL_SCANCODE_LEFT, SDL_SCANCODE_J, pad_none, 0},
        {3, "Steer Right", "right", "right", SDL_SCANCODE_RIGHT, SDL_SCANCODE_L, pad_none, 0},
        {4, "Accelerator", "accelerator", "accelerator", SDL_SCANCODE_UP, SDL_SCANCODE_U, pad_none, 0},
        {5, "Brake", "brake", "brake", SDL_SCANCODE_DOWN, SDL_SCANCODE_O, pad_none, 0},
        {6, "Cycle camera", "camera", "camera", SDL_SCANCODE_C, 0, button::north, 0x40},
        {7, "Look back", "look_back", "look_back", SDL_SCANCODE_V, 0, pad_none, 0x80},
        {13, "Start", "start", "start", SDL_SCANCODE_1, SDL_SCANCODE_2, button::start, 0},
        {14, "Coin", "coin", "coin", 0, 0, button::dpad_up, 0},
        {15, "Menu", "menu", "menu", 0, 0, button::back, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.label);
        ASSERT_NE(l.action_labels[r.slot], nullptr);
        EXPECT_STREQ(l.action_labels[r.slot], r.label);
        // A layout may leave an action name null, and the slot's default name then counts.
        const char* pad_name = l.action_names[r.slot] ? l.action_names[r.slot] : default_action_name(r.slot);
        EXPECT_STREQ(pad_name, r.pad_name);
        // A null key name falls back to the pad name found above. Slot 2 can rely on that because
        // both are "left"; slot 0 cannot, since "up" is not "shift_up".
        EXPECT_STREQ(l.key_names[r.slot] ? l.key_names[r.slot] : pad_name, r.key_name);
        EXPECT_EQ(l.default_keys[0][r.slot], r.p1);
        EXPECT_EQ(l.default_keys[1][r.slot], r.p2);
        EXPECT_EQ(l.default_pad[r.slot], r.pad);
        EXPECT_EQ(l.action_bits[r.slot], r.bit);
    }
    // These slots lie between Look back (7) and Start (13). A null label is what marks a slot as
    // unused.
    for (int slot = 8; slot <= 12; ++slot)
        EXPECT_EQ(l.action_labels[slot], nullptr) << "slot " << slot << " is unused";
    // Steering and the pedals, slots 2 to 5, are left out of the pad list. Look back (7) is in it
    // although its default is pad_none, so being listed does not depend on having a default
    // button.
    EXPECT_EQ(l.pad_actions, (std::vector<int>{0, 1, 6, 7, 13, 14, 15}));
    // This is the bit of Look back in the table above, so pulling the right stick down acts as
    // that button.
    EXPECT_EQ(l.right_stick_down_bit, 0x80);

    // The old shift keys: an old Up becomes X, any other old key is kept.
    player_bindings b;
    // The names p1_key_up and p1_key_down belong to older settings; this layout calls the keys
    // shift_up and shift_down. Up is now the accelerator's default key, so a shift left on it
    // would share a key with the pedal.
    read_player_bindings(b, {{"p1_key_up", "Up"}, {"p1_key_down", "Q"}}, 0, l);
    EXPECT_EQ(b.keys[0], uint32_t(SDL_SCANCODE_X));
    EXPECT_EQ(b.keys[1], uint32_t(SDL_SCANCODE_Q));

    // The wheel from both steering keys (also the D-pad), the pedals from one each.
    ASSERT_EQ(l.button_axes.size(), 3u);
    // The size was asserted first because these three reads would otherwise run past the end. The
    // action numbers below are slots of the table: 2 and 3 steer, 4 accelerates, 5 brakes.
    const button_axis wheel = l.button_axes[0], accelerator = l.button_axes[1], brake = l.button_axes[2];
    EXPECT_TRUE(wheel.channel == 0 && wheel.minus_action == 2 && wheel.plus_action == 3 && wheel.dpad);
    // A minus_action of -1 means that no action pulls the channel down: a pedal has one key, while
    // the wheel needs two.
    EXPECT_TRUE(accelerator.channel == 1 && accelerator.minus_action == -1 && accelerator.plus_action == 4);
    EXPECT_TRUE(brake.channel == 2 && brake.minus_action == -1 && brake.plus_action == 5);

    const local_multiplayer_info& m = kv::racing_local_multiplayer();
    EXPECT_TRUE(m.supported && m.players_can_leave);
    EXPECT_EQ(m.max_players, 4u);
    EXPECT_STREQ(m.join_wait_help, "waiting for attract mode or course selection");
}

// The course directory in the program image decides the host's course list at start. A directory
// that does not hold up gives the same three courses as having none.
TEST(racing_host, course_lists_at_start)
{
    std::vector<std::string> eleven = kv_host_test::disc_courses();
    eleven.push_back("BREAKWATER DRIVE");  // a repeat ends the list
    std::vector<std::string> damaged = kv_host_test::disc_courses();
    damaged[1] = "ELSEWHERE";  // an arcade course out of place
    // The last field is what the directory claims, not what was accepted: eleven entries report 11
    // but yield ten courses, and the damaged directory still reports 10 while three courses are
    // used.
    const struct {
        const char* why;
        int entries;  // 0: no directory
        std::vector<std::string> names;
        std::vector<std::string> courses;
        int count;
    } cases[] = {
        {"no directory", 0, {}, kv_host_test::disc_courses(3), 0},
        {"ten courses", 10, kv_host_test::disc_courses(), kv_host_test::disc_courses(), 10},
        {"eleven entries, the last a repeat", 11, eleven, kv_host_test::disc_courses(), 11},
        {"damaged", 10, damaged, kv_host_test::disc_courses(3), 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        program p;
        // With 0 entries nothing is written into the image, which is the case of a program without
        // a directory.
        if (c.entries)
            kv_host_test::put_course_directory(p, c.entries, c.names);
        // Built this way the cabinet has already started its host. Tests that must set something
        // up before the start pass false as the second argument and call start themselves.
        cabinet cab(p);
        EXPECT_EQ(cab.host.active_courses, c.courses);
        EXPECT_EQ(cab.host.directory_courses, c.count);
        // The request sent to the game must agree with the accepted list, not with the number of
        // directory entries.
        EXPECT_EQ(cab.host.course_request.course_count, int(c.courses.size()));
        // The code map is named only when more than three courses were accepted. The damaged case
        // has 10 entries but three courses, so it expects an empty path just like the case without
        // a directory.
        EXPECT_EQ(cab.host.code_map_path(cab.board->roms), c.entries && c.courses.size() > 3 ? "games/kv/kv_pack_map.txt" : "");
    }
}

// The car names come from a table in the program image, while the choice comes from the settings.
// Start joins the two and puts the result into the board's gameplay state.
TEST(racing_host, start_takes_the_extra_cars_and_the_chosen_car)
{
    program p;
    // The count and the 72 given here are repeated in the calls below, so the names land in the
    // records this table describes.
    p.extra_car_table(2, 72);
    // The explicit length takes the closing NUL along: eight letters and one more make 9. A view
    // made from the literal alone would stop before it.
    p.put_text(p.extra_car(1, 72), std::string_view("ROADSTER", 9));  // with its NUL
    p.put_text(p.extra_car(2, 72), std::string_view("TRUCK", 6));
    cabinet cab(p, false);
    // The choice is stored as a name and must be set before start, which turns it into a number
    // for the board.
    cab.host.race.car = "TRUCK";
    cab.host.race.other_cars = 2;
    cab.host.start(&cab.context);
    EXPECT_EQ(cab.host.extra_cars, (std::vector<std::string>{"ROADSTER", "TRUCK"}));
    // Cars are numbered from 1 here: TRUCK is at position 1 of extra_cars and gets index 2.
    EXPECT_EQ(cab.host.chosen_car_index(), 2);
    EXPECT_EQ(kv_test::state(*cab.board).chosen_car, 2);
    EXPECT_EQ(kv_test::state(*cab.board).other_cars, 2u);
    EXPECT_EQ(kv_test::state(*cab.board).standalone_colour, 1);
}

// Each option is set against its default (extended, off, arcade), so a start that passed on the
// defaults instead of the host's values would show up here.
TEST(racing_host, picture_options_reach_the_board_at_start)
{
    cabinet cab({}, false);
    cab.host.quality.extended_draw_distance = false;
    cab.host.quality.lod = true;
    cab.host.quality.rival_paint = true;
    cab.host.start(&cab.context);
    const kv::gameplay_state& s = kv_test::state(*cab.board);
    EXPECT_EQ(s.extended_draw_distance, 0);
    EXPECT_EQ(s.arcade_lod, 1);
    EXPECT_EQ(s.rival_paint, 1);
}

TEST(racing_host, raytracing_at_start)
{
    // Unchosen, the board's own switches keep deciding.
    cabinet unchosen;
    // The switches are optionals. An empty one means the host has no say, which is different from
    // one that holds false.
    EXPECT_FALSE(unchosen.board->rt_host_shadows.has_value());
    EXPECT_FALSE(unchosen.board->rt_host_reflections.has_value());
    EXPECT_FALSE(unchosen.host.quality.raytracing_chosen);

    cabinet chosen({}, false);
    // One key sets both effects and both resolutions: "half" turns shadows and reflections on and
    // marks each as half. It is read before start, so start has to carry the choice to the board.
    chosen.host.read_settings({{"raytracing", "half"}});
    chosen.host.start(&chosen.context);
    // Comparing an optional with true fails for an empty one as well, so this also checks that the
    // host did set the switch.
    EXPECT_EQ(chosen.board->rt_host_shadows, true);
    EXPECT_EQ(chosen.board->rt_host_reflections, true);
    EXPECT_TRUE(chosen.board->rt_half_shadows && chosen.board->rt_half_reflections);
    EXPECT_TRUE(chosen.board->rt_shadows_on()) << "the game allows ray tracing";
}

TEST(racing_host_death, a_missing_colour_table_ends_the_program_with_status_1)
{
    // In this style the child process runs the test program again from its beginning instead of
    // continuing from a fork, which matters once other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in the child, so its environment variable and cut image do not reach later
    // tests. The cabinet is built unstarted because the image must be shortened before start looks
    // for the table. Both the exit status and the text on standard error have to match.
    EXPECT_EXIT(
        {
            setenv("CV_HIDDEN", "1", 1);  // no dialog
            cabinet cab({}, false);
            cab.board->roms.maincpu.resize(16568980);
            cab.host.start(&cab.context);
        },
        testing::ExitedWithCode(1), "KV: standalone car-color support could not be initialized");
}

// Coin setting 26 is free play. PC style writes it and keeps the operator's value in arcade_coins;
// Arcade style puts that value back, or 0 if none was kept.
TEST(racing_host, after_boot_coin_setting)
{
    // In the first row 3 becomes 26, the 3 is remembered, settings are saved once and another boot
    // is asked for. The second row saves nothing because 3 was already remembered. The boot
    // follows a changed EEPROM, the save a changed arcade_coins.
    const struct {
        const char* why;
        bool pc;
        int coin;          // in the EEPROM before; -1: no valid image
        int arcade_coins;  // remembered before
        int coin_after;
        int arcade_after;
        int settings_changes;
        bool boot_again;
    } cases[] = {
        {"PC style remembers the operator's coinage", true, 3, -1, 26, 3, 1, true},
        {"PC style, already remembered", true, 3, 3, 26, 3, 0, true},
        {"PC style, free play already", true, 26, 3, 26, 3, 0, false},
        {"PC style never remembers free play", true, 26, -1, 26, -1, 0, false},
        {"Arcade style puts the remembered coinage back", false, 26, 3, 3, 3, 0, true},
        {"Arcade style without one ends free play", false, 26, -1, 0, -1, 0, true},
        {"Arcade style keeps the operator's", false, 5, -1, 5, -1, 0, false},
        {"no valid EEPROM: nothing", true, -1, -1, -1, -1, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        cabinet cab;
        cab.play_style = c.pc ? 1 : 0;
        // For -1 the EEPROM is left unformatted, so there is no valid image and after_boot must
        // neither write nor remember anything.
        if (c.coin >= 0) {
            kv_host_test::format_eeprom(*cab.board);
            // The write reports whether it changed something, and a freshly formatted image holds
            // 0, hence the comparison with 0.
            ASSERT_EQ(kv::write_coin_setting(*cab.board, c.coin), c.coin != 0);
        }
        cab.host.arcade_coins = c.arcade_coins;
        EXPECT_EQ(cab.host.after_boot(), c.boot_again);
        EXPECT_EQ(kv::read_coin_setting(*cab.board), c.coin_after);
        EXPECT_EQ(cab.host.arcade_coins, c.arcade_after);
        EXPECT_EQ(cab.settings_changes, c.settings_changes);
        // A true result asks for another boot, so a second true after the same change would
        // restart the cabinet without end.
        EXPECT_FALSE(cab.host.after_boot()) << "the boot after a change changes nothing";
    }
}

// The link role picked for the session is written into the EEPROM after the boot, and the monitor
// type is put back to 4:3.
TEST(racing_host, after_boot_link_byte_and_monitor_type)
{
    // Roles 1 to 3 are written as they are, and role 0 leaves the byte alone. The Live Monitor and
    // a standalone boot override the role with 0: role 1 with a live monitor turns 2 into 0.
    const struct {
        const char* why;
        int role;
        bool live_monitor;
        uint8_t before, after;
        bool standalone_boot = false;
    } cases[] = {
        {"standalone keeps the byte", 0, false, 2, 2},
        {"master", 1, false, 0, 1},
        {"slave", 2, false, 0, 2},
        {"the fourth mode", 3, false, 0, 3},
        {"the Live Monitor is unlinked", 1, true, 2, 0},
        {"a linked cabinet's own boot is unlinked", 2, false, 1, 0, true},
        {"a solo session's cabinet runs unlinked", 0, false, 2, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        cabinet cab({}, false);
        kv_host_test::format_eeprom(*cab.board);
        // Starting from the 16:9 type gives every row one change, so after_boot returns true even
        // in the first row, where the link byte stays 2.
        ASSERT_TRUE(kv::write_monitor_type(*cab.board, 1));
        cab.board->io_window[256 + 12] = c.before;
        cab.context.link_role = c.role;
        cab.context.live_monitor = c.live_monitor;
        cab.context.standalone_boot = c.standalone_boot;
        // Arcade style leaves the freshly formatted coin setting alone; PC style would add a
        // change to free play.
        cab.play_style = 0;
        cab.host.start(&cab.context);
        EXPECT_TRUE(cab.host.after_boot()) << "the 16:9 monitor became 4:3";
        EXPECT_EQ(kv::read_monitor_type(*cab.board), 0);
        EXPECT_EQ(link_byte(*cab.board), c.after);
        EXPECT_FALSE(cab.host.after_boot());
    }
}

// A new slave gets its colour once, but the setting can be written only after the game has
// formatted the EEPROM. Until then the host keeps the wish pending across boots.
TEST(racing_host, a_new_slave_cabinet_gets_car_colour_1_once)
{
    cabinet cab({}, false);
    cab.context.link_role = 2;
    cab.play_style = 0;
    cab.host.start(&cab.context);  // the EEPROM is not formatted yet
    EXPECT_TRUE(cab.host.slave_default_pending);
    // False here, since nothing could be written yet and a further boot would gain nothing.
    EXPECT_FALSE(cab.host.after_boot());
    EXPECT_TRUE(cab.host.slave_default_pending) << "still waiting for the game to format it";

    kv_host_test::format_eeprom(*cab.board);
    // With a valid image the pending default is written, and that change asks for one more boot.
    EXPECT_TRUE(cab.host.after_boot());
    EXPECT_EQ(kv::read_machine_setting(*cab.board, 0), 1);
    EXPECT_EQ(cab.settings_changes, 1);
    EXPECT_FALSE(cab.host.slave_default_pending);

    // The pending flag is cleared by now. Tying the default to the role alone would set this 4
    // back to 1 at the next boot.
    ASSERT_TRUE(kv::write_machine_setting(*cab.board, 0, 4));  // the player's own choice later
    EXPECT_FALSE(cab.host.after_boot());
    EXPECT_EQ(kv::read_machine_setting(*cab.board, 0), 4);
}

// Both belong to the run before the boot: a language change still waiting to be applied and a
// snapshot of a race that no longer exists.
TEST(racing_host, after_boot_drops_pending_changes_and_the_snapshot)
{
    cabinet cab;
    cab.host.machine.language_filled = true;
    cab.host.machine.pending_language = 1;
    cab.host.race_snapshot = std::make_unique<corvin::state>();
    cab.host.after_boot();
    EXPECT_FALSE(cab.host.machine.language_filled);
    EXPECT_EQ(cab.host.race_snapshot, nullptr);
}

TEST(racing_host, frame_step_begin_keeps_the_snapshot_only_around_a_solo_race)
{
    // Scenes 18 to 20 are the span in which the snapshot lives; 17 and 21 test both edges. The
    // last row repeats a good scene with a link role, which alone is enough to drop it.
    const struct {
        uint8_t scene;
        int role;
        bool kept;
    } cases[] = {{18, 0, true}, {19, 0, true}, {20, 0, true}, {17, 0, false}, {21, 0, false}, {20, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "scene " << int(c.scene) << ", role " << c.role);
        cabinet cab;
        cab.context.link_role = c.role;
        kv_test::put8(*cab.board, kv::scene_address, c.scene);
        // An empty state will do, because the check is whether the pointer survives and not what
        // it holds.
        cab.host.race_snapshot = std::make_unique<corvin::state>();
        cab.host.frame_step_begin();
        EXPECT_EQ(cab.host.race_snapshot != nullptr, c.kept);
    }
}

// The pilot waits out the first 30 frames of a race and takes over on the next one.
TEST(racing_host, the_autopilot_drives_from_the_31st_race_frame)
{
    cabinet cab;
    corvin& b = *cab.board;
    cab.host.autopilot_on = true;
    kv_test::put8(b, kv::scene_address, kv::scene_grid);
    // One call in the grid scene comes before the race, so the counting starts from the change of
    // scene.
    cab.host.analog_override(b, 0);
    kv_test::put8(b, kv::scene_address, kv::scene_race);
    // Each round raises frame_count once, as a board frame would. An answer of -1 means no
    // override, so the player's own input stands.
    for (int frame = 1; frame <= 30; ++frame) {
        ++b.frame_count;
        EXPECT_EQ(cab.host.analog_override(b, 1), -1) << "frame " << frame << ": the course answer, none needed";
    }
    // No racing line in this RAM: the pilot leaves its outputs at rest.
    ++b.frame_count;
    // Channels 0, 1 and 2 are wheel, accelerator and brake, as in the button axes. They are asked
    // for within one board frame; channel 3 is not the pilot's and stays at -1.
    EXPECT_EQ(cab.host.analog_override(b, 0), 128);
    EXPECT_EQ(cab.host.analog_override(b, 1), 255);
    EXPECT_EQ(cab.host.analog_override(b, 2), 48);
    EXPECT_EQ(cab.host.analog_override(b, 3), -1);

    // Without the autopilot the same frame is the player's.
    cab.host.autopilot_on = false;
    EXPECT_EQ(cab.host.analog_override(b, 1), -1);
}

TEST(racing_host, the_autopilot_follows_the_environment)
{
    setenv("KV_TEST_AUTOPILOT", "", 1);  // any value, also an empty one
    // The variable is looked up while a host is built, so the temporary must be created before the
    // unsetenv below.
    const bool on = kv::host().autopilot_on;
    // Removed before the checks, so that hosts built later in this process do not start with the
    // pilot on.
    unsetenv("KV_TEST_AUTOPILOT");
    EXPECT_TRUE(on);
    // A second host sees the variable gone, which shows that the answer is not kept from the first
    // one.
    EXPECT_FALSE(kv::host().autopilot_on);
}

TEST(racing_host, linked_cabinets_are_never_steered)
{
    for (int role : {1, 2, 3}) {
        cabinet cab;
        cab.host.autopilot_on = true;
        cab.context.link_role = role;
        kv_test::put8(*cab.board, kv::scene_address, kv::scene_race);
        // Well past the 30 frames of waiting, so nothing but the link role can hold the pilot
        // back.
        cab.host.autopilot_channels.race_frames = 100;
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_EQ(cab.host.analog_override(*cab.board, channel), -1) << "role " << role;
    }
}

TEST(racing_host, the_wheel_from_buttons)
{
    cabinet cab;
    corvin& b = *cab.board;
    // Scene 5 is not the race, and the rows below also pass false for the curve, so a key goes
    // straight to its end of the range.
    kv_test::put8(b, kv::scene_address, 5);
    const struct {
        const char* why;
        int channel;
        uint8_t low, high;
        int wheel;
    } cases[] = {
        {"left alone", 0, 1, 0, 0},
        {"right alone", 0, 0, 1, 255},
        {"neither: the rest", 0, 0, 0, 0x70},
        {"the accelerator as the base host drives it", 1, 0, 1, 255},
    };
    // The fifth argument, 0x70, is the rest value and comes back unchanged when neither key is
    // held; it need not be the middle of the range.
    for (const auto& c : cases)
        EXPECT_EQ(cab.host.analog_from_buttons(b, c.channel, c.low, c.high, 0x70, false), c.wheel) << c.why;

    // The standard curve's ramp in a race moves once per board frame.
    kv_test::put8(b, kv::scene_address, kv::scene_race);
    ++b.frame_count;
    // From a rest of 128 the first step must land strictly between 128 and 255.
    const int first = cab.host.analog_from_buttons(b, 0, 0, 1, 128, true);
    EXPECT_GT(first, 128);
    EXPECT_LT(first, 255) << "a ramp, not a jump";
    // The game may read the wheel several times in a frame. Stepping the ramp per call instead of
    // per frame_count would make steering faster with each extra read.
    EXPECT_EQ(cab.host.analog_from_buttons(b, 0, 0, 1, 128, true), first) << "the same board frame";
    ++b.frame_count;
    EXPECT_GT(cab.host.analog_from_buttons(b, 0, 0, 1, 128, true), first);
}

TEST(racing_host, link_status_and_join_point)
{
    cabinet cab;
    corvin& b = *cab.board;
    kv_test::put8(b, kv::scene_address, 7);
    // This byte and the next become the second and third fields of the status, after the scene.
    // Different values (7, 2, 3) keep a swapped field from passing.
    kv_test::put8(b, 0x40DC8C, 2);
    kv_test::put8(b, 0x40D826, 3);
    EXPECT_EQ(cab.host.link_status(b), (cabinet_status{7, 2, 3, 0}));
    EXPECT_TRUE(cab.host.at_join_point()) << "between games";
    kv_test::put8(b, kv::scene_address, kv::scene_race);
    EXPECT_FALSE(cab.host.at_join_point());
}

TEST(racing_host, fixed_answers)
{
    // No cabinet and no start: these answers must not need a board.
    kv::host h;
    EXPECT_EQ(h.profile()->name, "kv");
    EXPECT_TRUE(h.has_play_style() && h.view_hold_restarts() && h.supports_lan());
    EXPECT_STREQ(h.picture_shape_help(),
                 "Wide shapes widen the view without stretching the HUD; off-center HUD elements follow the screen "
                 "edges. ");
    const lan_config c = h.lan_config();
    // The length is given because the magic is four raw characters and need not end in a NUL.
    EXPECT_EQ(std::string(c.magic.data(), 4), "CVKV");
    EXPECT_EQ(c.protocol, 3);
    EXPECT_EQ(c.discovery_port, 19794);
    EXPECT_EQ(c.mode, 1);
    EXPECT_EQ(c.room_port, 0);
    EXPECT_EQ(c.max_players, 4u);
    EXPECT_EQ(c.bytes_per_input + c.input_delay + c.loss_percent, 0);
}

}  // namespace
