// The car rules of Kartova's per-object hook and the rival paint: a
// synthetic program with livery, extra-car and rival tables, and two small
// models whose painted faces map onto each other in a known way.

#include "game/kartova/cars/car_objects.h"
#include "game/kartova/cars/rival_paint.h"
#include "game/kartova/cars/video_effects.h"
#include "game/kartova/hooks/extended_program.h"
#include "game/kartova/memory/game_memory.h"
#include "game/kartova/scenery/draw_distance.h"
#include "kv_board.h"

#include <gtest/gtest.h>

namespace {

using namespace game::kv;

// Checks which polygons the per-object hook hides or recolours, and how a rival is redrawn as the
// player's body in its own paint. The base fixture writes tables and models into a program;
// build() then makes a board from it and sets the scene, player and options. Program entries
// therefore go in before build(), RAM bytes and state after it. Queries share one mapping, one
// switch memory and one fault log, so rival_paint_remap leaves a mapping that a later
// car_object_effects call paints from. The derived fixture adds two bodies whose faces can be
// paired by position.
constexpr uint32_t livery_model = 0x1234;
constexpr uint32_t body_model = 0x1300;  // the chosen extra car's body in the polygons ROM
constexpr uint32_t extra_car = extra_car_records;

struct face_record {
    uint32_t header;
    glm::vec3 normal, a, b;
};

void put_vec(kv_test::program& p, uint32_t at, glm::vec3 v)
{
    p.put_polygon_float(at, v.x);
    p.put_polygon_float(at + 1, v.y);
    p.put_polygon_float(at + 2, v.z);
}

// Writes the two starting points (6 words), then 10 words a face, then the zero header that ends
// the model. Three faces at 0x20 fill the words up to 0x43 and put the end at 0x44, clear of a
// second model at 0x60.
void put_model(kv_test::program& p, uint32_t at, glm::vec3 p0, glm::vec3 p1, const std::vector<face_record>& rs)
{
    put_vec(p, at, p0);
    put_vec(p, at + 3, p1);
    at += 6;
    for (const face_record& r : rs) {
        p.put_polygon_word(at, r.header);
        put_vec(p, at + 1, r.normal);
        put_vec(p, at + 4, r.a);
        put_vec(p, at + 7, r.b);
        at += 10;
    }
    p.put_polygon_word(at, 0);
}

struct car_board : ::testing::Test {
    kv_test::program p;
    std::unique_ptr<corvin> board;
    rival_paint_mapping mapping;
    car_object_memory memory;
    game::fault_log log;

    void SetUp() override
    {
        p.put32(0x200100, livery_model);
        p.put_table32(reflector_model_a, 0x200100);
        // The entry starts at 0x20010C, so this is its second word. 0x40010 gives texture index
        // 0x10 and the colour is read one further on, at 0x11, where build() stores 77.
        p.put32(0x200110, 0x40010);  // livery entry of colour 3: its colour at texture 0x11
        p.put_table32(livery_table_address + 3 * livery_slot_size + livery_entry_field, 0x20010C);
        // The body model: a box from -1 to 1.
        put_model(p, body_model, {-1, -1, -1}, {1, 1, 1}, {});
        p.put32(0x200120, body_model);
        p.extra_car_table(1, 72);
        p.put32(extra_car + 16, 0x200120);
    }

    // Can be called again within a test: RAM and state then start afresh on a new board, while
    // mapping, memory and log belong to the fixture and carry over.
    void build()
    {
        board = kv_test::make_board(p);
        board->texture_ram[0x11] = 77;
        kv_test::put8(*board, scene_address, scene_race);
        kv_test::make_player(*board, 0);
        gameplay_state& s = kv_test::state(*board);
        s.standalone_colour = 1;
        s.extra_car_count = 1;
    }

