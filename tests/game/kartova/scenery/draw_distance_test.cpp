// The extended draw distance on a board whose scenery table, car and
// trackside records and CPU registers the test sets: the game's scenery
// pass notes its cells, then the list write after its scenery takes the
// extra objects.

#include "game/kartova/memory/game_memory.h"
#include "game/kartova/scenery/draw_distance.h"
#include "kv_board.h"

#include <gtest/gtest.h>

#include <bit>

namespace {

using namespace game::kv;

// Program address of the scenery table, which holds one 32-bit pointer for each cell; build()
// stores this address where the game keeps it, at 0x501948.
constexpr uint32_t table = 0x200000;
constexpr uint32_t stack = 0x50F000;

// One entry of a cell's list, 12 bytes in the program; a polygon of 0 ends the list, so no real
// entry may use it.
struct scenery_record {
    uint32_t polygon, texture, count;
};

struct draw_distance_board : ::testing::Test {
    kv_test::program p;
    std::unique_ptr<corvin> board;

    // Points the table's entry for cell c at a list placed at the given address, then writes the
    // records and the closing zero. It changes the program image, so it belongs before build().
    void cell(uint32_t c, uint32_t at, std::initializer_list<scenery_record> records)
    {
        p.put32(table + 4 * c, at);
        for (const scenery_record& r : records) {
            p.put32(at, r.polygon);
            p.put32(at + 4, r.texture);
            p.put32(at + 8, r.count);
            at += 12;
        }
        p.put32(at, 0);
    }

    void SetUp() override
    {
        cell(0, 0x201000, {{0x100, 0x40010, 10}});
        cell(1, 0x201100, {{0x110, 0x40011, 3}, {0x120, 0x40012, 3}});
        cell(16, 0x201200, {{0x130, 0x40013, 1}});
        cell(34, 0x201300, {{0x140, 0x40014, 1}});
        // A null pointer stands for a cell without a list; no test expects an object from cell 5.
        p.put32(table + 4 * 5, 0);
        // A model here is a pair of words, polygon then texture, and records refer to it by the
        // address of the pair.
        p.put32(0x202000, 0x150);  // a car's distant model
        p.put32(0x202004, 0x40020);
        p.put32(0x202010, 0x160);  // a trackside model
        p.put32(0x202014, 0x40021);
        p.put32(0x202020, 0x170);  // an animated record's model
        p.put32(0x202024, 0x40030);
        // This pair is not reached through a record: the windmill's second part is expected to
        // come from this fixed address.
        p.put32(0x2E00E0, 0x180);
        p.put32(0x2E00E4, 0x40031);
        // 0x1FF lies above the highest polygon number set up here, 0x180, so these models pass the
        // check that turns down a polygon past the ROM.
        p.put_polygon_word(0x1FF, 0);
    }

    // Makes a new board from the program as it stands, so a test that edits the program calls this
    // afterwards. The word at the stack address is the return address that extras() presents with
    // its program counter.
    void build()
    {
        board = kv_test::make_board(p);
        kv_test::put32(*board, 0x501948, table);
        kv_test::put32(*board, stack, 0xFF846F);
    }

    // The game's scenery pass: the listed cells, the camera cell in R21.
    void note(std::initializer_list<uint8_t> cells, uint32_t camera)
    {
        uint32_t i = 0;
        for (uint8_t c : cells)
            board->write8(scenery_list_address + i++, c);
        board->cpu.PC() = 0xFF7DC5;
        board->cpu.m_regs[21] = camera;
        // The count goes last: the list, the program counter and the camera register must be in
        // place when this write is seen, since it is the one made from the scenery pass's address.
        board->write8(scenery_count_address, uint8_t(cells.size()));
    }

    // The list write after the scenery, the anchor cell in R22.
    std::vector<game::extra_object> extras(uint32_t anchor = 0)
    {
        // The program counter and the return address on the stack together present this as the
        // list write that follows the scenery, so both have to be set before the objects are asked
        // for.
        board->cpu.PC() = 0xFF8500;
        board->cpu.SP() = stack;
        board->cpu.m_regs[22] = anchor;
        uint32_t index = 0;
        return board->gameplay.extra_objects(index);
    }

    static std::vector<uint32_t> polygons(const std::vector<game::extra_object>& objects)
    {
        std::vector<uint32_t> out;
        for (const game::extra_object& o : objects)
            out.push_back(o.polygon);
        return out;
    }

