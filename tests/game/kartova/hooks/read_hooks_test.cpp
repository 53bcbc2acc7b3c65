// The read, view and layer hooks, called the way the board calls them:
// reads through the board's bus with the CPU's PC, stack and registers set
// as the game's routines leave them, and the display-list and picture
// questions asked of the board's hook table.

#include "kv_board.h"

#include "game/kartova/hooks/read_hooks.h"
#include "game/kartova/memory/game_memory.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace kv_test;
namespace kv = game::kv;

constexpr uint32_t budget = 0x5011B0;
// Lies above the hooked window, which ends at 0x501ADC, so fetching the return address from here
// does not touch a hooked word.
constexpr uint32_t stack = 0x50F000;
// The largest signed 32-bit value, given to the game in place of its own budget.
constexpr uint32_t unlimited = 0x7FFFFFFF;

// The game about to read at `pc` from a routine that returns to `caller`.
void at(corvin& board, uint32_t pc, uint32_t caller = 0)
{
    // The hooks tell routines apart by the PC and by the return address in the word at SP. The
    // default caller 0 matches none of the routines in these tests.
    board.cpu.PC() = pc;
    board.cpu.SP() = stack;
    put32(board, stack, caller);
}

TEST(kartova_read32, the_polygon_budget)
{
    // With full models the budget is lifted at three PCs whoever the caller is. With simple models
    // the caller decides too, and either the extended distance or the list reference must be on.
    // The scenery caller 0xFF846F is a case of its own: it gets the lifted budget at the second
    // object check, once the cells are noted.
    const struct {
        const char* name;
        bool arcade_lod, extended, reference;
        uint32_t pc, caller;
        bool noted;
        bool unlimited;
    } cases[] = {
        {"scenery pass", false, false, false, 0xFF5E33, 0, false, true},
        {"object check one", false, false, false, 0xFF848A, 0, false, true},
        {"object check two", false, false, false, 0xFF84A2, 0, false, true},
        {"another reader", false, true, false, 0xFF8490, 0, false, false},
        {"simple models: scenery pass", true, true, false, 0xFF5E33, 0xFFAB97, false, false},
        {"simple models: a detail caller", true, true, false, 0xFF848A, 0xFFDF42, false, true},
        {"simple models: another caller", true, true, false, 0xFF848A, 0xFFB607, false, false},
        {"simple models: without extended distance", true, false, false, 0xFF848A, 0xFFDF42, false, false},
        {"simple models: the list reference instead", true, false, true, 0xFF84A2, 0xFFC235, false, true},
        {"scenery caller after the cells are noted", true, true, false, 0xFF84A2, 0xFF846F, true, true},
        {"scenery caller, cells not noted", true, true, false, 0xFF84A2, 0xFF846F, false, false},
        {"scenery caller at the first check", true, true, false, 0xFF848A, 0xFF846F, true, false},
    };
    for (const auto& c : cases) {
        auto board = make_board();
        kv::gameplay_state& s = state(*board);
        s.arcade_lod = c.arcade_lod;
        s.extended_draw_distance = c.extended;
        s.scenery_noted = c.noted;
        board->list_reference_on = c.reference;
        // 1234 is the game's own budget; getting it back means that the hook left the read alone.
        put32(*board, budget, 1234);
        at(*board, c.pc, c.caller);
        EXPECT_EQ(board->read32(budget), c.unlimited ? unlimited : 1234u) << c.name;
    }
}

TEST(kartova_read32, the_free_camera_ends_the_list_reference_rules)
{
    auto board = make_board();
    state(*board).arcade_lod = 1;
    // With the extended distance off, the list reference is what lifts the budget for simple
    // models here.
    state(*board).extended_draw_distance = 0;
    board->list_reference_on = true;
    put32(*board, 0x501A2C, 0x12345678);
    put32(*board, budget, 1234);

    at(*board, 0xFE48DC);
    // 0x5678 has bit 15 clear, so turning it gives 0xD678. The stored word is not changed: the
    // same read gives 0x12345678 once the rule no longer applies.
    EXPECT_EQ(board->read32(0x501A2C), 0x1234D678u);  // bit 15 turned
    at(*board, 0xFF848A, 0xFFAB97);
    EXPECT_EQ(board->read32(budget), unlimited);

    // The list reference stays on, yet both the turned bit and the lifted budget go away.
    board->free_camera.on = true;
    at(*board, 0xFE48DC);
    EXPECT_EQ(board->read32(0x501A2C), 0x12345678u);
    at(*board, 0xFF848A, 0xFFAB97);
    EXPECT_EQ(board->read32(budget), 1234u);

    // With the camera off again but no list reference, the bit is not turned either, so the rule
    // needs the reference itself.
    board->free_camera.on = false;
    board->list_reference_on = false;
    at(*board, 0xFE48DC);
    EXPECT_EQ(board->read32(0x501A2C), 0x12345678u);
}

