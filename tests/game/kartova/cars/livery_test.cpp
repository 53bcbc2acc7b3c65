// Livery colours: which palette entries of a car turn into the chosen
// colour, and to which entry.

#include "game/kartova/cars/livery.h"

#include <gtest/gtest.h>

namespace {

namespace kv = game::kv;

constexpr uint16_t rgb(int r, int g, int b) { return uint16_t(r | g << 5 | b << 10); }

// A palette of mid greys with a few telling entries.
struct palette_fixture {
    kv::livery_table palette;
    static constexpr int red = 1, blue = 2, dark_red = 3, dark_blue = 4, white = 5, orange = 6, faint_red = 7,
                         second_blue = 9;

    palette_fixture()
    {
        palette.fill(rgb(10, 10, 10));
        palette[0] = 0;
        palette[red] = rgb(31, 0, 0);
        palette[blue] = rgb(0, 0, 31);
        palette[dark_red] = rgb(16, 0, 0);
        palette[dark_blue] = rgb(0, 0, 16);
        palette[white] = rgb(31, 31, 31);
        palette[orange] = rgb(31, 20, 0);
        palette[faint_red] = rgb(2, 0, 0);
        palette[second_blue] = rgb(0, 0, 31);  // as near as entry 2: the first wins
    }
    kv::livery_table remap(int colour) const
    {
        kv::livery_table out;
        out.fill(0xDEAD);
        kv::livery_remap_table(out, palette, colour);
        return out;
    }
};

TEST(kartova_livery, reds_take_the_primary_at_their_brightness)
{
    const palette_fixture f;
    const kv::livery_table blue = f.remap(1);
    EXPECT_EQ(blue[f.red], f.blue);
    EXPECT_EQ(blue[f.dark_red], f.dark_blue);
    EXPECT_EQ(blue[f.orange], f.orange);        // too much green for a red
    EXPECT_EQ(blue[f.faint_red], f.faint_red);  // too dark
    EXPECT_EQ(blue[f.white], f.white);          // colour 1 has no secondary
    EXPECT_EQ(blue[0], 0);
    EXPECT_EQ(blue[100], 100);
}

TEST(kartova_livery, near_whites_take_the_secondary)
{
    const palette_fixture f;
    const kv::livery_table white_red = f.remap(4);  // primary white, secondary red
    EXPECT_EQ(white_red[f.white], f.red);
    EXPECT_EQ(white_red[f.red], f.white);
    EXPECT_EQ(white_red[f.blue], f.blue);
}

TEST(kartova_livery, colours_outside_1_to_15_leave_the_identity)
{
    const palette_fixture f;
    for (const int colour : {0, 16, -1}) {
        const kv::livery_table t = f.remap(colour);
        for (int i = 0; i < kv::palette_entries; ++i)
            ASSERT_EQ(t[i], i) << colour;
    }
}

TEST(kartova_livery, merging_colour_numbers)
{
    const struct {
        int current, chosen, result;
    } cases[] = {{3, 3, 0}, {0, 5, 5}, {0, 15, 15}, {0, 16, 0}, {7, 2, 7}, {18, 0, 2}, {0, 0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(kv::merge_livery_colour(c.current, c.chosen), c.result) << c.current << " " << c.chosen;
}

}  // namespace
