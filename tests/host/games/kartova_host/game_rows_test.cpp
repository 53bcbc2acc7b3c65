// The Game page rows: which rows each page gets, what a step does to each
// race option, the course list across course sets, the machine settings and
// the refusals while a cup runs.

#include "host_fixture.h"

#include "game/kartova/memory/game_memory.h"
#include "game/kartova/race/cup_watch.h"
#include "game/kartova/settings/machine_settings.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

namespace kv = game::kv;
using kv_host_test::cabinet;
using kv_host_test::labels;
using kv_host_test::row_named;
using kv_host_test::value_of;
using kv_test::program;
using strings = std::vector<std::string>;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// The two flags are separate: `extended` marks the image and `cars` adds a table of two cars,
// ROADSTER and TRUCK. Together with the built-in F-1 that makes three choices, F-1 being car 0.
program with_extra_cars(bool extended, bool cars)
{
    program p;
    if (extended)
        p.mark_extended();
    if (cars) {
        // The 72 has to be the same here and in the extra_car calls, or the names land in the
        // wrong places.
        p.extra_car_table(2, 72);
        // The lengths count the closing zero: ROADSTER has 8 letters and is put with 9 bytes,
        // TRUCK has 5 and is put with 6.
        p.put_text(p.extra_car(1, 72), std::string_view("ROADSTER", 9));
        p.put_text(p.extra_car(2, 72), std::string_view("TRUCK", 6));
    }
    return p;
}

