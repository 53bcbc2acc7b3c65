// The Display quality page's four rows and the same choices as settings.

#include "host_fixture.h"

#include "game/kartova/hooks/gameplay_state.h"

#include <gtest/gtest.h>

namespace {

namespace kv = game::kv;
using kv_host_test::cabinet;

TEST(quality_rows, the_three_toggles_reach_the_game_state)
{
    cabinet cab;
    std::vector<menu_item> rows = cab.host.display_quality_menu_items();
    ASSERT_EQ(rows.size(), 4u);
    // A reference to the live state, so the byte pointers in the table show each change as soon as
    // a row makes it.
    const kv::gameplay_state& s = kv_test::state(*cab.board);
    const struct {
        const char* label;
        const char* before;
        const char* after;
        const uint8_t* game;  // the game state's byte the row sets
        // Draw distance runs the other way round from the other two: its second choice clears the
        // byte, theirs set it.
        uint8_t game_after;
    } cases[] = {
        {"Draw distance", "Full", "Arcade", &s.extended_draw_distance, 0},
        {"LOD", "Off", "On", &s.arcade_lod, 1},
        {"Rival cars", "Arcade", "Player", &s.rival_paint, 1},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& c = cases[i];
        menu_item& row = rows[i];
        SCOPED_TRACE(c.label);
        EXPECT_EQ(row.label, c.label);
        EXPECT_FALSE(row.help.empty());
        EXPECT_FALSE(row.on_activate || row.on_clear || row.error);
        EXPECT_EQ(row.value(), c.before);
        // With two choices a step either way lands on the other one: Full, -1 to Arcade, +1 back
        // to Full.
        row.on_change(-1);
        EXPECT_EQ(row.value(), c.after);
        EXPECT_EQ(*c.game, c.game_after);
        row.on_change(+1);
        EXPECT_EQ(row.value(), c.before);
        // The bytes hold 0 or 1, so 1 minus the changed value is the starting one.
        EXPECT_EQ(*c.game, 1 - c.game_after);
    }
    // Three rows, two steps each.
    EXPECT_EQ(cab.settings_changes, 6) << "every change marks the settings";
}

TEST(quality_rows, ray_tracing_steps_off_half_full)
{
    cabinet cab;
    // The row is copied out of a temporary list, so its callbacks have to work after that list is
    // gone.
    menu_item row = cab.host.display_quality_menu_items()[3];
    EXPECT_EQ(row.label, "Ray tracing");
    EXPECT_EQ(row.value(), "Off");
    const struct {
        int step;
        const char* value;
        bool on;
        // Off keeps whatever the last step left: going up, Off follows Full and the flags are
        // false; going down, Off follows Half and they stay true.
        bool half;  // the board's half flags
    } steps[] = {
        {+1, "Half", true, true}, {+1, "Full", true, false}, {+1, "Off", false, false},
        {-1, "Full", true, false}, {-1, "Half", true, true}, {-1, "Off", false, true},
    };
    for (const auto& s : steps) {
        row.on_change(s.step);
        SCOPED_TRACE(s.value);
        EXPECT_EQ(row.value(), s.value);
        EXPECT_EQ(cab.board->rt_host_shadows, s.on);
        EXPECT_EQ(cab.board->rt_host_reflections, s.on);
        EXPECT_EQ(cab.board->rt_half_shadows, s.half) << "off keeps the half flag";
        EXPECT_EQ(cab.board->rt_half_reflections, s.half);
        // Once the row has been stepped the map has an entry even for "off", unlike a host where
        // ray tracing was never chosen.
        EXPECT_EQ(cab.host.display_quality_settings().at("raytracing"), s.on ? (s.half ? "half" : "full") : "off");
    }
    EXPECT_EQ(cab.settings_changes, 6);
}

TEST(quality_rows, the_settings_map)
{
    kv::host h;
    const std::map<std::string, std::string> defaults{
        {"draw_distance", "extended"}, {"lod", "off"}, {"rival_cars", "arcade"}};
    // The map is built without a board. Leaving the entry out keeps "never chosen" apart from a
    // chosen "off".
    EXPECT_EQ(h.display_quality_settings(), defaults) << "ray tracing nobody chose has no entry";

    // Copied to another cabinet, an unchosen ray tracing stays unchosen there.
    kv::host copy;
    copy.read_settings(h.display_quality_settings());
    EXPECT_FALSE(copy.quality.raytracing_chosen);

    // Each value differs from its default, so a key that read_settings ignored would show in the
    // comparison.
    h.read_settings({{"draw_distance", "arcade"}, {"lod", "on"}, {"rival_cars", "player"}, {"raytracing", "half"}});
    const std::map<std::string, std::string> chosen = h.display_quality_settings();
    EXPECT_EQ(chosen, (std::map<std::string, std::string>{
                          {"draw_distance", "arcade"}, {"lod", "on"}, {"raytracing", "half"}, {"rival_cars", "player"}}));

    // Another cabinet takes the same choices through its settings.
    kv::host other;
    other.read_settings(chosen);
    // A full round trip: what one host writes out, another reads and writes out again unchanged.
    EXPECT_EQ(other.display_quality_settings(), chosen);
}

}  // namespace
