// The two-cabinet pages against a fake mode: which rows the root and Game
// pages show, the shared play style, settings that reach every cabinet (and
// the Live Monitor's only while it is on), the renderer choice with its GPU
// markers, and the shared Sound page.

#include "host/games/game_host/game_host.h"
#include "host/menus/menu/pages/cabinet_pages.h"
#include "host/network/lan/lan.h"
#include "host/system/platform/folder_lock.h"
#include "host/user_data/settings/app_settings.h"
#include "other_gpu_start.h"
#include "page_fixture.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace menu_test;

// The menu state of the mode with its callbacks replaced by counters and lists. Places 0 to 3 are
// the players' cabinets and place 4 is the Live Monitor.
struct two_cabinets : ::testing::Test, menu_fixture {
    std::array<app_settings, 5> settings;
    std::array<rows_host, 5> hosts;
    cabinet_menu_state s;
    int applied = 0;
    int lan = 0;
    int picture_refreshes = 0;
    std::vector<std::pair<int, int>> renderer_choices;
    // No place has the number -1, so every renderer choice is accepted until a test names a place
    // here.
    int refuse_renderer_at = -1;

    two_cabinets()
    {
        // All five places are wired up whatever the number of players, so a test can check that a
        // change stayed away from the places outside the game.
        for (int i = 0; i < 5; ++i) {
            s.places[size_t(i)].settings = &settings[size_t(i)];
            s.places[size_t(i)].host = &hosts[size_t(i)];
        }
        s.menu = &menu;
        s.game_key = "kv";
        s.apply = [this] { ++applied; };
        // The state is read through the callback, so a test can move the LAN on by assigning to
        // the member, even for a row it already holds.
        s.lan_state = [this] { return lan; };
        s.reset_picture_refresh = [this] { ++picture_refreshes; };
        // The call is recorded before it is refused, so a refusing place still appears in the
        // list.
        s.choose_renderer = [this](int place, int choice) {
            renderer_choices.emplace_back(place, choice);
            return place != refuse_renderer_at;
        };
    }

    // The Display bundle's sub-page behind `label`, as the menu opens it.
    menu_page display_sub_page(const std::string& label)
    {
        // Opening starts again from a fresh Display page, and activating the row puts the sub-page
        // on top. The caller gets a copy, which stays valid when the menu changes its pages.
        menu.open(cabinet_display_menu(s));
        find_row(menu.pages().back(), label).on_activate();
        return menu.pages().back();
    }

    // Steps one row on a newly opened sub-page. The page is held in a local while the step runs,
    // because the step itself may close the menu or change its pages.
    void step(const std::string& page_label, const std::string& row_label, int step)
    {
        const menu_page p = display_sub_page(page_label);
        find_row(p, row_label).on_change(step);
    }
};

TEST_F(two_cabinets, the_root_pages_rows_follow_the_players_and_the_lan)
{
    struct case_t {
        const char* name;
        int players;
        int lan_state;
        bool remove_option;
        bool host_lan;
        std::vector<std::string> labels;
    };
    // These five rows lead in every case; only the tail depends on the players, the LAN and the
    // host.
    const std::vector<std::string> head = {"Resume", "Display", "Sound", "Controls", "Game"};
    const auto with = [&](std::vector<std::string> tail) {
        std::vector<std::string> all = head;
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };
    const case_t cases[] = {
        {"one player of the racing game", 1, 0, true, true, with({"Courses", "LAN", "Quit"})},
        {"one player in a LAN room", 1, 3, true, true, with({"LAN", "Quit"})},
        {"two players", 2, 0, true, true, with({"Remove Player 2", "Quit"})},
        {"three players", 3, 0, true, true, with({"Return to solo play", "Quit"})},
        {"two players without the remove option", 2, 0, false, true, with({"Quit"})},
        {"a host without LAN", 1, 0, false, false, with({"Courses", "Quit"})},
    };
    for (const case_t& c : cases) {
        // Every input is set for every case, so no case depends on the one before it.
        s.players = c.players;
        lan = c.lan_state;
        s.remove_player_option = c.remove_option;
        hosts[0].lan = c.host_lan;
        EXPECT_EQ(row_labels(cabinet_root_page(s)), c.labels) << c.name;
    }
    EXPECT_EQ(find_row(cabinet_root_page(s), "Game").help, "Game page help.");
}