    void put_float(uint32_t address, float v) { kv_test::put_float(*board, address, v); }
    void put16(uint32_t address, uint16_t v) { board->write16(address, v); }
};

// The first nine floats are the turn and scale, the last three the position; the small tolerance
// allows for rounding in the sines and cosines.
void expect_matrix(const game::extra_object& o, const std::array<float, 12>& m)
{
    EXPECT_EQ(o.has_matrix, 1);
    for (std::size_t k = 0; k < 12; ++k)
        EXPECT_NEAR(o.matrix[k], m[k], 1e-5f) << "matrix float " << k;
}

TEST_F(draw_distance_board, UndrawnCellsComeInOrderOfDistanceFromTheAnchor)
{
    build();
    // Cell 0 counts as drawn by the game, so its polygon 0x100 is missing from the extras, while
    // cells 1, 16 and 34 follow from near to far.
    note({0}, 0);
    const std::vector<game::extra_object> objects = extras();
    EXPECT_EQ(polygons(objects), (std::vector<uint32_t>{0x110, 0x120, 0x130, 0x140}));
    EXPECT_EQ(objects[0].texture, 0x40011u);
    EXPECT_EQ(objects[0].has_matrix, 0);
    EXPECT_EQ(objects[0].key, 0u);
    EXPECT_EQ(kv_test::state(*board).scenery_noted, 0);
    EXPECT_TRUE(extras().empty());  // taken once per noted list
}

TEST_F(draw_distance_board, WithoutTheExtendedDistanceOnlyCellsNearTheCameraWhileTheWorldTurns)
{
    build();
    kv_test::state(*board).extended_draw_distance = 0;
    note({0}, 3);
    EXPECT_TRUE(extras().empty());
    // The empty answer leaves the noted list in place, and the next call uses that same note once
    // the reference is on.
    EXPECT_EQ(kv_test::state(*board).scenery_noted, 1);
    board->list_reference_on = true;
    // Camera cell 3 keeps cell 34 but drops cell 16, so nearness is not the difference between
    // cell numbers.
    EXPECT_EQ(polygons(extras()), (std::vector<uint32_t>{0x110, 0x120, 0x140}));
}

TEST_F(draw_distance_board, ArcadeDetailLeavesListedCellsOverTheBudgetToTheExtras)
{
    build();
    gameplay_state& s = kv_test::state(*board);
    s.arcade_lod = 1;
    kv_test::put32(*board, 0x5011A0, 0);
    for (uint32_t budget : {20u, 5u}) {
        kv_test::put32(*board, 0x5011B0, budget);
        note({0, 1}, 0);
        const std::vector<uint32_t> drawn = polygons(extras());
        // Cell 0 has a count of 10 and cell 1 has 3 + 3, together 16. A budget of 20 holds both; a
        // budget of 5 is spent by cell 0, which still counts as drawn, so the extras begin with
        // cell 1's 0x110 and not with 0x100.
        const bool cell_1_added = !drawn.empty() && drawn[0] == 0x110;
        EXPECT_EQ(cell_1_added, budget == 5u) << "budget " << budget;
    }
}

TEST_F(draw_distance_board, CarsAndTracksideObjectsTakeTheirRecordsPoses)
{
    build();
    kv_test::put8(*board, scene_address, scene_race);
    kv_test::make_player(*board, 0);
    const uint32_t car = kv_test::add_car(*board, 3);
    put16(car + car::course_cell, 17);
    kv_test::put32(*board, car + 168, 0x202000);
    // The two angles add up to 0x4000, a quarter of the 0x10000 units in a full turn, and the
    // expected matrix is that quarter turn about y. The height adds up too: 2.0 + 1.5 = 3.5.
    put16(car + 78, 0x3000);
    put16(car + 110, 0x1000);
    put_float(car + 82, 1.5f);
    put_float(car + car::x, 10.0f);
    put_float(car + car::y, 2.0f);
    put_float(car + car::z, 30.0f);
    const uint32_t hidden_car = kv_test::add_car(*board, 4);  // its cell is drawn by the game
    put16(hidden_car + car::course_cell, 18);
    // Bit 18 marks the second car's cell as drawn, which keeps that car out of the extras.
    kv_test::put32(*board, drawn_cells_table, 1u << 18);

    const uint32_t t = 0x407900;
    // The word holds the end of the trackside records, here two past t; only the first has its top
    // bit set below, and only that one gives an object.
    kv_test::put32(*board, 0x501368, t + 2 * trackside_record_size);
    kv_test::put32(*board, t, 0x80000000);
    kv_test::put32(*board, t + record_kind, kind_lifted);
    put16(t + 52, 20);
    put16(t + 44, 0x4000);  // turned about y, then about z
    put16(t + 46, 0x4000);
    put_float(t + 94, 1.0f);
    put_float(t + 102, 2.0f);  // the offset at +103: the board reads the word pair from +102
    put_float(t + car::x, 5.0f);
    put_float(t + car::z, 7.0f);
    kv_test::put32(*board, t + 76, 0x202010);

    // Listing the four cells that have scenery leaves just the cars and trackside objects in the
    // answer.
    note({0, 1, 16, 34}, 0);
    const std::vector<game::extra_object> objects = extras();
    ASSERT_EQ(polygons(objects), (std::vector<uint32_t>{0x150, 0x160}));
    expect_matrix(objects[0], {0, 0, 1, 0, 1, 0, -1, 0, 0, 10, 3.5f, 30});
    EXPECT_EQ(objects[0].tag, car);
    EXPECT_EQ(objects[0].key, uint64_t(car) << 2);
    EXPECT_EQ(objects[0].texture, 0x40020u);
    // The lift moves the position from (5, 0, 7) to (5, 1, 9), by 1 in y and 2 in z.
    expect_matrix(objects[1], {0, -1, 0, 0, 0, 1, -1, 0, 0, 5, 1, 9});
    EXPECT_EQ(objects[1].key, uint64_t(t) << 2);
}

TEST_F(draw_distance_board, CowsStandAroundTheirRecordTheLastOneSmaller)
{
    p.put_table32(0xFD9503 + 4 * 6, 0x202010);  // variant 6 of the cow models
    build();
    const uint32_t t = 0x407900;
    kv_test::put32(*board, 0x501368, t + trackside_record_size);
    kv_test::put32(*board, t, 0x80000000);
    kv_test::put32(*board, t + record_kind, kind_cows);
    // 0x16 has to pick entry 6 of the model table, which the program points at polygon 0x160.
    put16(t + 74, 0x16);
    board->write8(t + 90, 2);
    board->write8(t + 91, 1);
    note({0, 1, 16, 34}, 0);
    const std::vector<game::extra_object> cows = extras();
    ASSERT_EQ(polygons(cows), (std::vector<uint32_t>{0x160, 0x160}));
    // Two metres out at +-0x2AAA units (a little under 60 degrees) from the facing.
    const float x = 1.7319869f, z = 1.0001107f, small = 76.5f / 331.5f;
    expect_matrix(cows[0], {-1, 0, 0, 0, 1, 0, 0, 0, -1, x, 0, z});
    expect_matrix(cows[1], {-small, 0, 0, 0, small, 0, 0, 0, -small, -x, 0, z});
    // The record's address is shifted up by two bits to leave room for the object's number within
    // the record, so the two cows get different keys.
    EXPECT_EQ(cows[1].key, uint64_t(t) << 2 | 1);

    // The byte at 90 is the number of cows; 4 is refused, and the record then adds none at all.
    board->write8(t + 90, 4);
    ::testing::internal::CaptureStderr();
    note({0, 1, 16, 34}, 0);
    EXPECT_TRUE(extras().empty());
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("invalid cow count 4 for record 407900"),
              std::string::npos);
}

