// The Championship page through a cup's life: choose, start, race, save,
// resume, delete, complete and close, with the pages the host hands the
// menu each time.

#include "host_fixture.h"

#include "game/kartova/vexaro/vexaro_temper.h"

#include <gtest/gtest.h>

namespace {

namespace kv = game::kv;
using kv_host_test::cabinet;
using kv_host_test::labels;
using kv_host_test::row_named;
using kv_host_test::value_of;
using strings = std::vector<std::string>;

// The last page the host put in place of the open one.
menu_page& last_replaced(cabinet& cab)
{
    // Call this only after a row has replaced the page, as the list must not be empty. The result
    // refers into that list, so the tests ask again after each action instead of keeping it.
    EXPECT_FALSE(cab.replaced.empty());
    return cab.replaced.back().first;
}

TEST(championship_page, choosing_and_starting_a_cup)
{
    cabinet cab;
    cab.host.active_courses = kv_host_test::disc_courses(10);  // Arcade, Velmor, Custom
    // Two cups fit these courses, so the valid numbers are 0 and 1. Building the page corrects the
    // stored choice as well as the row: 7 becomes 1, and -1 below is shown as the first cup.
    cab.host.chosen_cup = 7;
    menu_page page = cab.host.championship_page();
    EXPECT_EQ(page.title, "Championship");
    EXPECT_EQ(labels(page.rows), (strings{"Cup", "Courses", "Weather", "Start the championship", "Back"}));
    EXPECT_EQ(cab.host.chosen_cup, 1) << "clamped to the last of the available cups";
    EXPECT_EQ(value_of(page.rows[0]), "Velmor Cup (7 races)");
    cab.host.chosen_cup = -1;
    EXPECT_EQ(value_of(cab.host.championship_page().rows[0]), "Arcade Cup (3 races)");

    page = cab.host.championship_page();
    page.rows[0].on_change(-1);  // wraps from the first to the last
    // The second value is the index of the row that was changed: 0 for Cup here, 2 for Weather
    // below.
    EXPECT_EQ(cab.replaced.back().second, 0);
    EXPECT_EQ(value_of(last_replaced(cab).rows[0]), "Velmor Cup (7 races)");
    EXPECT_EQ(value_of(last_replaced(cab).rows[1]),
              "FROSTHOLM, VERDANT REACH, EMBERGORGE, NEONHURST, SALTMARSH RUN, BREAKWATER RING, "
              "BREAKWATER DRIVE");

    row_named(last_replaced(cab).rows, "Weather").on_change(+1);
    EXPECT_EQ(cab.replaced.back().second, 2);
    EXPECT_EQ(value_of(row_named(last_replaced(cab).rows, "Weather")), "Dry");

    // Starting from the menu sets up the running cup, asks for its first course, requests the race
    // and closes the menu once.
    row_named(last_replaced(cab).rows, "Start the championship").on_activate();
    EXPECT_EQ(cab.host.running_cup.name, "Velmor Cup");
    EXPECT_EQ(cab.host.running_cup.drivers, 16);
    EXPECT_EQ(cab.host.running_cup.weather_seed, 0u) << "dry";
    EXPECT_TRUE(cab.host.cup_race_requested);
    EXPECT_EQ(cab.menu_closes, 1);
    EXPECT_EQ(cab.host.course_request.wanted_course, 3) << "FROSTHOLM, normal direction";
    EXPECT_EQ(cab.host.course_request.direction, 0);

    // Random weather gives a seed that is never 0.
    cab.host.random_weather = true;
    // Called directly with the cup's index. Seed 0 stands for a dry cup, so a random seed must
    // avoid it or the weather would be lost.
    cab.host.start_cup(kv::cups_for_courses(cab.host.active_courses), 0);
    EXPECT_NE(cab.host.running_cup.weather_seed, 0u);
    EXPECT_LE(cab.host.running_cup.weather_seed, 1000000000u);
}

TEST(championship_page, a_running_cup_and_its_save_places)
{
    cabinet cab;
    cab.host.running_cup.name = "Arcade Cup";
    // One race is behind the cup, so the next is 2 of 3. A place of 0 in that race reads as DNF.
    cab.host.running_cup.races = 1;
    cab.host.running_cup.places = {0};
    // Driver 0 is the player, so the other names are shifted by one: driver 3 is driver_names[2],
    // "CCC". With the only points, that driver leads the standings.
    cab.host.running_cup.points[3] = 25;
    cab.host.vexaro.on = true;
    cab.host.vexaro.opinions[3] = 30;
    cab.host.race.driver_names = {"AAA", "BBB", "CCC"};

    menu_page page = cab.host.championship_page();
    const strings all = labels(page.rows);
    EXPECT_EQ(strings(all.begin(), all.begin() + 5),
              (strings{"Arcade Cup", "Next race", "Start the next race", "Your places", "Standings"}));
    EXPECT_EQ(value_of(row_named(page.rows, "Next race")), "2 of 3: TIDESPAN, on a dry road");
    EXPECT_EQ(value_of(row_named(page.rows, "Your places")), "DNF");
    EXPECT_EQ(page.rows[5].label, "1. CCC");
    EXPECT_EQ(value_of(page.rows[5]), "Friendly, 25");
    // The five rows above are followed by drivers in rows 5 to 20, which puts Save and stop at 21,
    // Stop at 22 and Back at 23.
    EXPECT_EQ(all.size(), 5u + 16u + 3u) << "16 drivers, save, stop, back";
    EXPECT_EQ(page.rows[21].label, "Save and stop");
    EXPECT_FALSE(page.rows[21].info);

    page.rows[21].on_activate();  // into place 1
    EXPECT_EQ(cab.host.saved_cups[0].name, "Arcade Cup");
    // The opinions are saved with the cup as text, since they have to come back with it when it is
    // resumed.
    EXPECT_EQ(cab.host.saved_cups[0].opinions, kv::vexaro_opinions_to_text(cab.host.vexaro.opinions));
    EXPECT_TRUE(cab.host.running_cup.name.empty());
    EXPECT_EQ(cab.notices.back(), "The cup is saved. Resume it on the Championship page.");
    EXPECT_EQ(labels(last_replaced(cab).rows),
              (strings{"Cup", "Courses", "Weather", "Start the championship", "Saved cups", "Resume: Arcade Cup",
                       "Delete a saved cup", "Back"}));
    // The player has no points and driver 3 has 25. The drivers who also have none do not push the
    // player below 2nd.
    EXPECT_EQ(value_of(row_named(last_replaced(cab).rows, "Resume: Arcade Cup")), "race 2 of 3, you are 2nd, F-1");

    // Resuming takes the cup's opinions and empties its place.
    cab.host.vexaro.opinions.fill(0);
    row_named(last_replaced(cab).rows, "Resume: Arcade Cup").on_activate();
    EXPECT_EQ(cab.host.running_cup.name, "Arcade Cup");
    EXPECT_EQ(cab.host.running_cup.races, 1);
    // The opinions were zeroed just before resuming, so 30 can only have come from the saved text.
    EXPECT_EQ(cab.host.vexaro.opinions[3], 30);
    EXPECT_TRUE(cab.host.saved_cups[0].name.empty());

    // With every place taken Save and stop cannot be chosen.
    for (kv::cup& c : cab.host.saved_cups)
        c.name = "Ombra Cup";
    // The resumed cup is still running while all five places have a name. The save row then
    // becomes an information row, so no saved cup is overwritten.
    menu_page full = cab.host.championship_page();
    menu_item& full_save = row_named(full.rows, "Save and stop");
    EXPECT_TRUE(full_save.info);
    EXPECT_EQ(value_of(full_save), "5 cups saved");

    // Stopping drops the running cup without saving it and leaves the saved ones listed.
    row_named(full.rows, "Stop the championship").on_activate();
    EXPECT_TRUE(cab.host.running_cup.name.empty());
    // The saved Ombra cups cannot be raced with the arcade courses.
    menu_item& resume = row_named(last_replaced(cab).rows, "Resume: Ombra Cup");
    EXPECT_EQ(value_of(resume), "needs another course set, you are 1st, F-1");
    // The row can still be activated, but it must not start a cup whose courses are not in the
    // active set.
    resume.on_activate();
    EXPECT_TRUE(cab.host.running_cup.name.empty());
}

TEST(championship_page, a_complete_cup_is_closed)
{
    cabinet cab;
    cab.host.running_cup.name = "Arcade Cup";
    // Three races out of three make the cup complete, so the page offers closing instead of a next
    // race. With 40 points against driver 1's 50, the player is 2nd.
    cab.host.running_cup.races = 3;
    cab.host.running_cup.places = {1, 0, 3};
    cab.host.running_cup.points[0] = 40;
    cab.host.running_cup.points[1] = 50;
    menu_page page = cab.host.championship_page();
    const strings all = labels(page.rows);
    EXPECT_EQ(strings(all.begin(), all.begin() + 4),
              (strings{"Arcade Cup", "The cup is complete", "Your places", "Standings"}));
    EXPECT_EQ(value_of(page.rows[1]), "You are 2nd");
    EXPECT_EQ(value_of(page.rows[2]), "1st, DNF, 3rd");
    EXPECT_EQ(all[all.size() - 2], "Close the championship");
    row_named(page.rows, "Close the championship").on_activate();
    EXPECT_TRUE(cab.host.running_cup.name.empty());
    EXPECT_EQ(cab.replaced.back().second, 0);
}

TEST(championship_page, deleting_saved_cups)
{
    cabinet cab;
    // The used places are 1 and 3, with gaps around them, so a row's position in the list differs
    // from the number of its place.
    cab.host.saved_cups[1].name = "Arcade Cup";
    cab.host.saved_cups[1].places = {1, 2};
    cab.host.saved_cups[1].races = 2;
    cab.host.saved_cups[3].name = "Arcade Cup";
    // Two races raced gives race 3, and three raced would give race 4 but is held at 3. With
    // nothing else to tell them apart, both rows read the same.
    cab.host.saved_cups[3].races = 3;
    // Both describe race 3 of 3: the race number stops at the cup's length.
    menu_page page = cab.host.championship_page();
    EXPECT_EQ(value_of(page.rows[5]), value_of(page.rows[6]));
    EXPECT_EQ(value_of(page.rows[5]).substr(0, 11), "race 3 of 3");

    row_named(page.rows, "Delete a saved cup").on_activate();
    ASSERT_EQ(cab.pushed.size(), 1u);
    // Deleting replaces pages and does not push new ones, so this reference into the pushed list
    // stays usable.
    menu_page& remove = cab.pushed.back();
    EXPECT_EQ(remove.title, "Delete a saved cup");
    EXPECT_EQ(labels(remove.rows), (strings{"Delete: Arcade Cup", "Delete: Arcade Cup", "Back"}));
    EXPECT_EQ(value_of(remove.rows[0]), "2 races raced");
    // The first row must empty place 1, not place 0.
    remove.rows[0].on_activate();
    EXPECT_TRUE(cab.host.saved_cups[1].name.empty());
    EXPECT_EQ(cab.replaced.back().second, 0);
    // Continues on the replaced page, whose first row now stands for the cup in place 3. Each
    // deletion reports one settings change, which makes two.
    last_replaced(cab).rows[0].on_activate();
    EXPECT_EQ(labels(last_replaced(cab).rows), strings{"Back"});
    EXPECT_EQ(cab.settings_changes, 2);
}

}  // namespace

namespace {

TEST(championship_page, a_course_set_without_cups_shows_no_cup_rows)
{
    cabinet cab;
    // No cup can be raced on this course, so the choice falls back to 0 although there is no cup
    // 0. The saved cup stays listed and can still be deleted.
    cab.host.active_courses = {"ELSEWHERE"};
    cab.host.chosen_cup = 3;
    cab.host.saved_cups[0].name = "Arcade Cup";
    const menu_page page = cab.host.championship_page();
    EXPECT_EQ(labels(page.rows), (strings{"Saved cups", "Resume: Arcade Cup", "Delete a saved cup", "Back"}));
    EXPECT_EQ(cab.host.chosen_cup, 0);
    // With an empty list, index 0 is out of range too, so start_cup must return before it changes
    // the running cup or requests a race.
    cab.host.start_cup({}, 0);  // nothing to start
    EXPECT_TRUE(cab.host.running_cup.name.empty());
    EXPECT_FALSE(cab.host.cup_race_requested);
}

}  // namespace