TEST_F(two_cabinets, host_root_rows_go_to_a_players_options_page)
{
    // With one player the host's rows stand directly on the root page. Both groups come after
    // Courses, first after_controls and then after_game, whatever their names suggest.
    hosts[0].after_controls = {row("VEXARO")};
    hosts[0].after_game = {row("Championship")};
    EXPECT_EQ(row_labels(cabinet_root_page(s)), (std::vector<std::string>{"Resume", "Display", "Sound", "Controls", "Game",
                                                                          "Courses", "VEXARO", "Championship", "Quit"}));
    // Only the second host has rows of its own now. They move behind a row named for that player,
    // and the first player, with none, gets no such row.
    s.players = 2;
    hosts[0].after_controls.clear();
    hosts[0].after_game.clear();
    hosts[1].after_game = {row("Championship")};
    menu.open(cabinet_root_page(s));
    EXPECT_EQ(row_labels(menu.pages().back()),
              (std::vector<std::string>{"Resume", "Display", "Sound", "Controls", "Game", "Player 2 options", "Quit"}));
    find_row(menu.pages().back(), "Player 2 options").on_activate();
    EXPECT_EQ(menu.pages().back().title, "Player 2 options");
    EXPECT_EQ(row_labels(menu.pages().back()), (std::vector<std::string>{"Championship", "Back"}));
    EXPECT_EQ(menu.pages().back().rows.back().help, "Return to the previous menu.");
}

TEST_F(two_cabinets, the_game_page_by_players_and_lan)
{
    // The solo page shows game_rows and leaves shared_rows out; with two players it is the other
    // way round, and each player gets a row instead.
    hosts[0].play_style = true;
    hosts[0].game_rows = {row("Difficulty")};
    hosts[0].shared_rows = {row("Laps")};
    EXPECT_EQ(row_labels(cabinet_game_page(s)),
              (std::vector<std::string>{"Play style", "Difficulty", "Reset game", "Back"}));
    s.players = 2;
    // Kept as the expected page for the LAN states below that must not change it.
    const menu_page two = cabinet_game_page(s);
    EXPECT_EQ(row_labels(two), (std::vector<std::string>{"Play style", "Player 1", "Player 2", "Laps", "Reset game", "Back"}));
    EXPECT_EQ(two.help, "Shared rows help.");
    // The LAN form only in a room, racing or not: searching or joining, the
    // page is the usual one.
    for (const int state : {lan_idle, lan_searching, lan_joining, lan_in_room, lan_playing}) {
        lan = state;
        EXPECT_EQ(row_labels(cabinet_game_page(s)), state == lan_in_room || state == lan_playing
                                                         ? std::vector<std::string>{"Back"}
                                                         : row_labels(two))
            << "LAN state " << state;
    }
    lan = lan_playing;
    const menu_page in_lan = cabinet_game_page(s);
    EXPECT_EQ(row_labels(in_lan), (std::vector<std::string>{"Back"}));
    EXPECT_EQ(in_lan.help, "Leave the LAN room before changing game or service settings.");
    // The note under the page says why, though Back is selected; the
    // other pages' notes keep the selected row's help.
    menu.open(cabinet_root_page(s));
    menu.push_page(cabinet_game_page(s));
    EXPECT_EQ(menu.note(), "Leave the LAN room before changing game or service settings.");
    lan = 0;
    menu.open(cabinet_game_page(s));
    // Up brings the selection to Back outside the LAN, where the note has to be the row's own help
    // and not the page's.
    ASSERT_TRUE(menu.handle_event(key(SDL_SCANCODE_UP)));
    EXPECT_EQ(menu.pages().back().rows[size_t(menu.selected())].label, "Back");
    EXPECT_EQ(menu.note(), "Return to the previous menu.");
}

TEST_F(two_cabinets, the_play_style_restarts_every_player_in_the_new_style)
{
    // The style is held in three places: 1 here and in pc_style means PC, while arcade_mode in
    // each player's settings has the opposite sense. One step to the left has to bring all of them
    // to arcade.
    uint8_t program_style = 1;
    s.play_style = &program_style;
    s.players = 2;
    hosts[0].play_style = true;
    menu.open(cabinet_game_page(s));
    EXPECT_EQ(*menu.rows_view()[0].value, "PC");
    menu.handle_event(key(SDL_SCANCODE_LEFT));
    EXPECT_EQ(s.pc_style, 0);
    EXPECT_EQ(program_style, 0);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(settings[size_t(i)].arcade_mode) << i;
        EXPECT_TRUE(s.places[size_t(i)].settings_dirty) << i;
        EXPECT_EQ(hosts[size_t(i)].machine_settings_applied, 1) << i;
        EXPECT_EQ(hosts[size_t(i)].play_style_told, 1) << i;
    }
    EXPECT_EQ(hosts[2].play_style_told, 0) << "not a player";
    // A reset alone is not enough for a new style: both requests have to be set, and the menu
    // closes so that the mode can act on them.
    EXPECT_TRUE(s.reset_request && s.restart_all_request);
    EXPECT_FALSE(menu.is_open());
}