TEST_F(draw_distance_board, AnAnimatedRecordTheGameFoundHiddenIsDrawnInParts)
{
    build();
    const uint32_t r = 0x408000;
    kv_test::put32(*board, r + record_kind, kind_windmill);
    kv_test::put32(*board, r + 24, 0x202020);
    // A quarter turn that must show in the second part only; the first keeps an unturned matrix at
    // the record's own position.
    put16(r + 46, 0x4000);
    put16(r + 52, 2);
    put_float(r + car::x, 1.0f);
    put_float(r + car::y, 2.0f);
    put_float(r + car::z, 3.0f);
    kv_test::state(*board).object_visibility = {{r, 0}, {r, 1}};
    note({0, 1, 16, 34}, 0);
    const std::vector<game::extra_object> objects = extras();
    ASSERT_EQ(polygons(objects), (std::vector<uint32_t>{0x170, 0x180}));
    expect_matrix(objects[0], {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 3});
    // The turning part sits at a fixed offset from the record: 2 + 11.54 = 13.54 in y and 3 - 4.44
    // = -1.44 in z.
    expect_matrix(objects[1], {0, -1, 0, 1, 0, 0, 0, 0, 1, 1, 13.54f, -1.44f});
    EXPECT_EQ(objects[1].key, uint64_t(r) << 2 | 1);
    EXPECT_TRUE(kv_test::state(*board).previous_object_visibility.empty());
}

