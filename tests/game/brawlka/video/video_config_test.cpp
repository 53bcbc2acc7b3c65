// Brawlka's object hooks on a board running the game: hiding, wireframes,
// the materialising stages, the adjustment maps, the camera capture and
// where a fighter's colours come from.

#include "bk_board.h"
#include "game/brawlka/video/head_fit.h"
#include "game/brawlka/video/video_config.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>

namespace {

using namespace game::bk;

constexpr uint32_t fighter = 0x90000;  // a fighter's polygon list, in the polygon RAM
constexpr uint32_t made = 0xFD4F99;

// A board with the game's state, and a shortcut that asks for the effects of one polygon as the
// board would when drawing it.
struct scene {
    bk_test::bk_board b = bk_test::make_bk_board();
    gameplay_state& s = *b.state;

    // The polygon RAM is an array of words whose bits are floats, so the same memory is viewed as
    // floats without converting anything.
    const float* ram() const { return reinterpret_cast<const float*>(b.board->polygon_ram.data()); }
    // A call counts as a draw of the polygon in the current frame. For a polygon shared by both
    // players a second call can give another answer than the first, so the number and order of
    // calls matter in the tests.
    game::object_effects draw(uint32_t polygon = fighter, const hiding_switches& hide = {},
                              const outfit_switches& outfit = {})
    {
        return fighter_effects(b.state, 0, polygon, 0, ram(), hide, outfit);
    }
    // A fighter made by the builder, worn by player 1.
    void made_fighter(float outfit, int theme)
    {
        // The outfit is reached in steps: the polygon is in player 1's model set, the model map
        // names the record, and the record has the name, fraction and theme. Tests that need no
        // outfit leave all of this out.
        s.active = 1;
        s.made_names[made] = "TEST";
        s.model_sets[0].insert(fighter);
        s.model_maps[0].record = made;
        s.outfit_fraction[made] = outfit;
        s.outfit_theme[made] = theme;
    }
};

struct rgb {
    int r, g, b;
    bool operator==(const rgb&) const = default;
};

// The channels are changed in place, on the local copy, so the caller's colour stays as it was.
// The value argument selects a materialising stage; 0 leaves the fighter's own colours.
rgb recoloured(const game::object_effects& fx, rgb c, int value = 0)
{
    fx.recolour(0, value, c.r, c.g, c.b);
    return c;
}

TEST(bk_video, wireframe_only_for_fighter_polygons)
{
    // The lowest polygon drawn is 0x80000. In the last case the mask clears bit 23 and leaves
    // 0x7FFFF, one below that bound.
    const struct {
        const char* why;
        uint32_t polygon, flags;
        bool drawn;
    } cases[] = {
        {"fighter polygon", 0x80000, 0, true},
        {"stage polygon", 0x7FFFF, 0, false},
        {"flag 24 alone hides it", 0x80000, 0x01000000, false},
        {"flag 24 with flag 31 draws it", 0x80000, 0x81000000, true},
        {"polygon RAM bit is not part of the bound", 0x87FFFF & 0x7FFFFF, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wireframe_colour_for(c.polygon, c.flags, 0xFFFF0000).has_value(), c.drawn) << c.why;

    // The variable has to be set before configure_video and is removed right after it. The hook
    // still answers with the colour, so it does not depend on the variable later, and other tests
    // in the process do not see it. The six digits gain a full alpha: ff0000 becomes 0xFFFF0000.
    setenv("BK_WIREFRAME", "ff0000", 1);
    scene sc;
    game::gameplay_callbacks g;
    configure_video(*sc.b.board, sc.b.state, g);
    unsetenv("BK_WIREFRAME");
    ASSERT_TRUE(g.wireframe_colour);
    EXPECT_EQ(g.wireframe_colour(0x80000, 0), 0xFFFF0000u);
    EXPECT_EQ(g.wireframe_colour(0x7FFFF, 0), std::nullopt);
    EXPECT_TRUE(g.list_begin);
    EXPECT_TRUE(g.object_effects_for);
}

TEST(bk_video, hiding_switches)
{
    // The first switch keeps fighters only, the second keeps the stage only. Together they leave
    // nothing of either to draw.
    const struct {
        const char* why;
        hiding_switches hide;
        uint32_t polygon;
        bool hidden;
    } cases[] = {
        {"nothing hidden", {false, false}, 0x100, false},
        {"fighters only hides the stage", {true, false}, 0x100, true},
        {"fighters only keeps fighters", {true, false}, fighter, false},
        {"both switches hide fighters too", {true, true}, fighter, true},
        {"stage only hides fighters", {false, true}, fighter, true},
        {"stage only keeps the stage", {false, true}, 0x100, false},
    };
    scene sc;
    for (const auto& c : cases)
        EXPECT_EQ(sc.draw(c.polygon, c.hide).flags[0], c.hidden ? 1 : 0) << c.why;
}

TEST(bk_video, an_idle_builder_adds_nothing)
{
    scene sc;
    const game::object_effects fx = sc.draw();
    EXPECT_EQ(fx.flags, (std::array<uint8_t, 2>{0, 1}));
    EXPECT_EQ(fx.value, -1);
    EXPECT_FALSE(fx.recolour);
    EXPECT_FALSE(fx.adjust_vertex);
    EXPECT_FALSE(fx.polygon_value);
}

TEST(bk_video, appearance_stages)
{
    // The stages are -1 not drawn, 2 white, 3 grey and 0 own colours. At T 110, ten past the
    // second time of 100, polygons 0 to 19 have their own colours and 20 to 31 are white.
    const struct {
        int64_t t;
        int polygon, stage;
    } cases[] = {
        {59, 0, -1}, {59, 31, -1},  // before A nothing is drawn
        {60, 0, 2},  {60, 2, -1},   // the first polygon appears white
        {80, 0, 3},  {80, 31, 3},   // all 32 drawn grey
        {110, 0, 0}, {110, 19, 0},  // own colours coming in
        {110, 20, 2}, {110, 31, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(appearance_stage(c.t, 60, 100, 32, c.polygon), c.stage) << "T " << c.t << " polygon " << c.polygon;
}

bool timing_for_test(gameplay_state& s, uint32_t, object_timing_record& out)
{
    // T counts from frame 1000, so frame 1059 is T 59, before the start at 60, and frame 1080 is T
    // 80, in the grey stage. The cast comes before the subtraction, so a frame below 1000 gives a
    // negative T instead of wrapping round.
    out = {int64_t(s.board.frame_count) - 1000, 60, 100, 32};
    return true;
}

TEST(bk_video, materialising_fighter)
{
    scene sc;
    sc.s.calls.object_timing = timing_for_test;
    sc.s.model_maps[1].expiry = 1000;
    sc.b.board->frame_count = 1059;
    EXPECT_EQ(sc.draw().flags[0], 1);  // not drawn yet
    sc.b.board->frame_count = 1080;
    const game::object_effects fx = sc.draw();
    EXPECT_EQ(fx.flags[0], 0);
    ASSERT_TRUE(fx.polygon_value);
    EXPECT_EQ(fx.polygon_value(5), 3);
    ASSERT_TRUE(fx.recolour);
    // The stage that polygon_value returned is passed on to recolour, which is how the two
    // functions work together: 3 turns pure red into the grey 13, 13, 13.
    EXPECT_EQ(recoloured(fx, {31, 0, 0}, 3), (rgb{13, 13, 13}));
}

// A polygon both fighters wear: player 2's values come from the previous
// map on the second draw of the frame (no pair of captures).
TEST(bk_video, shared_polygon_second_draw_takes_the_previous_map)
{
    scene sc;
    // The two entries are quarter turns in opposite directions, so the sign of z shows which map
    // was used. For the vector (1, 0, 0) the current map gives -1 and the previous map gives 1.
    sc.s.current_adjustments[fighter] = {fighter, 0.0f, 1.0f};
    sc.s.previous_adjustments[fighter] = {fighter, 0.0f, -1.0f};
    auto turned = [](const game::object_effects& fx) {
        float x = 1, y = 0, z = 0;
        fx.adjust_vector(x, y, z);
        return z;
    };
    EXPECT_EQ(turned(sc.draw()), -1.0f);
    EXPECT_EQ(turned(sc.draw()), 1.0f);
    // A new list starts the count of draws again, so the next draw is once more the first and
    // takes the current map.
    begin_list(sc.s);
    EXPECT_EQ(turned(sc.draw()), -1.0f);
}

TEST(bk_video, torso_draw_captures_the_players_camera)
{
    scene sc;
    // The offset is added to a float pointer, so the polygon address counts four-byte words and
    // not bytes.
    float* p = reinterpret_cast<float*>(sc.b.board->polygon_ram.data()) + fighter;
    // The header's two points, (-1, 0, -1) and (1, 2, 1); the second gives the box its top at y =
    // 2.
    const float header[6] = {-1, 0, -1, 1, 2, 1};
    std::copy(header, header + 6, p);
    sc.s.torso_polygon = {fighter, fighter};
    // The last three numbers are the translation, which the capture must copy: z = 7 is checked
    // below.
    sc.b.board->view.matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 6, 7};
    sc.draw();
    EXPECT_EQ(sc.s.player_views[0].captured, 1);
    EXPECT_EQ(sc.s.player_views[1].captured, 0);
    EXPECT_EQ(sc.s.player_views[0].box_max.y, 2.0f);
    sc.draw();  // the same torso for both: the second draw is player 2's
    EXPECT_EQ(sc.s.player_views[1].captured, 1);
    EXPECT_EQ(sc.s.player_views[1].translation.z, 7.0f);
}

TEST(bk_video, made_fighter_wears_its_outfit)
{
    scene sc;
    sc.made_fighter(0.0f, 6);
    const game::object_effects fx = sc.draw();
    ASSERT_TRUE(fx.recolour);
    EXPECT_EQ(recoloured(fx, {20, 5, 5}), (rgb{28, 0, 0}));
    // Drawing alone has made the record's histogram; the test never adds one itself.
    EXPECT_TRUE(sc.s.outfit_histograms.count(made));
    // The switches win over what the record says. "off" leaves the colour alone, and "0.5" with
    // theme 0 turns the hue by half a circle, red to cyan, although the record has fraction 0 and
    // theme 6.
    outfit_switches off;
    off.outfit = "off";
    EXPECT_EQ(recoloured(sc.draw(fighter, {}, off), {20, 5, 5}), (rgb{20, 5, 5}));
    outfit_switches forced;
    forced.outfit = "0.5";
    forced.theme = 0;
    EXPECT_EQ(recoloured(sc.draw(fighter, {}, forced), {31, 0, 0}), (rgb{0, 31, 31}));
    sc.s.logo_seen = 1;  // the title screen shows fighters as they are
    EXPECT_FALSE(sc.draw().recolour);
}

// The builder drops a record's statistics when it gives a new outfit, while
// this frame's closures may still be drawing with them.
TEST(bk_video, closures_outlive_a_dropped_outfit)
{
    scene sc;
    sc.made_fighter(0.0f, 1);
    const game::object_effects fx = sc.draw();
    // The histogram is fetched before forget_looks, since at() would throw once the entry is gone.
    // The closure has to own a share of it too: the count of 1 in bin 16 * 31 = 496 shows that it
    // still writes to this same object.
    const std::shared_ptr<outfit_histogram> held = sc.s.outfit_histograms.at(made);
    forget_looks(sc.s, made);
    EXPECT_FALSE(sc.s.outfit_histograms.count(made));
    EXPECT_EQ(recoloured(fx, {31, 0, 0}), (rgb{29, 29, 29}));
    EXPECT_EQ(held->counters[16 * 31], 1u);
}

TEST(bk_video, outgoing_fighter_keeps_its_outfit)
{
    scene sc;
    sc.s.active = 1;
    sc.b.board->frame_count = 500;
    outgoing_record& r = sc.s.outgoing[1];
    r.record = made;
    // 20 frames after the current one, so the outgoing record still counts and supplies the
    // outfit, with no model set or made name needed.
    r.expiry = 520;
    r.models.insert(fighter);
    r.outfit_fraction = 0.5f;
    r.outfit_theme = 0;
    EXPECT_EQ(recoloured(sc.draw(), {31, 0, 0}), (rgb{0, 31, 31}));
    // A negative fraction stands for no outfit, so there is nothing to recolour.
    r.outfit_fraction = -1.0f;
    EXPECT_FALSE(sc.draw().recolour);
}

TEST(bk_video, outgoing_looks_are_copies)
{
    scene sc;
    sc.s.outfit_histograms[made] = std::make_shared<outfit_histogram>();
    sc.s.outfit_histograms[made]->counters[3] = 9;
    sc.s.skin_tones[made] = std::make_shared<skin_tone>(skin_tone{1, 2, 3, 4});
    keep_outgoing_looks(sc.s, 1, made);
    // The original is changed after the copy was kept. If only the pointer had been shared, the
    // outgoing histogram would read 0 here instead of 9.
    sc.s.outfit_histograms[made]->counters[3] = 0;
    EXPECT_EQ(sc.s.outgoing_looks[1].histogram->counters[3], 9u);
    EXPECT_EQ(sc.s.outgoing_looks[1].skin->count, 4u);
    EXPECT_EQ(sc.s.outgoing_looks[1].skin_present, 1);
    // This record has no skin entry, so the present mark must stay 0.
    keep_outgoing_looks(sc.s, 0, 0x1234);
    EXPECT_EQ(sc.s.outgoing_looks[0].skin_present, 0);
}

}  // namespace