TEST_F(two_cabinets, shared_settings_reach_every_place_and_the_monitor_only_while_it_is_on)
{
    s.players = 2;
    settings[0].picture_shape = 0;
    // Shape 0 stepped down wraps to 5, which is 32:9. The second host is asked for that ratio
    // exactly once.
    step("Picture", "Picture shape", -1);
    EXPECT_EQ(settings[0].picture_shape, 5);
    EXPECT_EQ(settings[1].picture_shape, 5);
    EXPECT_EQ(settings[4].picture_shape, 0) << "the monitor is off";
    EXPECT_EQ(hosts[1].shapes_asked, (std::vector<float>{32.0f / 9.0f}));
    EXPECT_EQ(find_row(display_sub_page("Picture"), "Picture shape").value(), "32:9");

    s.live_monitor_on = true;
    settings[0].brightness = settings[1].brightness = 150;
    settings[4].brightness = 100;
    // The new value is worked out from the first cabinet and then copied. 150 is the top, so the
    // step leaves it at 150, and the monitor goes from 100 straight to 150; stepped on its own it
    // would have ended just above 100.
    step("Screen filter and colours", "Brightness", +1);
    for (int i : {0, 1, 4}) {
        EXPECT_EQ(settings[size_t(i)].brightness, 150) << i;
        EXPECT_TRUE(s.places[size_t(i)].settings_dirty) << i;
    }

    step("Quality", "Background filter", +1);
    EXPECT_TRUE(settings[0].background_filter && settings[1].background_filter);
    EXPECT_FALSE(settings[4].background_filter) << "the monitor keeps its own";
    // Three settings have been stepped by now but apply ran twice, so one of the three does not go
    // through it. A call added or lost shows up here.
    EXPECT_EQ(applied, 2);

    // A host can ask for a reset when the shape changes. The step up from 5 wraps to 0, which this
    // menu calls Fit window.
    hosts[0].reset_for_shape = true;
    step("Picture", "Picture shape", +1);
    EXPECT_EQ(find_row(display_sub_page("Picture"), "Picture shape").value(), "Fit window");
    EXPECT_TRUE(s.reset_request);
}

TEST_F(two_cabinets, a_first_hosts_quality_row_reaches_every_other_host)
{
    s.players = 2;
    int own_steps = 0;
    menu_item distance = row("Draw distance");
    // The row belongs to the first host and knows nothing of the others. Its own setter runs once,
    // and then the menu has to carry the result over.
    distance.on_change = [&](int) { ++own_steps; };
    hosts[0].quality_rows = {distance};
    hosts[0].quality_settings = {{"draw_distance", "far"}};
    step("Quality", "Draw distance", +1);
    EXPECT_EQ(own_steps, 1);
    ASSERT_EQ(hosts[1].settings_read.size(), 1u);
    // The second host is given the first one's quality_settings to read, not a step of its own, so
    // the two end equal even if they had differed. The first host must not read its own values
    // back.
    EXPECT_EQ(hosts[1].settings_read[0].at("draw_distance"), "far");
    EXPECT_TRUE(hosts[0].settings_read.empty());
    EXPECT_TRUE(s.places[1].settings_dirty);
    EXPECT_EQ(picture_refreshes, 1);
}

TEST_F(two_cabinets, the_renderer_choice_stops_at_a_cabinet_that_cannot_take_it)
{
    s.players = 3;
    settings[0].renderer_3d = 2;
    refuse_renderer_at = 1;
    // The step from 2 wraps to 0 and is offered to the places in order. Place 0 takes it, place 1
    // refuses, and place 2 is never asked.
    step("Quality", "3D renderer", +1);
    EXPECT_EQ(renderer_choices, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}}));
    // The refusal does not undo place 0, so the change is still pending for the cabinet that took
    // it.
    EXPECT_TRUE(s.pending_change);
    EXPECT_TRUE(s.places[0].renderer_changed);
    EXPECT_FALSE(s.places[1].renderer_changed);
}

