// The ray-tracing rules of Kartova's models: the object's flags, and the
// per-polygon surface decisions from the model sets and the livery and
// reflector tables of a synthetic program.

#include "game/kartova/cars/video_effects.h"
#include "game/kartova/memory/game_memory.h"
#include "kv_board.h"

#include <gtest/gtest.h>

namespace {

using namespace game::kv;

// Checks how a model's address, its object tag and a polygon's header, normal and colour decide
// its shadow and reflection treatment. The fixture builds a board with the two ray-tracing
// switches, asks video_effects for the object's flags and surface callback, and runs that callback
// on one polygon at a time. Table and ROM words have to be in the program before build(), while
// texture RAM is filled on the finished board. The livery test also reads the intermediate
// surface_rules, so a wrong rule can be told from a wrong decision.
constexpr uint32_t dim_lamp = 2623967 + 2001 * 3;
constexpr uint32_t traced_100 = 1618340 + 1331 * 5;
constexpr uint32_t player_car = 0x400D00;
constexpr std::array<float, 3> down{0.0f, -1.0f, 0.0f};

struct video_effects_board : ::testing::Test {
    kv_test::program p;
    std::unique_ptr<corvin> board;

    void build(bool shadows, bool reflections)
    {
        board = kv_test::make_board(p);
        board->rt_shadows = shadows;
        board->rt_reflections = reflections;
        kv_test::make_player(*board, 0);
    }

    const float* rom() const { return reinterpret_cast<const float*>(board->roms.polygons.data()); }