    game::object_effects effects(uint32_t tag, uint32_t polygon, uint32_t size = 1)
    {
        return car_object_effects(*board, kv_test::state(*board), mapping, memory, log, tag, polygon, size,
                                  reinterpret_cast<const float*>(board->roms.polygons.data()));
    }
    bool hidden(uint32_t tag, uint32_t polygon) { return effects(tag, polygon).flags[0] != 0; }
};

TEST_F(car_board, TheArcadeCarTakesTheStandaloneLiveryColour)
{
    build();
    kv_test::put8(*board, livery_colour_address, 3);
    const game::object_effects fx = effects(car_record(0), livery_model);
    ASSERT_TRUE(fx.remap_colour);
    EXPECT_EQ(fx.remap_colour(0x0402), 0x0400 | 77);
    EXPECT_EQ(fx.remap_colour(0x0403), 0x0403);
    EXPECT_FALSE(effects(car_record(0), livery_model + 1).remap_colour);
    kv_test::put8(*board, scene_address, 17);
    EXPECT_FALSE(effects(car_record(0), livery_model).remap_colour);

    kv_test::put8(*board, scene_address, scene_race);
    kv_test::put8(*board, livery_colour_address, 9);
    ::testing::internal::CaptureStderr();
    // No table entry was written for colour 9. Two calls give one line of output, because the
    // shared log lets the same message through once.
    EXPECT_FALSE(effects(car_record(0), livery_model).remap_colour);
    EXPECT_FALSE(effects(car_record(0), livery_model).remap_colour);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "KV: invalid standalone livery color 9; the car keeps the arcade colour\n");

    // An entry whose texture address lies outside texture RAM names no colour.
    p.put32(0x200118, 0x10);
    p.put_table32(livery_table_address + 4 * livery_slot_size + livery_entry_field, 0x200114);
    // The new entry went into the program after the first build, so the board is made again. The
    // log still remembers colour 9, but this message differs and is printed.
    build();
    kv_test::put8(*board, livery_colour_address, 4);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(effects(car_record(0), livery_model).remap_colour);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("invalid standalone livery entry 00200114 for color 4"),
              std::string::npos);
}

TEST_F(car_board, TheGamesTracksideObjectIsHiddenWhereTheDrawDistanceRedrawsIt)
{
    build();
    const uint32_t t = 0x407900 + trackside_record_size;
    kv_test::put32(*board, t + record_kind, kind_lifted);
    EXPECT_TRUE(hidden(t, 0x5000));
    EXPECT_FALSE(effects(t, 0x5000, 0).flags[0]);  // the extra object itself
    kv_test::state(*board).extended_draw_distance = 0;
    EXPECT_FALSE(hidden(t, 0x5000));
}

TEST_F(car_board, CockpitRulesOfTheChosenCarInTheInCarView)
{
    build();
    gameplay_state& s = kv_test::state(*board);
    s.chosen_car = 1;
    kv_test::put8(*board, view_address, 1);
    // The last three numbers are the translation: 30 along z, against a box that reaches 1. This
    // keeps the eye-in-body rule out of the rows, which then show the switch values alone.
    board->view.matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 30};  // the eye far outside the body
    board->frame_count = 50;
    struct row {
        int rules;
        uint32_t polygon;
        bool hidden;
    };
    const row rows[] = {
        {0, arcade_car_parts[1], false}, {13, arcade_car_parts[1], true}, {2, arcade_car_parts[1], false},
        {2, body_model, true},           {13, body_model, false},         {0, body_model, false},
    };
    for (const row& r : rows) {
        memory.switches.cockpit_hide = r.rules;
        EXPECT_EQ(hidden(car_record(0), r.polygon), r.hidden) << "rules " << r.rules << " polygon " << r.polygon;
    }
    // The eye inside the body's box hides it, and the arcade parts for two frames.
    memory.switches.cockpit_hide = 4;
    // An offset of 0.5 in y lies inside the box whichever way its sign is read. Hiding the body
    // also stores the current frame, 50, in car_hidden_frame.
    board->view.matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, -0.5f, 0};
    EXPECT_TRUE(hidden(car_record(0), body_model));
    EXPECT_EQ(s.car_hidden_frame, 50u);
    // One frame after the stored 50 the arcade part is still hidden; at 52 the difference is 2 and
    // it shows again.
    board->frame_count = 51;
    EXPECT_TRUE(hidden(car_record(0), arcade_car_parts[0]));
    board->frame_count = 52;
    EXPECT_FALSE(hidden(car_record(0), arcade_car_parts[0]));
}

TEST_F(car_board, OtherCarsTakeTheChosenCarsShadowAndLiveryColours)
{
    p.put32(extra_car + extra_car_other_block, 0x200300);
    build();
    gameplay_state& s = kv_test::state(*board);
    s.chosen_car = 1;
    s.other_cars = 2;
    EXPECT_TRUE(hidden(car_record(3), car_shadow_polygon));  // no shadow block
    EXPECT_TRUE(hidden(car_record(3), arcade_rival_parts[2]));
    // The low four bits of the car's index choose its livery colour, so car 3 gets colour 3, while
    // car 16 gets 0 and no recolouring. The entry 0xFFFF passes through unchanged.
    const game::object_effects fx = effects(car_record(3), 0x5000);
    ASSERT_TRUE(fx.remap_colour);
    EXPECT_EQ(s.livery_tables.size(), std::size_t(livery_colours));
    EXPECT_EQ(fx.remap_colour(0xFFFF), 0xFFFF);
    EXPECT_FALSE(effects(car_record(16), 0x5000).remap_colour);  // colour 16 & 15 = 0
}