TEST_F(two_cabinets, after_a_gpu_crash_the_renderer_row_schedules_a_retry)
{
    test_support::temp_dir dirs;
    s.players = 2;
    for (int i = 0; i < 2; ++i) {
        s.places[size_t(i)].data_folder = (dirs / std::to_string(i)).string();
        dirs.write(std::to_string(i) + "/gpu-start.crashed", "");
    }
    // Only the second player has the failure flag, yet both players' markers have to go: one left
    // behind would belong to a cabinet of the same game.
    s.places[1].gpu_start_failed = true;
    step("Quality", "3D renderer", +1);
    // In this state the step is spent on clearing the markers, so no renderer is chosen.
    EXPECT_TRUE(renderer_choices.empty()) << "the choice itself waits for the next launch";
    EXPECT_FALSE(std::filesystem::exists(dirs / "0/gpu-start.crashed"));
    EXPECT_FALSE(std::filesystem::exists(dirs / "1/gpu-start.crashed"));
    EXPECT_FALSE(s.places[1].gpu_start_failed);
    EXPECT_EQ(menu.toast_text(), "GPU retry scheduled for the next launch.");
    EXPECT_DOUBLE_EQ(menu.toast_pending_s(), 4.0);
}

// The row acts inside the running game: a marker that another program's
// GPU start in the folder still holds is that start's own, and stays, with
// no wait for it; one left by a start that died goes.
TEST_F(two_cabinets, the_retry_leaves_another_programs_running_gpu_start_its_marker_without_waiting)
{
    using renderer_choice_test::other_gpu_start;
    for (const bool still_starting : {true, false}) {
        SCOPED_TRACE(still_starting ? "another program still starting" : "a start that died inside");
        test_support::temp_dir dirs;
        s.players = 2;
        for (int i = 0; i < 2; ++i) {
            s.places[size_t(i)].data_folder = (dirs / std::to_string(i)).string();
            dirs.write(std::to_string(i) + "/gpu-start.crashed", "");
            // The mode's state lives through both passes of the loop, and the retry clears these
            // flags, so each pass sets them again.
            s.places[size_t(i)].gpu_start_failed = true;
        }
        const std::string marker = (dirs / "0/gpu-start.crashed").string();
        other_gpu_start other(marker);
        // The other start must already hold the marker before the row is stepped, or the pass
        // would test an ordinary leftover file.
        ASSERT_TRUE(other.inside());
        if (!still_starting) {
            // Dying gives up the hold but leaves the marker file behind, which is the case the row
            // may clean up.
            EXPECT_EQ(other.finish(other_gpu_start::ending::dies), 3);
        }
        // Comparing the count of lock waits proves that the row did not wait, without measuring
        // any time.
        const uint64_t waits = platform::folder_lock::waits();
        testing::internal::CaptureStderr();
        step("Quality", "3D renderer", +1);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(platform::folder_lock::waits(), waits) << "the row waited";
        // The marker of a living start stays and that of a dead one goes, while the second
        // player's marker goes in both passes.
        EXPECT_EQ(std::filesystem::exists(marker), still_starting);
        EXPECT_FALSE(std::filesystem::exists(dirs / "1/gpu-start.crashed"));
        EXPECT_EQ(log.find("two cabinets: another program is still starting the GPU (" + marker +
                           "): its marker stays\n") != std::string::npos,
                  still_starting)
            << log;
        // A marker held by another program is not an error: the mode goes on, the failure is
        // cleared and the retry is announced as usual.
        EXPECT_FALSE(s.abort_request);
        EXPECT_FALSE(s.places[0].gpu_start_failed);
        EXPECT_EQ(menu.toast_text(), "GPU retry scheduled for the next launch.");
        if (still_starting) {
            // The start that ends normally takes its own marker away, so the last check holds for
            // both passes by different routes.
            EXPECT_EQ(other.finish(other_gpu_start::ending::ends), 0);
        }
        EXPECT_FALSE(std::filesystem::exists(marker)) << "each marker is gone in the end";
    }
}

TEST_F(two_cabinets, a_gpu_marker_that_cannot_be_removed_ends_the_mode)
{
    test_support::temp_dir dirs;
    s.players = 2;
    for (int i = 0; i < 2; ++i)
        s.places[size_t(i)].data_folder = (dirs / std::to_string(i)).string();
    // A folder in the marker's place, with something in it: no removal.
    dirs.write("0/gpu-start.crashed/kept", "");
    dirs.write("1/gpu-start.crashed", "");
    // The first place is the one that fails, so that what happens to the second shows whether the
    // work stopped there.
    s.places[0].gpu_start_failed = s.places[1].gpu_start_failed = true;
    testing::internal::CaptureStderr();
    step("Quality", "3D renderer", +1);
    const std::string log = testing::internal::GetCapturedStderr();
    // Searching backwards from position 0 can match only at the start, so this must be the first
    // thing logged.
    EXPECT_EQ(log.rfind("two cabinets: clear GPU marker: ", 0), 0u) << log;
    EXPECT_TRUE(s.abort_request);
    EXPECT_TRUE(s.places[0].gpu_start_failed) << "its failure stays recorded";
    EXPECT_TRUE(std::filesystem::exists(dirs / "1/gpu-start.crashed")) << "nothing after the failure";
    EXPECT_EQ(menu.toast_text(), "");
}