TEST(kartova_read32, a_budget_read_with_the_stack_in_the_window_does_not_recurse)
{
    auto board = make_board();
    state(*board).arcade_lod = 1;
    board->cpu.PC() = 0xFF848A;
    // To learn the caller the hook reads the word at SP, which is here the word it is answering
    // for. Fetching it through the hooked read would call the hook again without end. The stored
    // value is a detail caller, so the lookup must still succeed for the budget to be lifted.
    board->cpu.SP() = budget;  // the stack word is the budget word itself
    put32(*board, budget, 0xFFDF42);
    EXPECT_EQ(board->read32(budget), unlimited);
}

// The visibility routine's read of table `table` at call site `site`,
// testing the object whose record is in R25.
uint32_t visibility_read(corvin& board, uint32_t site, uint32_t record, uint32_t address)
{
    // The hook knows a call site by the PC 15 bytes past it; the read from 0xFFAAB6 below is one
    // byte off and is not noted.
    at(board, site + 15);
    board.cpu.m_regs[25] = record;
    return board.read32(address);
}

TEST(kartova_read32, visibility_tests_are_noted)
{
    auto board = make_board();
    kv::gameplay_state& s = state(*board);
    const uint32_t car = kv::car_record(2);
    board->write16(car + 52, 37);            // course cell 37: word 1, bit 5
    put32(*board, 0x501AC4, 1u << 5);         // visible in table 0x501AC0
    put32(*board, 0x501AA4, 0);               // hidden in table 0x501AA0

    // Each site belongs to one table: 0xFFAAB5 to the one at 0x501AC0, 0xFFBF6C to the one at
    // 0x501AA0. For cell 37 the word is table + 4 * (37 / 32) = table + 4 and the bit is 37 % 32 =
    // 5.
    EXPECT_EQ(visibility_read(*board, 0xFFAAB5, car, 0x501AC4), 1u << 5);  // value unchanged
    visibility_read(*board, 0xFFBF6C, car, 0x501AA4);
    ASSERT_EQ(s.object_visibility.size(), 2u);
    EXPECT_EQ(s.object_visibility[0].record, car);
    EXPECT_EQ(s.object_visibility[0].visible, 1);
    EXPECT_EQ(s.object_visibility[1].visible, 0);

    // Not noted: the word of another cell, the other table, a PC beside the
    // site, a cell past the course.
    visibility_read(*board, 0xFFAAB5, car, 0x501AC0);
    visibility_read(*board, 0xFFAAB5, car, 0x501AA4);
    visibility_read(*board, 0xFFAAB6, car, 0x501AC4);
    // Cells run from 0 to 255, which fills eight words of 32 bits. Cell 256 would need a ninth, at
    // 0x501AE0.
    board->write16(car + 52, 256);
    visibility_read(*board, 0xFFAAB5, car, 0x501ADC);
    EXPECT_EQ(s.object_visibility.size(), 2u);

    // At most 4,096 a frame.
    board->write16(car + 52, 37);
    // Repeated tests of the same car are noted one by one. Two entries are there already, so the
    // list is full after 4,094 of these reads and the last six are dropped.
    for (int i = 0; i < 4100; ++i)
        visibility_read(*board, 0xFFDC3E, car, 0x501AC4);
    EXPECT_EQ(s.object_visibility.size(), kv::max_visibility_reads);
}

TEST(kartova_geometry_read, tyre_wear_and_distant_models)
{
    // The words are float bits: 0x41200000 is 10, 0x44000000 is 512 and 0xBF800000 is -1. A
    // distance read as -1 lies below any real one. The two settings are independent: no_tyre_wear
    // clears the wear, and arcade_lod keeps the true distance.
    const struct {
        const char* name;
        bool no_tyre_wear, arcade_lod;
        uint32_t pc, value, expected;
    } cases[] = {
        {"tyre wear kept", false, false, 0xFE907C, 0x41200000, 0x41200000},
        {"no tyre wear", true, false, 0xFE907C, 0x41200000, 0},
        {"distance test a", false, false, 0xFEFBF5, 0x44000000, 0xBF800000},
        {"distance test b", true, false, 0xFF0D3B, 0x44000000, 0xBF800000},
        {"simple models keep the distance", false, true, 0xFEFBF5, 0x44000000, 0x44000000},
        {"another word", true, false, 0xFE907E, 0x41200000, 0x41200000},
    };
    for (const auto& c : cases) {
        auto board = make_board();
        state(*board).no_tyre_wear = c.no_tyre_wear;
        state(*board).arcade_lod = c.arcade_lod;
        EXPECT_EQ(board->gameplay.geometry_read(c.pc, c.value), c.expected) << c.name;
    }
}