TEST(car_shadow, BlockWithTheTagInstallsTheShadeRamp)
{
    kv_test::program p;
    p.put32(extra_car + 40, 0x200400);
    p.put32(0x200400 + 96, shadow_tag);
    // Entry i holds the value i, so a result of 5.5 shows that entries 5 and 6 were blended half
    // and half.
    for (uint32_t i = 0; i < 10; ++i)
        p.put_float(0x200400 + 100 + 4 * i, float(i));
    p.put32(extra_car + 72 + 40, 0x200500);  // a block without the tag
    std::unique_ptr<corvin> board = kv_test::make_board(p);
    game::object_effects fx;
    EXPECT_FALSE(car_shadow(*board, extra_car + 72, fx));
    ASSERT_TRUE(car_shadow(*board, extra_car, fx));
    float shade = 1.0f, unused = 5.0f, y = 0.15f;  // t = 0.5: f = 3.5 between s5 and s6
    fx.adjust_vertex(shade, unused, y);
    EXPECT_FLOAT_EQ(shade, 5.5f);
    EXPECT_FLOAT_EQ(y, 0.5f - 0.1f);
    EXPECT_EQ(unused, 5.0f);
}

TEST(car_shadow, ShadeRampEnds)
{
    const std::array<float, 10> s{1.0f, 3.0f, -2.0f, 0, 0, 0, 0, 0, 0, 9.0f};
    float shade = 0.0f, unused = 0.0f, y = -2.5f;
    car_shadow_shade(s, shade, unused, y);
    EXPECT_EQ(shade, 0.0f);
    EXPECT_FLOAT_EQ(y, 0.9f);
    shade = -1.0f;
    y = -3.0f;
    car_shadow_shade(s, shade, unused, y);
    EXPECT_EQ(shade, -2.0f);  // s2's magnitude with the shade's sign
    shade = 1.0f;
    y = 5.0f;
    car_shadow_shade(s, shade, unused, y);
    EXPECT_EQ(shade, 9.0f);
    EXPECT_FLOAT_EQ(y, 2.9f);
}

// Two models with faces on the +x and -x sides: the rival's painted 19 and
// 31; the player's three painted faces, the last in a colour that keeps.
struct rival_board : car_board {
    static constexpr uint32_t rival_polygon = 0x3000;

    void SetUp() override
    {
        car_board::SetUp();
        const glm::vec3 n{0, 0, 1};
        const auto two_sides = [&](uint32_t at, std::initializer_list<face_record> more) {
            // Header bit 0x1000 moves the texture cursor on, so the first and third faces are
            // painted. The middle one carries the shape across to the -x side and uses up no
            // texture entry.
            std::vector<face_record> rs{{0x1103, n, {4, 1, 0}, {6, 1, 0}},
                                        {0x0003, n, {-4, 0, 0}, {-6, 0, 0}},
                                        {0x1103, n, {-4, 1, 0}, {-6, 1, 0}}};
            rs.insert(rs.end(), more);
            put_model(p, at, {4, 0, 0}, {6, 0, 0}, rs);
        };
        two_sides(0x20, {});
        two_sides(0x60, {{0x1103, n, {0, 1, 0}, {0, 0, 0}}});
        p.put32(0x200200, 0x20);  // the rival's body descriptor
        // The cursor steps before a painted face is read: starting at 0x40000, the rival reads
        // textures 1 and 2. The player starts at 0x40002 and reads 3, 4 and 5. build() fills these
        // five.
        p.put32(0x200204, 0x40000);
        p.put32(0x200300, 0x60);  // the player's descriptor
        p.put32(0x200304, 0x40002);
        p.put32(0x200310, rival_polygon);
        p.put_table32(0xFCD395 + 32, 0x200310);  // row 1, column 0
        p.put_table32(0xFCD399 + 32, 0x200200);
        p.put_table32(0xFCD235 + 4, 0x200300);
    }