TEST_F(two_cabinets, the_live_monitor_row)
{
    // One row is kept for the whole test: its value and its refusals follow the state at the time
    // of the call.
    menu_item monitor = live_monitor_row(s);
    EXPECT_EQ(monitor.value(), "Off");
    // There are two values, so a step down from Off wraps round to the window.
    monitor.on_change(-1);
    EXPECT_EQ(monitor.value(), "Spectator window");
    EXPECT_TRUE(s.layout_change_request && s.places[0].settings_dirty);

    lan = 3;
    monitor.on_change(+1);
    EXPECT_EQ(monitor.value(), "Spectator window");
    EXPECT_EQ(menu.toast_text(), "Leave LAN before enabling the Live Monitor.");

    // The LAN state is still 3 here, so both reasons to refuse apply, and the one about four
    // players is the one shown.
    s.players = 4;
    EXPECT_EQ(monitor.value(), "Unavailable with 4 players");
    monitor.on_change(+1);
    EXPECT_EQ(menu.toast_text(), "Live Monitor is unavailable with four players.");

    // The Picture page has the row only where the mode offers a monitor; the earlier checks built
    // the row directly and did not need this.
    s.offers_live_monitor = true;
    s.players = 1;
    EXPECT_EQ(row_labels(display_sub_page("Picture")),
              (std::vector<std::string>{"Picture shape", "Frame rate", "Show FPS", "Fullscreen", "Live Monitor",
                                        "Free camera", "Back"}));
}

TEST_F(two_cabinets, the_shared_sound_page)
{
    s.players = 2;
    hosts[1].sound_rows = {row("Announcer")};
    // The levels differ on purpose. The page shows the first cabinet's 70 and steps from it, so
    // both end at 80 and the second does not go from 40 to 50.
    settings[0].music_volume = 70;
    settings[1].music_volume = 40;
    menu.open(cabinet_sound_page(s));
    EXPECT_EQ(labels(menu), (std::vector<std::string>{"Volume", "Music", "Effects and voices", "Player 2", "Back"}));
    EXPECT_EQ(*menu.rows_view()[1].value, "70%") << "the first cabinet's level";
    menu.select(1, false);
    menu.change_value(+1);
    EXPECT_EQ(settings[0].music_volume, 80);
    EXPECT_EQ(settings[1].music_volume, 80);
    EXPECT_EQ(applied, 1);

    // Row 3 exists because the second host has sound rows of its own; the first host has none and
    // gets no page.
    menu.select(3, false);
    menu.activate_selected();
    EXPECT_EQ(menu.pages().back().title, "Player 2 sound");
    EXPECT_EQ(labels(menu), (std::vector<std::string>{"Announcer", "Back"}));

    s.live_monitor_on = true;
    EXPECT_EQ(cabinet_sound_page(s).help, "Live Monitor is always muted. Only player audio is mixed.");
}

TEST_F(two_cabinets, a_cabinets_host_reaches_the_one_menu)
{
    game_host_context context;
    // Binds the context to place 1, so what this host reports must be booked there and not on the
    // first cabinet.
    bind_cabinet_host_menu(context, s, 1);
    menu.open(cabinet_root_page(s));
    context.push_page(page("Championship", {row("Start"), context.make_back_row()}));
    EXPECT_EQ(menu.pages().back().rows.back().help, "Return to the previous menu.");
    context.notice("Cup saved");
    // A host's notice stays for 8 seconds, twice as long as the GPU retry message.
    EXPECT_DOUBLE_EQ(menu.toast_pending_s(), 8.0);
    context.settings_changed();
    EXPECT_TRUE(s.places[1].settings_dirty);
    EXPECT_FALSE(s.places[0].settings_dirty);
    context.close_and_request();
    EXPECT_EQ(s.test_menu_request, 1);
    EXPECT_FALSE(menu.is_open());
}

}  // namespace