// The rear view of the player's car: the model at record + 162 is drawn
// with the body at record + 24.
// The descriptors lie in the program: polygon address, then texture word.
program descriptors()
{
    program p;
    p.put32(0x240000, 0x1031C7);  // the cockpit model
    p.put32(0x250000, 0x100200);  // the body
    p.put32(0x250004, 0x7777);
    return p;
}

struct rear_view_fixture {
    std::unique_ptr<corvin> board = make_board(descriptors());
    uint32_t player = kv::car_record(0);

    rear_view_fixture()
    {
        make_player(*board, 0);
        // 2 in this word means that the rear view is shown; the test below writes 1 to end it.
        put32(*board, 0x501A28, 2);
        put32(*board, player + 162, 0x240000);
        put32(*board, player + 24, 0x250000);
    }
    std::array<uint32_t, 3> remap(uint32_t tag, uint32_t polygon)
    {
        // Values that the descriptors do not hold. If 1 and 99 come back, the hook has left the
        // object as it was.
        uint32_t texture = 1, size = 99;
        board->gameplay.remap_unlisted_object(tag, texture, polygon, size);
        return {texture, polygon, size};
    }
};

TEST(kartova_rear_view, the_players_car_gets_its_body)
{
    rear_view_fixture f;
    // The word at record + 162 leads to 0x240000, whose polygon 0x1031C7 is the one being drawn.
    // The hook then follows record + 24 to 0x250000 and takes polygon 0x100200 and texture 0x7777
    // from there, with size 0.
    EXPECT_EQ(f.remap(f.player, 0x1031C7), (std::array<uint32_t, 3>{0x7777, 0x100200, 0}));
    EXPECT_EQ(f.remap(f.player, 0x1031C8), (std::array<uint32_t, 3>{1, 0x1031C8, 99}));  // another model
    EXPECT_EQ(f.remap(kv::car_record(1), 0x1031C7), (std::array<uint32_t, 3>{1, 0x1031C7, 99}));
    put32(*f.board, 0x501A28, 1);  // no rear view
    EXPECT_EQ(f.remap(f.player, 0x1031C7), (std::array<uint32_t, 3>{1, 0x1031C7, 99}));
    put32(*f.board, 0x501A28, 2);
    // A bad cockpit descriptor just leaves the object unchanged, unlike a bad body descriptor,
    // which stops the program in the next test.
    put32(*f.board, f.player + 162, 0x300000);  // a descriptor outside the window
    EXPECT_EQ(f.remap(f.player, 0x1031C7), (std::array<uint32_t, 3>{1, 0x1031C7, 99}));
}

TEST(kartova_rear_view_DeathTest, an_invalid_body_descriptor_stops_the_program)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    rear_view_fixture f;
    // The cockpit descriptor is still good and matches the polygon, so the hook goes on to the
    // body and meets the bad address there.
    put32(*f.board, f.player + 24, 0x1FFFFF);
    EXPECT_DEATH(f.remap(f.player, 0x1031C7), "KV rear view: invalid player body descriptor 001fffff");
}

TEST(kartova_reference_record, the_player_car_drawn_by_the_car_routine)
{
    // Four things must hold together: the tag is the player's car, the view is not the cockpit,
    // the PC is 0xFF8500 and the caller is 0xFEFB46. Each case that is not marked breaks one of
    // them.
    const struct {
        const char* name;
        uint8_t view;
        int tag_car;
        uint32_t pc, caller;
        bool marks;
    } cases[] = {
        {"chase view", 0, 0, 0xFF8500, 0xFEFB46, true},
        {"far view", 2, 0, 0xFF8500, 0xFEFB46, true},
        {"cockpit view", 1, 0, 0xFF8500, 0xFEFB46, false},
        {"another car", 0, 1, 0xFF8500, 0xFEFB46, false},
        {"another routine", 0, 0, 0xFF85D8, 0xFEFB46, false},
        {"another caller", 0, 0, 0xFF8500, 0xFFAB97, false},
    };
    for (const auto& c : cases) {
        auto board = make_board();
        make_player(*board, 0);
        put8(*board, kv::view_address, c.view);
        at(*board, c.pc, c.caller);
        EXPECT_EQ(board->gameplay.marks_reference_record(kv::car_record(c.tag_car)), c.marks) << c.name;
    }
}