// Whole label lists are compared, so a missing row, an additional one or a changed order all fail.
TEST(game_rows, each_page_gets_its_rows_in_order)
{
    // Picks which of the host's three row lists a case asks for.
    enum slot { game, player, shared };
    const strings race_rows_head{"Course", "Direction"};
    const struct {
        const char* why;
        slot which;
        // Zero is standalone. The linked cases use 1, 2 and 3, and under each of them the race
        // rows go; the game and shared pages then gain Race type.
        int link_role;
        bool extended, extra_cars, cups;
        strings rows;
    } cases[] = {
        {"standalone, arcade image", game, 0, false, false, true,
         {"Course", "Direction", "Transmission", "Race clock", "Race length", "Standings", "Weather", "Championship",
          "VEXARO", "Language", "Car color", "Course select", "Difficulty", "Service menu"}},
        {"standalone, extended image with cars", game, 0, true, true, true,
         {"Course", "Direction", "Car", "Other cars", "Cars", "Transmission", "Race clock", "Race length",
          "Standings", "Weather", "Championship", "VEXARO", "Language", "Car color", "Course select", "Difficulty",
          "Service menu"}},
        {"no cup in the course set", game, 0, false, false, false,
         {"Course", "Direction", "Transmission", "Race clock", "Race length", "Standings", "Weather", "VEXARO",
          "Language", "Car color", "Course select", "Difficulty", "Service menu"}},
        {"linked", game, 1, true, true, true,
         {"Language", "Car color", "Race type", "Course select", "Difficulty", "Service menu"}},
        {"a player's page, standalone", player, 0, false, false, true,
         {"Course", "Direction", "Transmission", "Race clock", "Race length", "Standings", "Weather", "Championship",
          "VEXARO", "Car color", "Difficulty", "Service menu"}},
        {"a player's page, linked", player, 2, false, false, true, {"Car color", "Difficulty", "Service menu"}},
        {"shared rows, standalone", shared, 0, true, true, true, {"Language", "Course select"}},
        {"shared rows, linked", shared, 3, true, true, true, {"Language", "Race type", "Course select"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The image decides about the car rows: Car, Other cars and Cars show only with the extra
        // cars, and only while standalone.
        cabinet cab(with_extra_cars(c.extended, c.extra_cars));
        cab.context.link_role = c.link_role;
        // Championship needs a cup whose courses are in the active set. With ELSEWHERE as the only
        // course that row goes, while the other race rows stay.
        if (!c.cups)
            cab.host.active_courses = {"ELSEWHERE"};  // one course of no cup
        const std::vector<menu_item> rows = c.which == game     ? cab.host.game_menu_items()
                                            : c.which == player ? cab.host.player_menu_items()
                                                                : cab.host.shared_menu_items();
        EXPECT_EQ(labels(rows), c.rows);
    }

    // Without any course the race rows go, VEXARO and Championship with them.
    cabinet cab;
    // With no course at all there is nothing to race on, which differs from the case above, where
    // a course exists but no cup has it.
    cab.host.active_courses.clear();
    EXPECT_EQ(labels(cab.host.game_menu_items()),
              (strings{"Language", "Car color", "Course select", "Difficulty", "Service menu"}));
}

// Most options go round at their ends: Race length steps from 20 laps to 3. Cars stops instead: 40
// stepped up stays 40 and Time trial stepped down stays Time trial. A value between two choices
// goes to the neighbour in the step's direction, so 7 laps become 8 or 3, and 38 cars become 40.
TEST(game_rows, steps_of_the_race_options)
{
    using setup = std::function<void(kv::race_options&)>;
    const struct {
        const char* label;
        // Puts one option into its starting state. For direction and weather -1 stands for Ask, 0
        // is the first real choice and 1 the second.
        setup before;
        int step;
        // The text the row has to show after the step, read through the row itself and not from
        // the option.
        const char* shown;
    } cases[] = {
        {"Direction", [](kv::race_options& r) { r.course_direction = 1; }, +1, "Ask"},
        {"Direction", [](kv::race_options& r) { r.course_direction = -1; }, -1, "Reverse"},
        {"Direction", [](kv::race_options& r) { r.course_direction = -1; }, +1, "Normal"},
        {"Weather", [](kv::race_options& r) { r.course_weather = 1; }, +1, "Ask"},
        {"Weather", [](kv::race_options& r) { r.course_weather = -1; }, -1, "Rain"},
        {"Race length", [](kv::race_options& r) { r.race_laps = 7; }, +1, "8 laps"},
        {"Race length", [](kv::race_options& r) { r.race_laps = 7; }, -1, "3 laps"},
        {"Race length", [](kv::race_options& r) { r.race_laps = 20; }, +1, "3 laps"},
        {"Race clock", [](kv::race_options& r) { r.race_clock = 0; }, -1, "No time limit"},
        {"Race clock", [](kv::race_options& r) { r.race_clock = 1; }, +1, "No time limit"},
        {"Transmission", [](kv::race_options& r) { r.manual = false; }, -1, "Manual"},
        {"Standings", [](kv::race_options& r) { r.race_standings = true; }, +1, "Off"},
        {"Other cars", [](kv::race_options& r) { r.other_cars = 0; }, -1, "Your car"},
        {"Other cars", [](kv::race_options& r) { r.other_cars = 2; }, +1, "F-1"},
        {"Car", [](kv::race_options& r) { r.car = "TRUCK"; }, +1, "F-1"},
        {"Car", [](kv::race_options& r) { r.car = "NOT THERE"; }, -1, "TRUCK"},
        {"Cars", [](kv::race_options& r) { r.cars_in_race = 16; }, -1, "Time trial"},
        {"Cars", [](kv::race_options& r) { r.time_trial = true; }, -1, "Time trial"},
        {"Cars", [](kv::race_options& r) { r.time_trial = true; }, +1, "16"},
        {"Cars", [](kv::race_options& r) { r.cars_in_race = 38; }, +1, "40"},
        {"Cars", [](kv::race_options& r) { r.cars_in_race = 40; }, +1, "40"},
        {"Cars", [](kv::race_options& r) { r.cars_in_race = 24; }, -1, "20"},
        {"Cars", [](kv::race_options& r) { r.cars_in_race = 50; }, -1, "40"},
    };
    // One cabinet for every case: each starts from the options as they were
    // before the first, with no change counted.
    cabinet cab(with_extra_cars(true, true));
    // A copy taken after start, so every case returns to the same defaults although the cabinet is
    // shared.
    const kv::race_options fresh = cab.host.race;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " stepped " + std::to_string(c.step) + " to " + c.shown);
        // The restore has to come before the case's own setup, which would otherwise be
        // overwritten.
        cab.host.race = fresh;
        cab.settings_changes = 0;
        c.before(cab.host.race);
        std::vector<menu_item> rows = cab.host.game_menu_items();
        // This is a reference into `rows`, so the vector has to stay alive and unchanged while `r`
        // is used.
        menu_item& r = row_named(rows, c.label);
        // Stops here if the row has no handler, since calling an empty std::function throws.
        ASSERT_TRUE(r.on_change);
        r.on_change(c.step);
        EXPECT_EQ(value_of(r), c.shown);
        // Each step reports exactly one change, even where the value stays the same, as with 40
        // cars stepped up.
        EXPECT_EQ(cab.settings_changes, 1);
    }
}

