/*
 * Checks the championship from choosing cups to saving them. Hand-made race results go through
 * add_race_result, which updates a cup's points, last places and list of the player's places; the
 * standings and the saved text are then checked against those. Driver 0 is the player throughout,
 * and places count from 0 inside a result but from 1 in the cup's list, where 0 means not
 * finished. The last tests take a result from a board's RAM, where the caller's previous-scene
 * byte must persist between calls so that a race is reported once.
 */
#include "game/kartova/race/championship.h"

#include "race_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>

namespace kv = game::kv;

namespace {

const std::vector<std::string> arcade{"PINEHOLT", "TIDESPAN", "HILLKEEP"};

// Takes the list by value, so the shared arcade list stays as it is.
std::vector<std::string> with(std::vector<std::string> list, const std::vector<std::string>& more)
{
    list.insert(list.end(), more.begin(), more.end());
    return list;
}

std::vector<std::string> cup_names(const std::vector<kv::cup_courses>& cups)
{
    std::vector<std::string> names;
    for (const kv::cup_courses& c : cups)
        names.push_back(c.name);
    return names;
}

TEST(championship, cups_for_the_available_courses)
{
    using names = std::vector<std::string>;
    // An unlisted course is one that belongs to no known cup, and it takes two of them to make a
    // Custom Cup. FROSTHOLM is listed, so with X1 it does not make up the pair even though its own
    // cup is incomplete.
    struct cups_case {
        const char* name;
        std::vector<std::string> available;
        names cups;
    };
    std::vector<std::string> thirteen = with(arcade, {"FROSTHOLM", "VERDANT REACH", "EMBERGORGE", "NEONHURST",
                                                      "SALTMARSH RUN", "BREAKWATER RING", "BREAKWATER DRIVE",
                                                      "MOORVALE", "DUNECOURT", "TARNWICK"});
    // Dropping TARNWICK leaves the three regular cups whole but takes the count below the thirteen
    // at which the Grand Championship appears.
    std::vector<std::string> twelve(thirteen.begin(), thirteen.end() - 1);
    const cups_case cases[] = {
        {"nothing", {}, {}},
        {"arcade", arcade, {"Arcade Cup"}},
        {"arcade and add-ons", with(arcade, {"MOORVALE", "DUNECOURT"}), {"Arcade Cup", "Zenix Cup"}},
        {"two unlisted", with(arcade, {"X1", "X2"}), {"Arcade Cup", "Custom Cup"}},
        {"one unlisted", with(arcade, {"X1"}), {"Arcade Cup"}},
        {"listed course of a missing cup", with(arcade, {"FROSTHOLM", "X1"}), {"Arcade Cup"}},
        {"twelve", twelve, {"Arcade Cup", "Velmor Cup", "Zenix Cup"}},
        {"thirteen", thirteen, {"Arcade Cup", "Velmor Cup", "Zenix Cup", "Grand Championship"}},
    };
    for (const cups_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<kv::cup_courses> cups = kv::cups_for_courses(c.available);
        EXPECT_EQ(cup_names(cups), c.cups);
        if (!cups.empty() && cups.back().name == "Grand Championship") {
            EXPECT_EQ(cups.back().courses, c.available);
        }
    }
    // The list is X2, the three arcade courses, then X1. The custom cup picks its courses from
    // both ends and keeps their order.
    const std::vector<kv::cup_courses> custom = kv::cups_for_courses(with({"X2"}, with(arcade, {"X1"})));
    ASSERT_EQ(custom.size(), 2u);
    EXPECT_EQ(custom[1].courses, (std::vector<std::string>{"X2", "X1"}));  // in the given order
    EXPECT_EQ(custom[0].courses, arcade);
}

TEST(championship, default_driver_names)
{
    // Index 0 is the player; the others are numbered from 1, so index 39 reads as Driver 40.
    EXPECT_EQ(kv::default_driver_name(0), "You");
    EXPECT_EQ(kv::default_driver_name(1), "Driver 2");
    EXPECT_EQ(kv::default_driver_name(39), "Driver 40");
}

// A race in which car i finished in place order[i].
kv::race_result result_of(bool finished, std::vector<int> order)
{
    kv::race_result r;
    r.finished = finished;
    r.racers = int32_t(order.size());
    // Only the first entries are filled, one per racer, so order must not be longer than the place
    // array.
    std::copy(order.begin(), order.end(), r.place.begin());
    return r;
}

// The undisturbed finish, car i in place i, which tests then change with swaps.
std::vector<int> identity(int n)
{
    std::vector<int> v(static_cast<std::size_t>(n));
    std::iota(v.begin(), v.end(), 0);
    return v;
}

TEST(championship, fewer_racers_than_drivers_leave_the_rest_last)
{
    kv::cup c;
    c.name = "Arcade Cup";
    c.drivers = 20;
    std::vector<int> order = identity(16);
    std::swap(order[0], order[2]);  // the player third
    c.add_race_result(result_of(true, order));
    // Place 2 earns 15 points and the winner, car 2, earns 25. Drivers 16 to 19 had no car, so
    // they share place 19, the last of 20, and score nothing.
    EXPECT_EQ(c.points[0], 15);
    EXPECT_EQ(c.points[2], 25);
    EXPECT_EQ(c.last_place[0], 2);
    for (int d = 16; d < 20; ++d) {
        EXPECT_EQ(c.last_place[std::size_t(d)], 19);
        EXPECT_EQ(c.points[std::size_t(d)], 0);
    }
    EXPECT_EQ(c.places, (std::vector<int32_t>{3}));
    EXPECT_EQ(c.races, 1);
}

TEST(championship, a_player_who_did_not_finish_moves_the_cars_behind_up)
{
    kv::cup c;
    c.name = "Arcade Cup";
    std::vector<int> order = identity(16);
    std::swap(order[0], order[3]);  // player's place 3; car 3 now holds place 0
    std::swap(order[3], order[5]);  // car 3 in place 5, car 5 in place 0
    // The player drops from place 3 to the last, 15, and whoever was behind place 3 moves up one.
    // The list of places records 0 for this race and not 16.
    c.add_race_result(result_of(false, order));
    EXPECT_EQ(c.last_place[0], 15);
    EXPECT_EQ(c.points[0], 0);
    EXPECT_EQ(c.last_place[3], 4);  // place 5 scored as place 4
    EXPECT_EQ(c.points[3], 10);
    EXPECT_EQ(c.last_place[1], 1);  // ahead of the player: unchanged
    EXPECT_EQ(c.points[1], 18);
    EXPECT_EQ(c.places, (std::vector<int32_t>{0}));
}

TEST(championship, standings_order_by_points_then_latest_place_then_driver)
{
    kv::cup c;
    std::vector<uint32_t> order;
    // With no points and equal last places the driver number alone decides, so a new cup lists its
    // drivers in order.
    for (const kv::standing& s : c.standings())
        order.push_back(s.driver);
    std::vector<uint32_t> expected(16);
    std::iota(expected.begin(), expected.end(), 0u);
    EXPECT_EQ(order, expected);

    // Drivers 3 and 5 tie on 10 points, and 5 goes first because its latest place, 1, beats 4. The
    // player follows with 2 points, and player_place counts from 1.
    c.points[3] = 10;
    c.points[5] = 10;
    c.last_place[3] = 4;
    c.last_place[5] = 1;
    c.points[0] = 2;
    const std::vector<kv::standing> s = c.standings();
    EXPECT_EQ(s[0].driver, 5u);
    EXPECT_EQ(s[1].driver, 3u);
    EXPECT_EQ(s[2].driver, 0u);
    EXPECT_EQ(s[2].points, 2);
    EXPECT_EQ(c.player_place(), 3);
}

TEST(championship, rain_follows_the_seed)
{
    // Seed 0 means a dry cup: no race of it is ever in the rain.
    kv::cup c;
    for (int r = 0; r < 20; ++r)
        EXPECT_FALSE(c.is_rain_race(r));
    // Seed 1: the hash puts races 2 and 6 of the first twelve in the rain.
    c.weather_seed = 1;
    std::vector<int> rainy;
    for (int r = 0; r < 12; ++r) {
        if (c.is_rain_race(r))
            rainy.push_back(r);
    }
    EXPECT_EQ(rainy, (std::vector<int>{2, 6}));
    int wet = 0;
    // Over many seeds about 35 in 100 first races are wet. The seeds are fixed, so the count is
    // the same on every run, and it must lie between 930 and 1170.
    for (uint32_t seed = 1; seed <= 3000; ++seed) {
        c.weather_seed = seed;
        wet += c.is_rain_race(0);
    }
    EXPECT_NEAR(wet / 3000.0, 0.35, 0.04);
}

TEST(championship, integer_lists)
{
    // One bad item spoils the whole list, which then reads as a single -1. That cannot be mistaken
    // for a value, since negative numbers are refused. Spaces and a plus sign may come before a
    // number but not after it, one comma may end the list, and 2000000000 is the largest number
    // taken.
    struct list_case {
        const char* text;
        std::vector<int> list;
    };
    const list_case cases[] = {
        {"", {}},
        {"1,2,3", {1, 2, 3}},
        {"1,2,", {1, 2}},
        {" 7, +8", {7, 8}},
        {"2000000000", {2000000000}},
        {"2000000001", {-1}},
        {"1,,2", {-1}},
        {"1,2x", {-1}},
        {"1,-2", {-1}},
        {"3 ", {-1}},
        {",", {-1}},
        {"99999999999999999999999", {-1}},
    };
    for (const list_case& c : cases)
        EXPECT_EQ(kv::parse_int_list(c.text), c.list) << '"' << c.text << '"';
}

// In race r the player changes places with car r + 1, and race 1 counts as not finished. Two races
// therefore give the places 2 and 0, the ending that the text test looks for.
kv::cup sample_cup(uint32_t seed, int races)
{
    kv::cup c;
    c.name = "Ombra Cup";
    c.drivers = 17;
    c.weather_seed = seed;
    for (int r = 0; r < races; ++r) {
        std::vector<int> order = identity(17);
        std::swap(order[0], order[std::size_t(r + 1)]);
        c.add_race_result(result_of(r != 1, order));
    }
    return c;
}

void expect_same_cup(const kv::cup& a, const kv::cup& b)
{
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.drivers, b.drivers);
    EXPECT_EQ(a.races, b.races);
    EXPECT_EQ(a.points, b.points);
    EXPECT_EQ(a.last_place, b.last_place);
    EXPECT_EQ(a.places, b.places);
    EXPECT_EQ(a.weather_seed, b.weather_seed);
    EXPECT_EQ(a.opinions, b.opinions);
    EXPECT_EQ(a.car, b.car);
}