TEST(kartova_tracked_cars, the_first_eight_cars_with_their_cells)
{
    auto board = make_board();
    put8(*board, kv::scene_address, 20);
    // Car 9 is on the course but past the first eight, so three of these four cars are listed.
    for (const int n : {0, 3, 7, 9}) {
        const uint32_t r = add_car(*board, n);
        board->write16(r + 52, uint16_t(40 + n));
        put_float(*board, r + 30, float(n));
        put_float(*board, r + 34, 1.5f);
        put_float(*board, r + 38, -float(n));
    }
    // 43 / 32 = 1 picks the second word of the table at 0x501AC0, and 43 % 32 = 11 the bit. Cell
    // 40 of car 0 falls in the same word with its bit clear, which makes that car hidden.
    put32(*board, 0x501AC4, 1u << (43 % 32));  // car 3's cell is drawn

    // The record asked about does not filter the list: car 7 gets the other cars as well. It has
    // to be the start of one of the first eight records, though; car 8 and an address 4 bytes into
    // car 0 get an empty list.
    const std::vector<game::tracked_object> cars = board->gameplay.tracked_objects(kv::car_record(7));
    ASSERT_EQ(cars.size(), 3u);
    EXPECT_EQ(cars[0].record, kv::car_record(0));
    EXPECT_TRUE(cars[0].hidden);
    EXPECT_EQ(cars[1].record, kv::car_record(3));
    EXPECT_FALSE(cars[1].hidden);
    EXPECT_EQ(cars[1].position[0], 3.0f);
    EXPECT_EQ(cars[1].position[1], 1.5f);
    EXPECT_EQ(cars[1].position[2], -3.0f);
    EXPECT_EQ(cars[2].record, kv::car_record(7));

    EXPECT_TRUE(board->gameplay.tracked_objects(kv::car_record(8)).empty());
    EXPECT_TRUE(board->gameplay.tracked_objects(kv::car_record(0) + 4).empty());
    put8(*board, kv::scene_address, 3);
    EXPECT_EQ(board->gameplay.tracked_objects(kv::car_record(0)).size(), 3u);
    put8(*board, kv::scene_address, 25);
    EXPECT_TRUE(board->gameplay.tracked_objects(kv::car_record(0)).empty());
}

TEST(kartova_tracked_cars_DeathTest, bad_car_data_stop_the_program)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto board = make_board();
    put8(*board, kv::scene_address, 20);
    const uint32_t r = add_car(*board, 2);
    // 256 is the first number past the cells 0 to 255. Bad data of a car on the course end the
    // program instead of dropping the car from the list.
    board->write16(r + 52, 256);
    EXPECT_DEATH(board->gameplay.tracked_objects(r), "KV car visibility: invalid course cell 256 for record 401200");
    // The cell is made good again so that the position is the one fault left. EXPECT_DEATH runs
    // its statement in a child process, so this board is still usable after the first death.
    board->write16(r + 52, 3);
    put_float(*board, r + 34, std::numeric_limits<float>::infinity());
    EXPECT_DEATH(board->gameplay.tracked_objects(r), "KV car visibility: non-finite position for record 401200");
}

TEST(kartova_screen, wide_frames_and_side_columns)
{
    // Scene 20 is wide with state word 0x502000, whatever the link setting here, and narrow with
    // 0. In scene 16 the link setting counts as well: 1 gives a wide frame, 3 a narrow one.
    // Keeping the sides depends on the scene alone in these cases: 16 and 20 keep them even when
    // the frame is narrow, 14 does not.
    const struct {
        uint8_t scene, link;
        uint32_t state_word;
        bool wide, keep_sides;
    } cases[] = {
        {20, 0, 0x502000, true, true},   {20, 0, 0, false, true},        {16, 0, 0x502150, false, true},
        {16, 3, 0x502000, false, true},  {16, 1, 0x502000, true, true},  {14, 0, 0x502000, false, false},
        {20, 3, 0x502000, true, true},
    };
    for (const auto& c : cases) {
        auto board = make_board();
        put8(*board, kv::scene_address, c.scene);
        put8(*board, kv::link_setting_address, c.link);
        EXPECT_EQ(board->gameplay.decide_wide(c.state_word, true), c.wide)
            << int(c.scene) << " " << int(c.link) << " " << std::hex << c.state_word;
        EXPECT_EQ(board->gameplay.keep_narrow_sides(), c.keep_sides) << int(c.scene);
    }
}