TEST(game_rows, direction_and_weather_reach_the_course_request)
{
    cabinet cab;
    std::vector<menu_item> rows = cab.host.game_menu_items();
    // All three options start at Ask. One step up gives course 0 and direction 0, Normal; one step
    // back for the weather wraps round to 1, Rain.
    row_named(rows, "Course").on_change(+1);
    row_named(rows, "Direction").on_change(+1);
    row_named(rows, "Weather").on_change(-1);
    EXPECT_EQ(value_of(row_named(rows, "Course")), "PINEHOLT");
    EXPECT_EQ(cab.host.course_request.wanted_course, 0);
    EXPECT_EQ(cab.host.course_request.direction, 0);
    EXPECT_EQ(cab.host.course_request.weather, 1);
}

// The active set comes first although it is second in the list, then the others in their given
// order. A course already listed is left out: velmor adds two of its three because TIDESPAN is in
// arcade, and custom adds only LOOPGATE because velmor has FROSTHOLM.
TEST(game_rows, courses_of_other_sets_follow_the_active_ones)
{
    cabinet cab;
    cab.host.set_course_sets("arcade", {{"velmor", {"TIDESPAN", "FROSTHOLM", "EMBERGORGE"}},
                                        {"arcade", {"PINEHOLT", "TIDESPAN", "HILLKEEP"}},
                                        {"custom", {"FROSTHOLM", "LOOPGATE"}}});
    const std::vector<kv::course_choice> choices = cab.host.course_choices();
    strings names, sets;
    for (const kv::course_choice& c : choices) {
        names.push_back(c.course);
        sets.push_back(c.course_set);
    }
    EXPECT_EQ(names, (strings{"PINEHOLT", "TIDESPAN", "HILLKEEP", "FROSTHOLM", "EMBERGORGE", "LOOPGATE"}));
    EXPECT_EQ(sets, (strings{"arcade", "arcade", "arcade", "velmor", "velmor", "custom"}));

    std::vector<menu_item> rows = cab.host.game_menu_items();
    menu_item& course = row_named(rows, "Course");
    EXPECT_EQ(value_of(course), "Ask");
    EXPECT_EQ(course.error(), "");
    course.on_change(-1);  // from Ask backwards to the last choice
    EXPECT_EQ(value_of(course), "LOOPGATE");
    EXPECT_EQ(cab.host.course_set_asked, "custom");
    // The request can only hold an index into the active set's courses, so a course from elsewhere
    // is remembered through course_set_asked instead.
    EXPECT_EQ(cab.host.course_request.wanted_course, -1) << "not in the active set until it is switched";
    EXPECT_EQ(course.error(), "The game starts again with the custom tracks, then this race.");
    // LOOPGATE is choice 5, and four back is choice 1, TIDESPAN. It belongs to the active set, so
    // the wish for another set is cleared and the request gets index 1.
    course.on_change(-4);
    EXPECT_EQ(value_of(course), "TIDESPAN");
    EXPECT_EQ(cab.host.course_set_asked, "");
    EXPECT_EQ(cab.host.course_request.wanted_course, 1);
    // From choice 1 two steps lead to choice 3, FROSTHOLM, which is listed under velmor.
    course.on_change(+2);
    EXPECT_EQ(cab.host.course_set_asked, "velmor");
    // Without this callback the host can't ask for a switch, so the row tells the player to do it
    // by hand. The row was built earlier, so its text has to be worked out at each call.
    cab.context.request_course_pack = nullptr;
    EXPECT_EQ(course.error(), "In another course set: choose that set in Courses.");

    // A chosen course no set has any more shows Ask.
    cab.host.race.course = "GONE";
    EXPECT_EQ(value_of(course), "Ask");
}

