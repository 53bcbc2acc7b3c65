// The VEXARO page: its rows by level, the drivers it lists and the reset of
// every opinion to the drivers' tempers.

#include "host_fixture.h"

#include "game/kartova/vexaro/vexaro_native.h"

#include <gtest/gtest.h>

namespace {

using kv_host_test::cabinet;
using kv_host_test::labels;
using kv_host_test::value_of;
using strings = std::vector<std::string>;

TEST(vexaro_page, level_two_adds_four_rows_and_keeps_the_selection)
{
    cabinet cab;
    cab.host.vexaro.level = 1;
    menu_page page = cab.host.vexaro_page();
    EXPECT_EQ(page.title, "VEXARO");
    const strings all = labels(page.rows);
    EXPECT_EQ(strings(all.begin(), all.begin() + 4),
              (strings{"VEXARO", "In the race", "Level", "What the drivers think of you"}));
    EXPECT_TRUE(page.rows[3].heading && page.rows[3].info);

    page.rows[2].on_change(+1);
    EXPECT_EQ(cab.host.vexaro.level, 2);
    ASSERT_EQ(cab.replaced.size(), 1u);
    EXPECT_EQ(cab.replaced[0].second, 2);
    const strings level2 = labels(cab.replaced[0].first.rows);
    EXPECT_EQ(strings(level2.begin(), level2.begin() + 7),
              (strings{"VEXARO", "In the race", "Level", "Mistakes", "Defend", "Attack", "Give room"}));

    // A level from a hand-edited file shows as it is and becomes 2.
    cab.host.vexaro.level = 7;
    page = cab.host.vexaro_page();
    EXPECT_EQ(value_of(page.rows[2]), "7");
    EXPECT_EQ(page.rows[3].label, "What the drivers think of you");
    page.rows[2].on_change(-1);
    EXPECT_EQ(cab.host.vexaro.level, 2);

    page.rows[1].on_change(-1);
    EXPECT_EQ(value_of(page.rows[1]), "Off");
    page.rows[0].on_change(+1);
    EXPECT_TRUE(cab.host.vexaro.on);
    EXPECT_EQ(cab.settings_changes, 4);
}

// Level 2 needs the native-code runtime and the translated routine: while
// either is missing, choosing it says that it is not available.
TEST(vexaro_page, level_two_says_when_it_is_not_available)
{
    cabinet cab;
    cab.host.vexaro.level = 2;
    menu_page page = cab.host.vexaro_page();
    ASSERT_FALSE(game::kv::vexaro_level2_available());
    EXPECT_EQ(value_of(page.rows[2]), "2 (not available)");
    EXPECT_NE(page.rows[2].help.find("Level 2 is not available in this build"), std::string::npos);
    cab.host.vexaro.level = 1;
    EXPECT_EQ(value_of(page.rows[2]), "1");

    static const game::kv::native_code_services services{[](uint32_t, game::kv::native_code_services::hook) {},
                                                         [](int32_t) {}};
    static const game::kv::vexaro_native_routine routine{{}, [](game::kv::vexaro_native_call&) {}};
    game::kv::set_native_code_services(&services);
    game::kv::vexaro_set_native_routine(&routine);
    cab.host.vexaro.level = 2;
    page = cab.host.vexaro_page();
    game::kv::vexaro_set_native_routine(nullptr);
    game::kv::set_native_code_services(nullptr);
    EXPECT_EQ(value_of(page.rows[2]), "2");
    EXPECT_EQ(page.rows[2].help.find("not available"), std::string::npos);
}

TEST(vexaro_page, drivers_listed_and_their_opinions)
{
    cabinet cab;
    cab.host.vexaro.level = 1;
    cab.host.race.driver_names = {"AAA", "BBB"};
    cab.host.vexaro.opinions[1] = 25;
    cab.host.vexaro.opinions[2] = -20;
    menu_page page = cab.host.vexaro_page();
    // VEXARO, In the race, Level, heading, drivers 1 to 15, Forget, Back.
    ASSERT_EQ(page.rows.size(), 4u + 15u + 2u);
    EXPECT_EQ(page.rows[4].label, "AAA");
    EXPECT_EQ(value_of(page.rows[4]), "Friendly (+25)");
    EXPECT_EQ(value_of(page.rows[5]), "Cold (-20)");
    EXPECT_EQ(value_of(page.rows[6]), "Neutral (0)");
    EXPECT_TRUE(page.rows[4].info);

    // A cup under way lists its own drivers, whatever the Cars row says.
    cab.host.running_cup.name = "Arcade Cup";
    cab.host.running_cup.drivers = 24;
    EXPECT_EQ(cab.host.vexaro_page().rows.size(), 4u + 23u + 2u);

    cab.host.vexaro.opinions[0] = 9;
    page.rows[page.rows.size() - 2].on_activate();
    EXPECT_EQ(cab.host.vexaro.opinions[0], 0);
    EXPECT_EQ(cab.host.vexaro.opinions[1], -45);
    EXPECT_EQ(cab.host.vexaro.opinions[6], -60);
    EXPECT_EQ(cab.host.vexaro.opinions[16], -45) << "the tempers repeat every 15 drivers";
    EXPECT_EQ(cab.replaced.back().second, 0);
}

}  // namespace