// The title picture's 4 x 8 logo cells in tile RAM.
void show_title(corvin& board)
{
    const uint16_t cells[4][8] = {
        {0x3781, 0x3782, 0x3783, 0x3784, 0x3785, 0x3784, 0x3785, 0x3780},
        {0x3787, 0x3787, 0x3788, 0x3785, 0x3784, 0x3785, 0x3784, 0x3786},
        {0x3785, 0x3784, 0x3785, 0x3789, 0x378A, 0x378B, 0x378C, 0x3784},
        {0x3784, 0x3785, 0x3784, 0x378D, 0x378E, 0x378E, 0x378F, 0x3785},
    };
    // Rows of the tile map are 64 entries apart, so the logo starts at 0x2600, 0x2640, 0x2680 and
    // 0x26C0.
    for (int r = 0; r < 4; ++r)
        for (int i = 0; i < 8; ++i)
            board.tiles.tile_ram[0x2600 + 64 * r + i] = cells[r][i];
}

TEST(kartova_screen, the_title_pictures_sides_repeat_its_pattern)
{
    constexpr int n = 8, w = 496 + 2 * n, h = 384;
    auto board = make_board();
    show_title(*board);
    // Each pixel holds its own row and column, so a copied pixel tells where it came from.
    auto picture = [] {
        std::vector<uint32_t> p(std::size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                p[std::size_t(y) * w + x] = uint32_t(y << 16 | x);
        return p;
    }();
    std::vector<uint32_t> p = picture;
    EXPECT_TRUE(board->gameplay.fill_layer_sides(4, p.data(), w, h, n));
    // Left column x takes pattern column (x - n) mod 64 of row y % 32 + 192.
    EXPECT_EQ(p[0], uint32_t(192 << 16 | (n + 56)));
    // Column 7 takes (7 - 8) mod 64 = 63, which is picture column n + 63 because the centre starts
    // at n. Row 33 takes 33 % 32 + 192 = 193.
    EXPECT_EQ(p[std::size_t(33) * w + 7], uint32_t(193 << 16 | (n + 63)));
    // Right column n + 496 + k takes pattern column (496 + k) mod 64 = 48 + k.
    EXPECT_EQ(p[std::size_t(40) * w + n + 496 + 1], uint32_t(200 << 16 | (n + 49)));
    // The centre stays.
    for (int y = 0; y < h; ++y)
        for (int x = n; x < n + 496; ++x)
            ASSERT_EQ(p[std::size_t(y) * w + x], picture[std::size_t(y) * w + x]) << x << "," << y;

    // Not the title, another layer, a scrolled layer: nothing changes.
    p = picture;
    EXPECT_FALSE(board->gameplay.fill_layer_sides(3, p.data(), w, h, n));
    // The word that scrolls layer 4. It is set back to 0 below, so that the next refusal comes
    // from the logo alone.
    board->tiles.tile_ram[0x5006] = 1;
    EXPECT_FALSE(board->gameplay.fill_layer_sides(4, p.data(), w, h, n));
    board->tiles.tile_ram[0x5006] = 0;
    // The last of the 32 logo cells; one wrong cell is enough for the picture not to count as the
    // title.
    board->tiles.tile_ram[0x2600 + 64 * 3 + 7] = 0;
    EXPECT_FALSE(board->gameplay.fill_layer_sides(4, p.data(), w, h, n));
    // Compared after all three refusals: a refused call must not have written part of the sides.
    EXPECT_EQ(p, picture);

    // A picture without side columns keeps every pixel.
    show_title(*board);
    // The title is shown again, so the hook would fill side columns if there were any. With n = 0
    // the picture is just the 496 centre columns, and a write past them would spoil the next row.
    std::vector<uint32_t> narrow(std::size_t(496) * h, 5);
    board->gameplay.fill_layer_sides(4, narrow.data(), 496, h, 0);
    EXPECT_EQ(narrow, std::vector<uint32_t>(std::size_t(496) * h, 5));
}

}  // namespace