    game::surface_effects surface(uint32_t tag, uint32_t model, int polygon, uint32_t header,
                                  std::array<float, 3> normal, uint16_t colour, bool collecting = true,
                                  bool polygon_ram = false)
    {
        // The data pointer tells the rules where the model lives. Lists of ROM addresses do not
        // apply to polygon RAM, even when the address is equal.
        const float* data = polygon_ram ? reinterpret_cast<const float*>(board->polygon_ram.data()) : rom();
        const game::object_effects fx = video_effects(*board, tag, model, data);
        game::surface_effects e;
        e.colour = colour;
        fx.surface(polygon, header, normal, collecting, e);
        return e;
    }
};

TEST_F(video_effects_board, ShadowFlagOfTheCarShadowFollowsTheSwitch)
{
    build(false, false);
    // With shadows off the flag is 1 for this model; with them on it drops to 0. The neighbour
    // 0x106EC5 keeps 1, so the match is on the exact address.
    EXPECT_EQ(video_effects(*board, 0, 0x106EC4, rom()).flags[1], 1);
    EXPECT_EQ(video_effects(*board, 0, 0x100EDE, rom()).flags[1], 0);
    build(true, false);
    EXPECT_EQ(video_effects(*board, 0, 0x106EC4, rom()).flags[1], 0);
    EXPECT_EQ(video_effects(*board, 0, 0x106EC5, rom()).flags[1], 1);
    // In polygon RAM the same address is another model.
    EXPECT_EQ(video_effects(*board, 0, 0x106EC4, nullptr).flags[1], 1);
}

TEST_F(video_effects_board, SurfaceDecisions)
{
    build(true, true);
    struct row {
        const char* what;
        uint32_t tag;
        uint32_t model;
        int polygon;
        uint32_t header;
        std::array<float, 3> normal;
        uint16_t colour;
        bool collecting;
        bool polygon_ram;
        // expected
        float lamp;
        uint8_t grouped, traced, no_cast, hidden;
        int32_t reflect;
    };
    // Neighbouring rows mostly differ in one input, to pin down the condition behind a result.
    // Header 2 gives the dim lamp 0.125 and header 3 gives none; polygon 99 of the traced-100
    // model is traced and 100 is not; glass loses its cast shadow when facing down but not when
    // facing up.
    const row rows[] = {
        {"dim lamp triangle", player_car, dim_lamp, 0, 2, down, 5, true, false, 0.125f, 1, 1, 0, 0, 0},
        {"dim lamp quad", player_car, dim_lamp, 0, 3, down, 5, true, false, 0.0f, 0, 1, 0, 0, 0},
        {"dim lamp, not collecting", player_car, dim_lamp, 0, 2, down, 5, false, false, 0.0f, 0, 1, 0, 0, 0},
        {"traced-100 polygon 99", 0, traced_100, 99, 3, down, 5, true, false, 0.0f, 0, 1, 0, 0, 0},
        {"traced-100 polygon 100", 0, traced_100, 100, 3, down, 5, true, false, 0.0f, 0, 0, 0, 0, 0},
        {"traced-100 model in polygon RAM", 0, traced_100, 100, 3, down, 5, true, true, 0.0f, 0, 1, 0, 0, 0},
        {"glass facing down", 0, 0x5000, 0, 3, down, 573, true, false, 0.0f, 0, 1, 1, 0, 0},
        {"glass facing up", 0, 0x5000, 0, 3, {0.0f, 1.0f, 0.0f}, 573, true, false, 0.0f, 0, 1, 0, 0, 0},
        {"scenery lamp", 0, 0xA41D3, 0, 3, down, 867, true, false, 1.0f, 0, 1, 0, 0, 0},
        {"shadow-bit polygon", 0, 0x12A822, 0, 0x2003, down, 5, true, false, 0.0f, 0, 1, 0, 1, 0},
        {"shadow-bit, not collecting", 0, 0x12A822, 0, 0x2003, down, 5, false, false, 0.0f, 0, 1, 0, 0, 0},
        {"chrome facing down", 0, 0x5000, 0, 3, down, 601, true, false, 0.0f, 0, 1, 0, 0, 1},
        {"chrome of a model above 0x7FFFF", 0, 0x80000, 0, 3, down, 601, true, false, 0.0f, 0, 1, 0, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const game::surface_effects e =
            surface(r.tag, r.model, r.polygon, r.header, r.normal, r.colour, r.collecting, r.polygon_ram);
        EXPECT_EQ(e.lamp_intensity, r.lamp);
        EXPECT_EQ(e.lamp_grouped, r.grouped);
        EXPECT_EQ(e.traced, r.traced);
        EXPECT_EQ(e.no_cast, r.no_cast);
        EXPECT_EQ(e.hidden, r.hidden);
        EXPECT_EQ(e.reflect_kind, r.reflect);
    }
}

TEST_F(video_effects_board, ReflectionsOffGiveNoLampOrMirror)
{
    build(true, false);
    const game::surface_effects lamp = surface(player_car, dim_lamp, 0, 2, down, 5);
    EXPECT_EQ(lamp.lamp_intensity, 0.0f);
    EXPECT_EQ(lamp.lamp_grouped, 0);
    EXPECT_EQ(surface(0, 0x5000, 0, 3, down, 601).reflect_kind, 0);
    // The same glass is traced when reflections are on. Without them traced falls to 0, yet
    // no_cast stays 1, so the two are decided separately.
    const game::surface_effects glass = surface(0, 0x5000, 0, 3, down, 573);
    EXPECT_EQ(glass.traced, 0);
    EXPECT_EQ(glass.no_cast, 1);
}

// Slot 2 field 8 of the livery table names the player's car model; the
// reference model (slot 0, field 8) has two polygons, the first painted in a
// livery colour.
TEST_F(video_effects_board, LiveryTableMarksMirrorsOfTheReferenceModel)
{
    constexpr uint32_t car_model = 0x1234, reference_model = 0x10;
    p.put32(0x200100, car_model);
    p.put32(0x200200, reference_model);
    p.put32(0x200204, 0x40000);  // texture word: the cursor before the first polygon
    p.put_table32(livery_table_address + 2 * livery_slot_size + 8, 0x200100);
    p.put_table32(livery_table_address + 8, 0x200200);
    // Headers follow the model's six starting words at a stride of ten: 0x16 and 0x20. The zero
    // that ends the model is then at 0x10 + 26 = 0x2A.
    for (uint32_t k = 0; k < 2; ++k)
        p.put_polygon_word(reference_model + 6 + 10 * k, 0x1003);  // a quad advancing the texture cursor
    p.put_polygon_word(reference_model + 26, 0);
    build(true, true);
    // The cursor steps from 0 to 1 for the first polygon and to 2 for the second. Colour 19
    // belongs to a livery and 7 does not, hence the reference flags {1, 0}.
    board->texture_ram[1] = 19;
    board->texture_ram[2] = 7;

    const surface_rules r = video_surface_rules(*board, player_car, car_model);
    EXPECT_EQ(r.livery_matched, 1);
    EXPECT_EQ(r.fixed_mirror_normal, 1);
    EXPECT_EQ(r.extra_reflector, 1);
    EXPECT_EQ(r.reference_flags, (std::vector<uint8_t>{1, 0}));

    // Both normals make a mirror of polygon 0, but the one with y = -0.97 is replaced by straight
    // down, while the one with y = -0.99 is left without a fixed mirror.
    game::surface_effects e = surface(player_car, car_model, 0, 3, {0.0f, -0.97f, -0.2f}, 5);
    EXPECT_EQ(e.reflect_kind, 2);
    EXPECT_EQ(e.has_mirror, 1);
    EXPECT_EQ(e.mirror, (std::array<float, 3>{0.0f, -1.0f, 0.0f}));
    e = surface(player_car, car_model, 0, 3, {0.0f, -0.99f, -0.14f}, 5);
    EXPECT_EQ(e.reflect_kind, 2);
    EXPECT_EQ(e.has_mirror, 0);
    EXPECT_EQ(surface(player_car, car_model, 1, 3, down, 5).reflect_kind, 0);
    // Another car with the same model: the mirror but not the fixed normal.
    EXPECT_EQ(video_surface_rules(*board, 0x400F80, car_model).fixed_mirror_normal, 0);
}

TEST(livery_mirror_colour, Cases)
{
    // Colour 31 counts by itself, 77 when it equals the given colour, and 265 when the last
    // argument is set. That argument does not admit 77 or 272.
    EXPECT_TRUE(livery_mirror_colour(31, no_colour, false));
    EXPECT_TRUE(livery_mirror_colour(77, 77, false));
    EXPECT_FALSE(livery_mirror_colour(77, no_colour, true));
    EXPECT_FALSE(livery_mirror_colour(265, no_colour, false));
    EXPECT_TRUE(livery_mirror_colour(265, no_colour, true));
    EXPECT_FALSE(livery_mirror_colour(272, no_colour, true));
}

}  // namespace