TEST(game_rows, language_and_machine_settings_wait_in_the_pending_copy)
{
    cabinet cab;
    // The EEPROM needs its signature first; without it the rows show dashes and refuse steps, as
    // the next test shows.
    kv_host_test::format_eeprom(*cab.board);
    // Setting 3 is the difficulty, and its value 2 reads as Hard. The others stay 0 from the
    // formatting.
    kv::write_machine_setting(*cab.board, 3, 2);
    std::vector<menu_item> rows = cab.host.game_menu_items();
    EXPECT_EQ(value_of(row_named(rows, "Language")), "Japanese");
    EXPECT_EQ(value_of(row_named(rows, "Difficulty")), "Hard");
    // Language goes back from 0 and wraps to 1, English. Car color goes back from 0 and wraps to
    // 7, Orange. Course select ends on 1, Beginner.
    row_named(rows, "Language").on_change(-1);
    row_named(rows, "Car color").on_change(-1);
    row_named(rows, "Course select").on_change(+5);
    EXPECT_EQ(value_of(row_named(rows, "Language")), "English");
    EXPECT_EQ(value_of(row_named(rows, "Car color")), "Orange");
    EXPECT_EQ(value_of(row_named(rows, "Course select")), "Beginner");
    EXPECT_EQ(kv::read_machine_setting(*cab.board, 0), 0) << "nothing written before the menu closes";
    // Steps on machine settings don't count as changes of the front end's settings; they live in
    // the pending copy until applied.
    EXPECT_EQ(cab.settings_changes, 0);
    // The three changed rows go to the EEPROM in one call, and the result is 1, not the number of
    // rows.
    EXPECT_EQ(cab.host.apply_pending_settings(), 1);
    EXPECT_EQ(kv::read_language(*cab.board), 1);
    EXPECT_EQ(kv::read_machine_setting(*cab.board, 0), 7);
    EXPECT_EQ(kv::read_machine_setting(*cab.board, 2), 1);

    // The row runs the context's close_and_request, which the fixture only counts.
    row_named(rows, "Service menu").on_activate();
    EXPECT_EQ(cab.test_menu_requests, 1);
}

TEST(game_rows, an_unreadable_eeprom_shows_dashes_and_refuses_every_step)
{
    cabinet cab;  // the image has no signature
    std::vector<menu_item> rows = cab.host.game_menu_items();
    for (const char* label : {"Language", "Car color", "Difficulty"})
        EXPECT_EQ(value_of(row_named(rows, label)), "-") << label;
    // The capture has to start before the steps and ends when the text is fetched. The language
    // message appears twice, so a refusal is reported at every step and not just the first time.
    CaptureStderr();
    row_named(rows, "Language").on_change(+1);
    row_named(rows, "Language").on_change(+1);
    row_named(rows, "Difficulty").on_change(-1);
    EXPECT_EQ(GetCapturedStderr(),
              "KV: cannot change language before the game initializes its EEPROM settings\n"
              "KV: cannot change language before the game initializes its EEPROM settings\n"
              "KV: cannot change Difficulty before valid EEPROM settings are available\n");
    EXPECT_EQ(value_of(row_named(rows, "Language")), "-");
}

