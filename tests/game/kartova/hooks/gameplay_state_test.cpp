// Kartova's state and its hook table on a board, and what the state learns
// from the program image: the extended program and its extra cars.

#include "kv_board.h"

#include "game/kartova/controls/race_controls.h"
#include "game/kartova/hooks/extended_program.h"
#include "game/kartova/registration/gameplay.h"

#include <gtest/gtest.h>

namespace {

using kv_test::make_board;
using kv_test::program;

TEST(kartova_state, a_fresh_state_has_the_defaults)
{
    // Three of the values checked here do not start at zero: the extended draw distance is on, 16
    // cars race, and an extra car's record takes 72 bytes. That size is also what
    // extra_car_record_size falls back to when the image gives no usable one.
    const game::kv::gameplay_state s;
    EXPECT_EQ(s.cheats, 0u);
    EXPECT_EQ(s.extended_draw_distance, 1);
    EXPECT_EQ(s.extra_car_record_size, 72);
    EXPECT_EQ(s.cars_in_race, 16);
    EXPECT_EQ(s.arcade_lod + s.rival_paint + s.scenery_noted + s.reset_pending + s.standalone_colour, 0);
    EXPECT_EQ(s.chosen_car + s.extra_car_count + s.race_clock + s.race_laps + s.mirror_racers, 0);
    EXPECT_EQ(s.other_cars + s.held_clock, 0u);
    EXPECT_EQ(s.raced_cars + s.time_trial + s.time_trial_active + s.no_tyre_wear + s.tyre_wear_checked, 0);
    EXPECT_EQ(s.car_hidden_frame, 0u);
    EXPECT_TRUE(s.livery_tables.empty());
    EXPECT_TRUE(s.object_visibility.empty());
    EXPECT_TRUE(s.previous_object_visibility.empty());
    EXPECT_EQ(s.scenery_cells, (std::array<uint8_t, 256>{}));
    EXPECT_EQ(s.camera_cells, (std::array<uint32_t, 8>{}));
    EXPECT_EQ(s.mirror_cars[15].head, 0u);
}

TEST(kartova_state, the_board_holds_the_game_state_and_the_hooks)
{
    auto board = make_board();
    const game::gameplay_callbacks& g = board->gameplay;
    ASSERT_TRUE(game::kv::state_of(*board));
    EXPECT_EQ(g.supported_cheats, 0u);
    // The window starts at the polygon budget, 0x5011B0, and its upper bound is the last of the
    // eight words of the visibility table at 0x501AC0: 0x501AC0 + 7 * 4 = 0x501ADC.
    EXPECT_EQ(g.read32_range.low, 0x5011B0u);
    EXPECT_EQ(g.read32_range.high, 0x501ADCu);
    EXPECT_TRUE(g.reset && g.frame_end && g.read32 && g.geometry_read && g.marks_reference_record &&
                g.remap_unlisted_object && g.tracked_objects && g.decide_wide && g.keep_narrow_sides &&
                g.fill_layer_sides && g.layer_reuse);
    // Hooks of other games' kinds stay empty.
    EXPECT_FALSE(g.frame_begin || g.geometry_write || g.bank_camera || g.list_begin || g.list_end ||
                 g.wireframe_colour || g.side_picture_word || g.side_picture_hashes || g.side_picture_name ||
                 g.layer_spans_wide || g.layer_key);
    EXPECT_EQ(g.layer_reuse(3, true), 1);
    // The state outlives the board for a host that keeps it.
    std::shared_ptr<game::kv::gameplay_state> kept = game::kv::state_of(*board);
    // `g` refers into the board and dangles from here on. A count of 1 afterwards shows that
    // neither the board nor its hooks left a reference to the state behind.
    board.reset();
    EXPECT_EQ(kept.use_count(), 1);
}

TEST(kartova_state, the_state_copies_member_by_member)
{
    game::kv::gameplay_state a;
    a.chosen_car = 3;
    a.object_visibility.push_back({0x400D00, 1});
    a.livery_tables.resize(2);
    a.livery_tables[1][5] = 9;
    a.hud.names = {"ACE"};
    a.cup_watch.lines = {"TITLE"};
    // The copy is taken before `a` is cleared, so a copy that shared storage with `a` would lose
    // its lists below.
    game::kv::gameplay_state b = a;
    a.object_visibility.clear();
    a.hud.names.clear();
    a.cup_watch.lines.clear();
    EXPECT_EQ(b.chosen_car, 3);
    ASSERT_EQ(b.object_visibility.size(), 1u);
    EXPECT_EQ(b.livery_tables[1][5], 9);
    EXPECT_EQ(b.hud.names, std::vector<std::string>{"ACE"});
    EXPECT_EQ(b.cup_watch.lines, std::vector<std::string>{"TITLE"});
}

// An image with `count` extra cars of `size` bytes named "car 1", "car 2"...
program with_extra_cars(uint16_t count, uint16_t size)
{
    // The table header gets the full count, but names are written for the first 20 records at
    // most. Cars are numbered from 1, and `size` sets the distance between records. The NUL goes
    // right behind the name, at offset 5 for "car 1".
    program p;
    p.extra_car_table(count, size);
    for (int n = 1; n <= count && n <= 20; ++n) {
        const std::string name = "car " + std::to_string(n);
        p.put_text(p.extra_car(n, size), name);
        p.put8(p.extra_car(n, size) + uint32_t(name.size()), 0);
    }
    return p;
}

TEST(kartova_extra_cars, names_of_the_table)
{
    // The table counts 20 cars, but the list of names stops at 16.
    const program twenty = with_extra_cars(20, 72);
    const std::vector<std::string> names = game::kv::extra_car_names(twenty.image);
    ASSERT_EQ(names.size(), 16u);
    EXPECT_EQ(names.front(), "car 1");
    EXPECT_EQ(names.back(), "car 16");

    // Count 3 in an image that ends inside the second record: one name.
    program three = with_extra_cars(3, 100);
    // Records start at 0x322010, so the second one covers bytes 100 to 199 and the image ends at
    // 150. The name of car 2 would still fit, yet it is left out: a record counts when the whole
    // of it is in the image.
    three.image.resize(0x322010 + 150);
    EXPECT_EQ(game::kv::extra_car_names(three.image), std::vector<std::string>{"car 1"});

    // A name of 16 bytes without a NUL is taken whole.
    program whole = with_extra_cars(1, 72);
    whole.put_text(whole.extra_car(1, 72), "SIXTEEN LETTERS!");
    EXPECT_EQ(game::kv::extra_car_names(whole.image), std::vector<std::string>{"SIXTEEN LETTERS!"});

    const program none_counted = with_extra_cars(0, 72);
    EXPECT_TRUE(game::kv::extra_car_names(none_counted.image).empty());
    program wrong_magic = with_extra_cars(2, 72);
    // One changed byte of the magic hides both records, although count, size and names are still
    // good.
    wrong_magic.put8(0x322007, '2');
    EXPECT_TRUE(game::kv::extra_car_names(wrong_magic.image).empty());
    // This image ends before the magic, so the length has to be tested before the table is read.
    EXPECT_TRUE(game::kv::extra_car_names(std::vector<uint8_t>(0x322000, 0)).empty());
}

TEST(kartova_extra_cars, record_size)
{
    // Sizes from 72 to 256 are taken as they stand; 71 and 257 fall back to 72. The image must
    // reach 3285008 bytes, which is 0x322010, the end of the header: at that length 96 is accepted
    // without a single record present, and one byte less gives 72.
    const struct {
        uint16_t size;
        std::size_t image_size;
        int32_t expected;
    } cases[] = {
        {71, 0x1800000, 72}, {257, 0x1800000, 72}, {256, 0x1800000, 256}, {96, 0x1800000, 96},
        {72, 0x1800000, 72}, {96, 3285008, 96},    {96, 3285007, 72},
    };
    for (const auto& c : cases) {
        program p = with_extra_cars(1, c.size);
        p.image.resize(c.image_size);
        EXPECT_EQ(game::kv::extra_car_record_size(p.image), c.expected) << c.size << " in " << c.image_size;
    }
}

TEST(kartova_extra_cars, the_board_counts_them_and_the_host_chooses_one)
{
    auto board = make_board(with_extra_cars(3, 96));
    game::kv::gameplay_state& s = kv_test::state(*board);
    // Making the board has already read count and record size from the image; no car has been
    // selected yet.
    EXPECT_EQ(s.extra_car_count, 3);
    EXPECT_EQ(s.extra_car_record_size, 96);

    // Numbers outside 1 to 3 choose 0, the arcade car. The 0 after the 3 shows that an earlier
    // choice is dropped, and the last case that a good number works again after refused ones.
    const struct {
        int32_t number, chosen;
    } cases[] = {{2, 2}, {3, 3}, {0, 0}, {-1, 0}, {4, 0}, {1, 1}};
    for (const auto& c : cases) {
        // With the stale 99 the number 4 would pass the range test. It is refused because the
        // count is read anew before the number is compared.
        s.extra_car_count = 99;  // refreshed from the image each time
        game::kv::select_extra_car(*board, c.number);
        EXPECT_EQ(s.extra_car_count, 3) << c.number;
        EXPECT_EQ(s.chosen_car, c.chosen) << c.number;
    }
}

TEST(kartova_extra_cars, an_arcade_image_offers_none)
{
    auto board = make_board();
    EXPECT_EQ(kv_test::state(*board).extra_car_count, 0);
    game::kv::select_extra_car(*board, 1);
    EXPECT_EQ(kv_test::state(*board).chosen_car, 0);
}

TEST(kartova_extended_program, the_mark_and_the_length)
{
    program p;
    p.mark_extended();
    auto board = make_board(p);
    EXPECT_TRUE(game::kv::has_extended_program(*board));
    // 16590564 bytes is the shortest image that passes, and with one byte less the mark alone is
    // not enough. The answer follows the board's present image, since the resize after make_board
    // changes it.
    board->roms.maincpu.resize(16590564);
    EXPECT_TRUE(game::kv::has_extended_program(*board));
    board->roms.maincpu.resize(16590563);
    EXPECT_FALSE(game::kv::has_extended_program(*board));

    program wide_mark;
    wide_mark.put32(0xFD26E0, 0x1DD);
    EXPECT_FALSE(game::kv::has_extended_program(*make_board(wide_mark)));
}

TEST(kartova_extended_program, standalone_colour_needs_the_coloured_models)
{
    auto board = make_board();
    EXPECT_TRUE(game::kv::enable_standalone_colour(*board));
    EXPECT_EQ(kv_test::state(*board).standalone_colour, 1);

    auto short_image = make_board();
    // On an image too short for the table the call reports failure, prints one line and leaves the
    // flag at 0, so the caller can carry on with the colour off.
    short_image->roms.maincpu.resize(16568980);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(game::kv::enable_standalone_colour(*short_image));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "KV: cannot enable standalone car color: missing colored-model table\n");
    EXPECT_EQ(kv_test::state(*short_image).standalone_colour, 0);
}

