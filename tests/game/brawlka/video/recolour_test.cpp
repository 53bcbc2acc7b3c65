#include "game/brawlka/video/recolour.h"

#include "core/workers/row_pool.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

using game::bk::recolour_closure;

struct rgb {
    int r, g, b;
    bool operator==(const rgb&) const = default;
};

std::ostream& operator<<(std::ostream& o, const rgb& c) { return o << '(' << c.r << ", " << c.g << ", " << c.b << ')'; }

rgb recoloured(const recolour_closure& c, rgb in, int value = 0, uint32_t polygon = 0x100)
{
    game::bk::recolour_rgb555(c, polygon, value, in.r, in.g, in.b);
    return in;
}

recolour_closure plain()
{
    recolour_closure c;
    c.state = std::make_shared<game::bk::video_members>();
    return c;
}

struct colour_case {
    std::string name;
    float tint_hue, tint_saturation, brightness, outfit;
    int theme, material, value;
    rgb in, out;
};

class colour_table : public ::testing::TestWithParam<colour_case> {};

TEST_P(colour_table, recolours)
{
    const colour_case& k = GetParam();
    recolour_closure c = plain();
    c.tint_hue = k.tint_hue;
    c.tint_saturation = k.tint_saturation;
    c.brightness = k.brightness;
    c.outfit_fraction = k.outfit;
    c.outfit_theme = k.theme;
    c.material = k.material;
    EXPECT_EQ(recoloured(c, k.in, k.value), k.out);
}

INSTANTIATE_TEST_SUITE_P(
    cases, colour_table,
    ::testing::Values(
        colour_case{"defaults_leave_the_colour", -1, -1, 1, -1, 0, -1, 0, {10, 20, 5}, {10, 20, 5}},
        colour_case{"tint_keeps_white", 0.5f, -1, 1, -1, 0, -1, 0, {31, 31, 31}, {31, 31, 31}},
        // hue 0.5, value 0.3, chroma 0.18
        colour_case{"tint_lifts_black", 0.5f, -1, 1, -1, 0, -1, 0, {0, 0, 0}, {4, 9, 9}},
        // saturated red with hue below 0.04 stays
        colour_case{"tint_keeps_pure_red", 0.5f, -1, 1, -1, 0, -1, 0, {31, 0, 0}, {31, 0, 0}},
        // full saturation: every colour takes the tint hue at its own value
        colour_case{"tint_with_saturation", 0.0f, 1, 1, -1, 0, -1, 0, {0, 31, 0}, {31, 0, 0}},
        colour_case{"tint_brightness_halves", 0.0f, 0, 0.5f, -1, 0, -1, 0, {31, 31, 31}, {16, 16, 16}},
        colour_case{"theme6_red_stays", -1, -1, 1, 0, 6, -1, 0, {31, 0, 0}, {31, 0, 0}},
        colour_case{"theme6_dark_red_full_chroma", -1, -1, 1, 0, 6, -1, 0, {20, 5, 5}, {28, 0, 0}},
        colour_case{"outfit_never_changes_grey", -1, -1, 1, 0.3f, 0, -1, 0, {15, 15, 15}, {15, 15, 15}},
        colour_case{"outfit_skips_dark", -1, -1, 1, 0.3f, 0, -1, 0, {3, 0, 0}, {3, 0, 0}},
        // hue turned by half a circle
        colour_case{"theme0_turns_hue", -1, -1, 1, 0.5f, 0, -1, 0, {31, 0, 0}, {0, 31, 31}},
        // turned into the brown band while dark: value 0.6 + 0.4 V
        colour_case{"theme0_lifts_browns", -1, -1, 1, 0.1f, 0, -1, 0, {20, 0, 0}, {27, 16, 0}},
        // theme 7 below value 0.85: chroma 0.272 at value 0.85
        colour_case{"theme7_pastel", -1, -1, 1, 0, 7, -1, 0, {20, 0, 0}, {26, 18, 18}},
        colour_case{"grey_stage_of_red", -1, -1, 1, -1, 0, -1, 3, {31, 0, 0}, {13, 13, 13}},
        colour_case{"white_stage_over_a_tint", 0.5f, -1, 1, -1, 0, -1, 2, {0, 0, 0}, {31, 31, 31}},
        colour_case{"material_on_black", -1, -1, 1, -1, 0, 0, 0, {0, 0, 0}, {23, 24, 25}},
        colour_case{"material_on_white", -1, -1, 1, -1, 0, 3, 0, {31, 31, 31}, {29, 30, 31}}),
    [](const auto& info) { return info.param.name; });

TEST(recolour, hsv_of_primary_and_back)
{
    const game::bk::hsv x = game::bk::hsv_of(0, 0, 31);
    EXPECT_FLOAT_EQ(x.h, 4.0f / 6.0f);
    EXPECT_FLOAT_EQ(x.s, 1.0f);
    int r, g, b;
    game::bk::channels_of(x.h, x.s * x.v, x.v, r, g, b);
    EXPECT_EQ((rgb{r, g, b}), (rgb{0, 0, 31}));
}