TEST(championship, cup_text_round_trips)
{
    const kv::cup dry = sample_cup(0, 2);
    const std::string text = dry.to_text();
    // The fields are name, number of races, points, last places and the player's places, with the
    // seed as an optional sixth.
    EXPECT_EQ(text.substr(0, 12), "Ombra Cup|2|");
    EXPECT_EQ(text.substr(text.size() - 4), "|2,0");
    expect_same_cup(kv::cup::from_text(text), dry);

    const kv::cup fresh = sample_cup(0, 0);
    // Without races the list of places is empty but its separator stays, so the text ends in a
    // bar. A nonzero seed comes after another bar, hence the "||77" below.
    EXPECT_EQ(fresh.to_text().back(), '|');
    expect_same_cup(kv::cup::from_text(fresh.to_text()), fresh);

    const kv::cup wet = sample_cup(77, 0);
    EXPECT_EQ(wet.to_text().substr(wet.to_text().size() - 4), "||77");
    expect_same_cup(kv::cup::from_text(wet.to_text()), wet);

    // A cup without a name means no cup, and its text is empty.
    EXPECT_EQ(kv::cup().to_text(), "");
}

TEST(championship, cup_text_rejections)
{
    // Valid points and last places for 16 drivers, the smallest field accepted. Last places run
    // from 0 to 15, so 16 is refused there, while the player's places count from 1 and are refused
    // only from 17. A written seed of 0 is refused as well, because a dry cup has no seed field.
    const std::string z16 = "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0";
    const std::string l16 = "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15";
    const struct {
        const char* why;
        std::string text;
    } cases[] = {
        {"four fields", "Cup|0|" + z16 + "|" + l16},
        {"seven fields", "Cup|1|" + z16 + "|" + l16 + "|1|5|6"},
        {"no name", "|0|" + z16 + "|" + l16 + "|"},
        {"15 drivers", "Cup|0|" + z16.substr(2) + "|" + l16.substr(2) + "|"},
        {"41 drivers", "Cup|0|" + z16 + ",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0|" + l16 + "|"},
        {"last place of the count", "Cup|0|" + z16 + "|" + l16.substr(0, l16.size() - 2) + "16|"},
        {"last places short", "Cup|0|" + z16 + "|" + l16.substr(3) + "|"},
        {"player place above the count", "Cup|1|" + z16 + "|" + l16 + "|17"},
        {"places unlike races", "Cup|2|" + z16 + "|" + l16 + "|1"},
        {"two race counts", "Cup|1,1|" + z16 + "|" + l16 + "|1"},
        {"bad number", "Cup|1|" + z16 + "|" + l16 + "|1x"},
        {"seed 0", "Cup|0|" + z16 + "||" + l16 + "|0"},
        {"seed 0 after places", "Cup|0|" + z16 + "|" + l16 + "||0"},
        {"negative points", "Cup|0|-1" + z16.substr(1) + "|" + l16 + "|"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const kv::cup read = kv::cup::from_text(c.text);
        // A refused text gives a blank cup and not a partly filled one.
        EXPECT_TRUE(read.name.empty());
        EXPECT_EQ(read.races, 0);
        EXPECT_TRUE(read.places.empty());
    }
    // The same pieces put together properly are accepted, so the cases above fail for their one
    // defect.
    EXPECT_EQ(kv::cup::from_text("Cup|0|" + z16 + "|" + l16 + "|").name, "Cup");
}

TEST(championship, saved_cup_text)
{
    kv::cup c = sample_cup(9, 1);
    c.opinions = "-45,0,3";
    c.car = "Falcon; GT";
    // A ';' in the car name would make a third one: the text does not read back.
    EXPECT_TRUE(kv::cup::from_saved_text(c.to_saved_text()).name.empty());
    c.car = "Falcon GT";
    expect_same_cup(kv::cup::from_saved_text(c.to_saved_text()), c);

    const std::string cup_text = c.to_text();
    // The saved form is the cup's text, the opinions and the car, split by exactly two semicolons.
    // Both extra parts may be empty, but neither semicolon may be missing.
    const kv::cup bare = kv::cup::from_saved_text(cup_text + ";;");
    EXPECT_EQ(bare.name, "Ombra Cup");
    EXPECT_EQ(bare.opinions, "");
    EXPECT_EQ(bare.car, "");
    // In turn: a semicolon too many, a letter among the opinions, a cup that does not read, and a
    // semicolon too few. Opinions may be negative, as the -45 above shows, unlike the numbers in
    // the cup's own lists.
    for (const std::string& bad : std::vector<std::string>{cup_text + ";1;car;", cup_text + ";1a;car", "|;;", cup_text + ";1"}) {
        const kv::cup read = kv::cup::from_saved_text(bad);
        EXPECT_TRUE(read.name.empty()) << bad;
        EXPECT_TRUE(read.opinions.empty() && read.car.empty()) << bad;
    }
    EXPECT_EQ(kv::cup().to_saved_text(), "");
}

TEST(championship, reset_keeps_opinions_and_car)
{
    kv::cup c = sample_cup(5, 2);
    c.opinions = "1,2";
    c.car = "Kite";
    // Everything that belongs to the running cup goes back to its defaults, 16 drivers among them,
    // while the two settings that outlast a cup stay.
    c.reset();
    EXPECT_TRUE(c.name.empty());
    EXPECT_EQ(c.drivers, 16);
    EXPECT_EQ(c.races, 0);
    EXPECT_TRUE(c.places.empty());
    EXPECT_EQ(c.weather_seed, 0u);
    EXPECT_EQ(c.points, (std::array<int32_t, 40>{}));
    EXPECT_EQ(c.opinions, "1,2");
    EXPECT_EQ(c.car, "Kite");
}

TEST(championship, race_result_is_read_when_the_race_ends)
{
    kv_test::race_board rb;
    rb.race(4, 2);
    // Indexed by slot on the board. The result puts the player first and then the other slots in
    // order, so slots 0, 1 and 3 become cars 1, 2 and 3.
    const int places[4] = {1, 3, 0, 2};  // the player (slot 2) won
    for (int s = 0; s < 4; ++s)
        rb.place(s, places[s]);
    // Holds the scene seen by the last call. The result comes on the step from 20 to 25 or 26, and
    // since the call stores the new scene, asking again gives nothing.
    uint8_t previous = 0;
    EXPECT_FALSE(kv::read_race_result(previous, rb.board()));
    EXPECT_FALSE(kv::read_race_result(previous, rb.board()));  // still racing
    EXPECT_EQ(previous, 20);

    rb.scene(25);
    const std::optional<kv::race_result> r = kv::read_race_result(previous, rb.board());
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->finished);
    EXPECT_EQ(r->racers, 4);
    EXPECT_EQ(r->place[0], 0);
    EXPECT_EQ(r->place[1], 1);  // slot 0
    EXPECT_EQ(r->place[2], 3);  // slot 1
    EXPECT_EQ(r->place[3], 2);  // slot 3
    EXPECT_FALSE(kv::read_race_result(previous, rb.board()));  // once

    previous = 20;
    rb.scene(26);
    // Scene 26 also ends the race, but with the player not having finished.
    EXPECT_FALSE(kv::read_race_result(previous, rb.board())->finished);
}

TEST(championship, race_result_rejects_an_order_that_does_not_hold)
{
    const struct {
        const char* why;
        std::function<void(kv_test::race_board&)> spoil;
    } cases[] = {
        {"two cars share a place", [](kv_test::race_board& rb) { rb.place(3, 1); }},
        {"place beyond the count", [](kv_test::race_board& rb) { rb.place(3, 4); }},
        {"record not on a record boundary",
         [](kv_test::race_board& rb) { rb.board().write32(kv::player_record_address, rb.record(1) + 2); }},
        {"player beyond the race's cars", [](kv_test::race_board& rb) { rb.player(5); }},
        {"linked cabinet", [](kv_test::race_board& rb) { rb.board().write8(kv::link_setting_address, 1); }},
    };
    // Every case starts from a valid finish of four cars and spoils one thing. With previous
    // already at 20, the call falls on the very step that would otherwise give a result.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        kv_test::race_board rb;
        rb.race(4, 1);
        for (int s = 0; s < 4; ++s)
            rb.place(s, s);
        c.spoil(rb);
        uint8_t previous = 20;
        rb.scene(25);
        EXPECT_FALSE(kv::read_race_result(previous, rb.board()));
    }
}

}  // namespace