    void build()
    {
        // This has to come first, as it creates the board. The standalone colour it sets is
        // cleared below, so that it cannot mix with the rival paint.
        car_board::build();
        for (auto [index, colour] : {std::pair{1, 19}, {2, 31}, {3, 486}, {4, 19}, {5, 7}})
            board->texture_ram[std::size_t(index)] = uint16_t(colour);
        kv_test::state(*board).rival_paint = 1;
        kv_test::state(*board).standalone_colour = 0;
    }

    struct request {
        uint32_t texture = 0x40123, polygon = rival_polygon, size = 9;
    };
    request remap(uint32_t tag, uint32_t polygon = rival_polygon)
    {
        request r;
        r.polygon = polygon;
        rival_paint_remap(*board, kv_test::state(*board), mapping, log, tag, r.texture, r.polygon, r.size);
        return r;
    }
};

TEST_F(rival_board, EachPlayerFaceTakesTheNearestPaintedRivalFace)
{
    build();
    // One entry per player face: the rival texture to take, or keep_colour. Face 0 on the +x side
    // takes texture 1 and face 2 on the -x side takes 2; the unpainted face 1 and face 3, painted
    // 7, keep theirs.
    EXPECT_EQ(nearest_painted_faces(*board, 0x200200, 0x200300),
              (face_table{1, keep_colour, 2, keep_colour}));
    const request r = remap(car_record(2));
    EXPECT_EQ(r.polygon, 0x60u);
    EXPECT_EQ(r.texture, 0x40002u);
    EXPECT_EQ(r.size, 0u);
    EXPECT_EQ(mapping.tag, car_record(2));

    // The car-object hook paints exactly that object.
    const game::object_effects fx = effects(car_record(2), 0x60);
    game::surface_effects e;
    e.colour = 0x0400 | 486;
    // Face 2 maps to texture 2, which holds 31, and the bit 0x0400 above the palette index
    // survives. Face 1 has keep_colour, so its 486 stays.
    fx.surface(2, 0x1103, {0, -1, 0}, false, e);
    EXPECT_EQ(e.colour, 0x0400 | 31);
    e.colour = 486;
    fx.surface(1, 0x0003, {0, -1, 0}, false, e);
    EXPECT_EQ(e.colour, 486);
}

TEST_F(rival_board, OnlyListedRivalModelsOfTheFirstSixteenCarsArePainted)
{
    build();
    EXPECT_EQ(remap(car_record(2), 0x3001).polygon, 0x3001u);
    EXPECT_EQ(mapping.tag, 0u);
    EXPECT_EQ(remap(car_record(16)).polygon, rival_polygon);
    EXPECT_EQ(remap(car_record(0)).polygon, rival_polygon);  // the player's own car
    kv_test::state(*board).rival_paint = 0;
    EXPECT_EQ(remap(car_record(2)).polygon, rival_polygon);
    EXPECT_FALSE(effects(car_record(2), rival_polygon).flags[0]);
}

TEST_F(rival_board, BrokenBodyGeometryLeavesTheRivalAsItIs)
{
    // Past the six starting words, the header and the normal's three, this is the x of the first
    // face's first new point.
    p.put_polygon_word(0x20 + 6 + 4, 0x7FC00000);  // the rival's first face has a vertex that is no number
    build();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(remap(car_record(2)).polygon, rival_polygon);
    EXPECT_EQ(remap(car_record(3)).polygon, rival_polygon);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "KV rival paint: invalid or unterminated body geometry; rival cars keep their own models\n");
    EXPECT_EQ(mapping.tag, 0u);
}

TEST(point_triangle_distance2, InsideOverTheFaceElseToTheNearestEdge)
{
    const std::array<glm::vec3, 3> t{glm::vec3{0, 0, 0}, {4, 0, 0}, {0, 4, 0}};
    // Height 3 above the inside gives 9. Two units left of the edge x = 0 gives 4. The point (4,
    // 4) is 4 / sqrt(2) away from the edge x + y = 4, which gives 8.
    EXPECT_FLOAT_EQ(point_triangle_distance2({1, 1, 3}, t), 9.0f);
    EXPECT_FLOAT_EQ(point_triangle_distance2({-2, 1, 0}, t), 4.0f);
    EXPECT_FLOAT_EQ(point_triangle_distance2({4, 4, 0}, t), 8.0f);
    // The points lie on one line, so there is no face to stand over; the nearest edge still
    // answers, with 3 squared.
    const std::array<glm::vec3, 3> flat{glm::vec3{0, 0, 0}, {2, 0, 0}, {4, 0, 0}};
    EXPECT_FLOAT_EQ(point_triangle_distance2({1, 3, 0}, flat), 9.0f);
}

}  // namespace