TEST(kartova_extended_program, race_clock_scale_by_top_speed)
{
    constexpr uint32_t arcade_top_speed = 0xFD37D2;
    constexpr uint32_t handling = 0x330000;
    // The scale is the arcade car's top speed divided by the chosen car's, held between 0.3 and
    // 1.5: 300 / 250 = 1.2, while 300 / 60 = 5 becomes 1.5 and 300 / 3000 = 0.1 becomes 0.3. Where
    // there is no speed to divide by, or no extra car is chosen, it is 1.
    const struct {
        const char* name;
        float top_speed;  // arcade car: 300
        bool has_handling;
        int32_t chosen;
        float expected;
    } cases[] = {
        {"twice as fast", 600.0f, true, 1, 0.5f},
        {"five times slower", 60.0f, true, 1, 1.5f},
        {"slightly slower", 250.0f, true, 1, 1.2f},
        {"far faster: at least 0.3", 3000.0f, true, 1, 0.3f},
        {"no top speed", 0.0f, true, 1, 1.0f},
        {"no handling data", 600.0f, false, 1, 1.0f},
        {"the arcade car", 600.0f, true, 0, 1.0f},
        {"a number past the cars", 600.0f, true, 2, 1.0f},
    };
    for (const auto& c : cases) {
        program p;
        p.extra_car_table(1, 72);
        p.put_float(arcade_top_speed, 300.0f);
        // The word at offset 64 of the record points to the handling data, and 0 means none. The
        // top speed is written in either case, so "no handling data" shows that the zero pointer
        // is respected.
        p.put32(p.extra_car(1, 72) + 64, c.has_handling ? handling : 0);
        p.put_float(handling + 1176, c.top_speed);
        auto board = make_board(p);
        // Set directly, because select_extra_car would turn the 2 into 0 and the case past the one
        // car in the table would not be reached.
        kv_test::state(*board).chosen_car = c.chosen;
        EXPECT_FLOAT_EQ(game::kv::race_clock_scale(*board), c.expected) << c.name;
    }
}

}  // namespace
