// Quick restart: the countdown snapshot of a solo race, put back on request
// with the picture options of now.

#include "host_fixture.h"

#include "game/kartova/controls/race_controls.h"
#include "game/kartova/memory/game_memory.h"

#include <gtest/gtest.h>

namespace {

namespace kv = game::kv;
using kv_host_test::cabinet;

constexpr uint32_t work_word = 0x500100;  // any word of the game's work RAM

void enter_scene(cabinet& cab, uint8_t scene)
{
    kv_test::put8(*cab.board, kv::scene_address, scene);
    cab.host.before_machine_frame();
}

TEST(quick_restart, puts_the_race_back_at_its_countdown_again_and_again)
{
    cabinet cab;
    corvin& b = *cab.board;
    int restores = 0;
    cab.context.after_state_restore = [&restores] { ++restores; };

    kv_test::put32(b, work_word, 1111);
    kv_test::state(b).raced_cars = 8;
    enter_scene(cab, kv::scene_grid);
    ASSERT_TRUE(cab.host.race_snapshot && cab.host.state_copy);

    // The countdown and the race keep the first grid frame's snapshot.
    kv_test::put32(b, work_word, 2222);
    enter_scene(cab, kv::scene_grid);
    enter_scene(cab, 19);
    enter_scene(cab, kv::scene_race);
    kv_test::state(b).raced_cars = 3;
    kv::set_extended_draw_distance(b, false);  // chosen during the race
    cab.host.wheel.index = 5;
    b.look_back = 1;

    for (int restart = 1; restart <= 2; ++restart) {
        SCOPED_TRACE(restart);
        ASSERT_TRUE(cab.host.quick_restart());
        EXPECT_EQ(kv_test::get32(b, work_word), 1111u);
        EXPECT_EQ(b.scene_byte(), kv::scene_grid);
        EXPECT_EQ(kv_test::state(b).raced_cars, 8);
        EXPECT_EQ(kv_test::state(b).extended_draw_distance, 0) << "the picture options of now";
        EXPECT_EQ(cab.host.wheel.index, 0);
        EXPECT_EQ(b.look_back, 0);
        EXPECT_EQ(restores, restart);
        enter_scene(cab, kv::scene_race);
    }

    // Leaving the race drops it.
    enter_scene(cab, 25);
    EXPECT_FALSE(cab.host.race_snapshot || cab.host.state_copy);
    EXPECT_FALSE(cab.host.quick_restart());
}

TEST(quick_restart, nothing_to_restart_outside_a_solo_race)
{
    for (const int role : {1, 2}) {
        cabinet cab;
        cab.context.link_role = role;
        enter_scene(cab, kv::scene_grid);
        EXPECT_FALSE(cab.host.race_snapshot) << "role " << role;
        EXPECT_FALSE(cab.host.quick_restart());
    }
    cabinet cab;
    for (const uint8_t scene : {uint8_t(3), uint8_t(16)}) {
        enter_scene(cab, scene);
        EXPECT_FALSE(cab.host.quick_restart()) << int(scene);
    }
    // A snapshot held but the game already back in attract mode.
    enter_scene(cab, kv::scene_grid);
    kv_test::put8(*cab.board, kv::scene_address, 3);
    EXPECT_FALSE(cab.host.quick_restart());
}

}  // namespace