TEST_F(draw_distance_board, APalmTakesTheLightOfItsViewBlock)
{
    p.put32(0x202100, 0x202020);  // the palm's table of trunks: variant 1 is entry 0
    build();
    const uint32_t r = 0x408000, view = 0x510000;
    kv_test::put32(*board, r + record_kind, kind_palm);
    // For a palm the word at 24 leads to a table and not straight to a model: 0x202100 gives
    // 0x202020, where polygon 0x170 stands.
    kv_test::put32(*board, r + 24, 0x202100);
    put16(r + 28, 1);
    kv_test::put32(*board, r + 14, view);
    put_float(view + 20, 2.0f);
    for (uint32_t palm_view : {view, 0x400000u}) {
        kv_test::put32(*board, r + 14, palm_view);
        kv_test::state(*board).object_visibility = {{r, 0}};
        note({0, 1, 16, 34}, 0);
        ::testing::internal::CaptureStderr();
        const std::vector<game::extra_object> objects = extras();
        // The capture ends before any assertion can leave the test, so standard error is not left
        // redirected for the tests that follow.
        const std::string log = ::testing::internal::GetCapturedStderr();
        if (palm_view == view) {
            ASSERT_EQ(polygons(objects), std::vector<uint32_t>{0x170});
            EXPECT_EQ(objects[0].has_light, 1);
            EXPECT_EQ(objects[0].light, (std::array<float, 3>{0.0f, 2.0f, 0.0f}));
        } else {
            EXPECT_TRUE(objects.empty());
            EXPECT_NE(log.find("invalid palm view 00400000 for record 408000"), std::string::npos);
        }
    }
}

TEST_F(draw_distance_board, DataOutsideWhatTheGameWritesDropsTheFramesExtrasAndIsLoggedOnce)
{
    build();
    ::testing::internal::CaptureStderr();
    // Two bad frames run under one capture, and the text is compared whole, so a second copy of
    // the message would fail. Cell numbers are listed as bytes, which 300 does not fit.
    for (int frame = 0; frame < 2; ++frame) {
        note({0}, 0);
        EXPECT_TRUE(extras(300).empty());
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "KV draw distance: invalid anchor cell 300; the far scenery and cars are left out for this frame\n");
    note({0}, 0);
    EXPECT_EQ(extras().size(), 4u);  // the next good frame draws again

    // 0x201300 + 12 is where cell 34's closing zero stood, so the list now runs on into a bad
    // record. The extras come back empty, which shows that the good cells 1 and 16 are dropped
    // with it.
    p.put32(0x20130C, 0x40000);  // cell 34's second record names a polygon past the ROM
    build();
    ::testing::internal::CaptureStderr();
    note({0}, 0);
    EXPECT_TRUE(extras().empty());
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("invalid scenery polygon"), std::string::npos);
}

// The length widens the range check while the result stays one 32-bit word. Four bytes at 0x3FFFFC
// end exactly at 0x400000 and pass, eight run over that edge; 0xF7FFFC lies between the two
// readable parts, and twelve bytes at 0xFFFFFC run past the top.
TEST(scenery_rom, ReadsOnlyTheProgramsLowPartAndItsTop)
{
    kv_test::program p;
    p.put32(0x3FFFFC, 7);
    p.put32(0xFFFFFC, 9);
    std::unique_ptr<corvin> board = kv_test::make_board(p);
    EXPECT_EQ(read_scenery_rom32(*board, 0x3FFFFC, 4), 7u);
    EXPECT_EQ(read_scenery_rom32(*board, 0xFFFFFC, 4), 9u);
    for (const auto& [address, length] : {std::pair{0x3FFFFCu, 8u}, {0xF7FFFCu, 4u}, {0xFFFFFCu, 12u}})
        EXPECT_THROW(read_scenery_rom32(*board, address, length), game::data_fault) << std::hex << address;
}

}  // namespace