TEST(game_rows, a_running_cup_holds_the_car_the_count_and_the_course)
{
    cabinet cab(with_extra_cars(true, true));
    // The cup is set up by hand, with `races` counting the races already run: 1 means that race 2
    // is next.
    cab.host.running_cup.name = "Arcade Cup";
    cab.host.running_cup.races = 1;
    // Writing the fields directly doesn't touch the course request, so it is brought up to date
    // here.
    cab.host.update_course_request();
    EXPECT_EQ(cab.host.course_request.wanted_course, 1) << "the cup's second course";
    EXPECT_EQ(cab.host.course_request.direction, 0);

    std::vector<menu_item> rows = cab.host.game_menu_items();
    EXPECT_EQ(value_of(row_named(rows, "Championship")), "Arcade Cup: race 2 of 3");
    EXPECT_EQ(row_named(rows, "Course").error(), "A championship runs: its cup gives the course of the next race.");
    // Both steps are refused: the values stay, each row gives its own notice and no settings
    // change is counted.
    row_named(rows, "Car").on_change(+1);
    row_named(rows, "Cars").on_change(+1);
    EXPECT_EQ(value_of(row_named(rows, "Car")), "F-1");
    EXPECT_EQ(value_of(row_named(rows, "Cars")), "16");
    EXPECT_EQ(cab.notices, (strings{"A championship runs: your car stays the same to its end.",
                                    "A championship runs: the count of cars stays the same to its end."}));
    EXPECT_EQ(cab.settings_changes, 0);

    // All three races are run now. Index 0 of the points is the player, whose 100 points give
    // first place. The row built before shows this, since its text is made at each call.
    cab.host.running_cup.races = 3;
    cab.host.running_cup.places = {2, 1, 4};
    cab.host.running_cup.points[0] = 100;
    EXPECT_EQ(value_of(row_named(rows, "Championship")), "Arcade Cup: complete, you are 1st");
}

TEST(game_rows, a_car_change_during_a_race_waits_for_the_next)
{
    cabinet cab(with_extra_cars(true, true));
    // Puts the game into a race, the state in which a car can't be swapped.
    kv_test::put8(*cab.board, kv::scene_address, kv::scene_race);
    std::vector<menu_item> rows = cab.host.game_menu_items();
    // Two steps go from F-1 over ROADSTER to TRUCK, car 2. The option moves at once, but the
    // board's chosen_car stays 0 until the race is over.
    row_named(rows, "Car").on_change(+1);
    row_named(rows, "Car").on_change(+1);
    EXPECT_EQ(cab.notices, strings{"The cars change at the next race."}) << "one notice per wait";
    EXPECT_TRUE(cab.host.race.car_change_waiting);
    EXPECT_EQ(kv_test::state(*cab.board).chosen_car, 0);
    row_named(rows, "Cars").on_change(+1);
    EXPECT_EQ(cab.notices.back(), "The count of cars changes at the next race.");

    // Scene 3 is not a race, so the next frame hook writes the waiting car to the board and clears
    // the flag.
    kv_test::put8(*cab.board, kv::scene_address, 3);
    cab.host.before_machine_frame();
    EXPECT_FALSE(cab.host.race.car_change_waiting);
    EXPECT_EQ(kv_test::state(*cab.board).chosen_car, 2);
}

// Index 0 is the player, so driver i takes name i - 1 from the list: driver 2 is DEF. Driver 5 is
// beyond the two names and gets the game's own short name.
TEST(game_rows, driver_names_and_ordinals)
{
    cabinet cab;
    cab.host.race.driver_names = {"ABC", "DEF"};
    EXPECT_EQ(cab.host.driver_log_name(0), "YOU");
    EXPECT_EQ(cab.host.driver_log_name(2), "DEF");
    EXPECT_EQ(cab.host.driver_log_name(5), kv::standings_short_names(*cab.board, cab.host.race.driver_names)[5]);
    EXPECT_EQ(cab.host.driver_display_name(2), "DEF") << "no race shows a name";
    // A host that was never started has no board to read names from, so it falls back to the index
    // plus one.
    cabinet unbound({}, false);
    EXPECT_EQ(unbound.host.driver_log_name(5), "Driver 6");

    // 11, 12, 13 and 111 take "th" in spite of their last digit, while 21 and 102 follow it.
    const std::pair<int, const char*> ordinals[] = {{1, "1st"},   {2, "2nd"},   {3, "3rd"},   {4, "4th"},
                                                    {11, "11th"}, {12, "12th"}, {13, "13th"}, {21, "21st"},
                                                    {102, "102nd"}, {111, "111th"}, {0, "0th"}};
    for (const auto& [n, text] : ordinals)
        EXPECT_EQ(kv::ordinal_text(n), text);
}

}  // namespace