// Themes 1 and 2 sort colours by the median brightness bin of everything
// the outfit has shown: the statistics are taken once per frame.
TEST(recolour, histogram_splits_light_and_dark)
{
    recolour_closure c = plain();
    c.outfit_fraction = 0.0f;
    c.outfit_theme = 1;
    c.histogram = std::make_shared<game::bk::outfit_histogram>();
    c.frame = 0;
    // No statistics yet: the first colour is judged by itself (light).
    EXPECT_EQ(recoloured(c, {31, 0, 0}), (rgb{29, 29, 29}));
    // Still no stored total: judged with the counters so far, the dark red
    // is the median and nothing lies below it.
    EXPECT_EQ(recoloured(c, {8, 0, 0}), (rgb{4, 4, 4}));
    EXPECT_EQ(c.histogram->total, 0u);
    c.frame = 1;
    c.outfit_theme = 2;
    EXPECT_EQ(recoloured(c, {31, 0, 0}), (rgb{29, 23, 7}));
    EXPECT_EQ(c.histogram->total, 2u);
    EXPECT_EQ(c.histogram->median, 16u * 8u);
    EXPECT_EQ(c.histogram->frame, 1u);
    EXPECT_EQ(c.histogram->counters[16 * 31], 2u);
}

// A skin colour of a part whose skin is the reference is counted (in the
// state's entry, or the object's own counters) and left as it is.
TEST(recolour, reference_skin_is_counted)
{
    recolour_closure c = plain();
    c.tint_hue = 0.2f;
    c.skin_key = 0xFD4F99;
    c.skin_entry = std::make_shared<game::bk::skin_tone>();
    EXPECT_EQ(recoloured(c, {31, 20, 15}), (rgb{31, 20, 15}));
    EXPECT_EQ(c.skin_entry->count, 1u);
    EXPECT_DOUBLE_EQ(c.skin_entry->value, 1.0);
    c.own_counter = 1;
    recoloured(c, {31, 20, 15});
    EXPECT_EQ(c.skin_entry->count, 1u);
    EXPECT_EQ(c.own->count, 1u);
    c.own_counter = 0;
    c.skin_entry->count = game::bk::skin_sample_cap;
    recoloured(c, {31, 20, 15});
    EXPECT_EQ(c.skin_entry->count, game::bk::skin_sample_cap);
}

// Another part's skin takes the reference's mean hue and saturation, its
// value moved by the difference of the reference's and its own means.
TEST(recolour, skin_matches_the_reference)
{
    recolour_closure c = plain();
    c.skin_key = 0xFD4F99;
    c.reference = std::make_shared<game::bk::skin_tone>(game::bk::skin_tone{0.1, 1.0, 1.6, 2});
    c.samples = std::make_shared<game::bk::pending_skin_samples>();
    c.state->pending_samples.push_back(c.samples);
    // own mean value 1.0, reference 0.8: value 0.8, hue 0.05, chroma 0.4
    EXPECT_EQ(recoloured(c, {31, 20, 15}, 0, 0x1234), (rgb{25, 16, 12}));
    // Not skin (grey): unchanged and not counted.
    EXPECT_EQ(recoloured(c, {20, 20, 20}, 0, 0x1234), (rgb{20, 20, 20}));
    EXPECT_EQ(c.samples->by_polygon[0x1234].count, 1u);
    game::bk::fold_skin_samples(*c.state);
    EXPECT_EQ(c.state->polygon_skin_tones[0x1234].count, 1u);
    EXPECT_TRUE(c.samples->by_polygon.empty());
    // Without a reference there is nothing to match.
    c.reference->count = 0;
    EXPECT_EQ(recoloured(c, {31, 20, 15}, 0, 0x1234), (rgb{31, 20, 15}));
}

// The board may recolour one object's polygons on several threads: the
// shared histogram and skin counters must see every sample exactly once.
TEST(recolour, threads_count_every_sample)
{
    recolour_closure outfit = plain();
    outfit.outfit_fraction = 0.0f;
    outfit.outfit_theme = 1;
    outfit.histogram = std::make_shared<game::bk::outfit_histogram>();
    recolour_closure skin = plain();
    skin.state = outfit.state;
    skin.tint_hue = 0.2f;
    skin.skin_key = 1;
    skin.skin_entry = std::make_shared<game::bk::skin_tone>();
    recolour_closure match = plain();
    match.state = outfit.state;
    match.skin_key = 1;
    match.reference = skin.skin_entry;
    match.samples = std::make_shared<game::bk::pending_skin_samples>();
    outfit.state->pending_samples.push_back(match.samples);
    skin.skin_entry->count = 1;
    skin.skin_entry->value = 1.0;

    row_pool pool(3);
    constexpr int rows = 4000;
    pool.run(rows, [&](int first, int end) {
        for (int i = first; i < end; ++i) {
            recoloured(outfit, {31, 0, 0});
            recoloured(skin, {31, 20, 15});
            recoloured(match, {31, 20, 15}, 0, uint32_t(i % 7));
        }
    }, 4, true);
    uint64_t counted = 0;
    for (uint32_t n : outfit.histogram->counters)
        counted += n;
    EXPECT_EQ(counted, uint64_t(rows));
    EXPECT_EQ(skin.skin_entry->count, uint64_t(rows) + 1);
    game::bk::fold_skin_samples(*outfit.state);
    uint64_t samples = 0;
    for (const auto& [polygon, t] : outfit.state->polygon_skin_tones)
        samples += t.count;
    EXPECT_EQ(samples, uint64_t(rows));
}

}  // namespace
