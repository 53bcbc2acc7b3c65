// The frame-end and reset hooks on a board whose game the test plays by
// writing its memory between frames: scene by scene, the words the hooks
// write into the game and the state they keep.

#include "kv_board.h"

#include "game/kartova/hooks/end_of_frame.h"
#include "game/kartova/hooks/extended_program.h"
#include "game/kartova/memory/game_memory.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>

namespace {

using namespace kv_test;
namespace kv = game::kv;

constexpr uint8_t grid = 18, race = 20, finished = 25, course_select = 16;
constexpr uint32_t clock_word = 0x50116C, laps_word = 0x5011A4;
// The two counts in the game's memory are bytes, and last_car holds the count less one.
constexpr uint32_t car_count = 0x501114, last_car = 0x501118, extended_count = 0x411F80;

// The clock is held when the laps are set to something other than 0 or the arcade's 5, or when the
// clock option is 2. A lap count holds it from the first race frame, the option alone from the
// second, and a linked cabinet turns both off.
TEST(kartova_frame_end, race_clock_held_by_laps_and_clock_option)
{
    const struct {
        const char* name;
        int laps, clock;
        bool linked;
        std::array<bool, 3> held;  // on race frames 1, 2, 3
    } cases[] = {
        {"arcade length and clock", 0, 0, false, {false, false, false}},
        {"five laps are the arcade length", 5, 0, false, {false, false, false}},
        {"three laps: from the first race frame", 3, 0, false, {true, true, true}},
        {"no time limit: from the second race frame", 0, 2, false, {false, true, true}},
        {"arcade clock with laps", 7, 1, false, {true, true, true}},
        {"a linked cabinet keeps the game's clock", 3, 2, true, {false, false, false}},
    };
    for (const auto& c : cases) {
        auto board = make_board();
        make_player(*board, 0);
        kv::gameplay_state& s = state(*board);
        s.race_laps = c.laps;
        s.race_clock = c.clock;
        put8(*board, kv::link_setting_address, c.linked ? 1 : 0);

        put32(*board, clock_word, 5000);
        frame_in_scene(*board, grid);
        EXPECT_EQ(get32(*board, clock_word), 5000u) << c.name;
        // The lap count is written on the grid already, and also for five laps, which do not hold
        // the clock. The clock word itself is left alone until the race.
        EXPECT_EQ(get32(*board, laps_word), c.laps > 0 && !c.linked ? uint32_t(c.laps) : 0u) << c.name;
        frame_in_scene(*board, 19);  // the start: the next race frame is the first

        // The game counts its clock down; a held clock keeps the value it
        // had when the hold began.
        uint32_t held_value = 0;
        // The game's values are 4000, 3936 and 3872. A hold from the first frame keeps 4000
        // throughout; one from the second lets 4000 pass and then keeps 3936.
        for (int f = 0; f < 3; ++f) {
            const uint32_t game_value = 4000 - 64 * uint32_t(f);
            put32(*board, clock_word, game_value);
            frame_in_scene(*board, race);
            // Zero stands for no value taken yet, which works because the clock values played here
            // are never zero.
            if (c.held[f] && held_value == 0)
                held_value = game_value;
            EXPECT_EQ(get32(*board, clock_word), c.held[f] ? held_value : game_value) << c.name << " frame " << f;
        }
        frame_in_scene(*board, finished);
        // Zero means that no clock is held, so the end of the race must clear it or the next race
        // would start with this one's value.
        EXPECT_EQ(s.held_clock, 0u) << c.name;
    }
}

TEST(kartova_frame_end, a_word_is_written_only_when_it_differs)
{
    auto board = make_board();
    make_player(*board, 0);
    state(*board).race_laps = 3;
    int writes = 0;
    board->gameplay.watch_address = clock_word;
    board->gameplay.watched_write = [&](uint16_t) { ++writes; };

    frame_in_scene(*board, grid);
    put32(*board, clock_word, 4000);
    frame_in_scene(*board, race);  // takes 4000
    put32(*board, clock_word, 3936);
    // Zeroed after the put32, so that the count covers the writes of the frame end alone.
    writes = 0;
    frame_in_scene(*board, race);  // puts 4000 back (the watched low half once)
    EXPECT_EQ(writes, 1);
    writes = 0;
    frame_in_scene(*board, race);  // already 4000
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(get32(*board, clock_word), 4000u);
}

// The decision waits for a player record, is taken from one byte of it, and then stands until a
// scene outside the race clears it. A zero byte means no tyre wear.
TEST(kartova_frame_end, tyre_wear_is_decided_once_a_race)
{
    auto board = make_board();
    kv::gameplay_state& s = state(*board);
    const uint32_t tyre_byte = kv::car_record(0) + 447;

    frame_in_scene(*board, race);  // no player record yet: undecided
    EXPECT_EQ(s.tyre_wear_checked, 0);
    make_player(*board, 0);
    put8(*board, tyre_byte, 0);
    frame_in_scene(*board, race);
    EXPECT_EQ(s.tyre_wear_checked, 1);
    EXPECT_EQ(s.no_tyre_wear, 1);
    put8(*board, tyre_byte, 1);  // later in the race the decision stands
    frame_in_scene(*board, race);
    EXPECT_EQ(s.no_tyre_wear, 1);
    frame_in_scene(*board, grid);  // the next race decides again
    EXPECT_EQ(s.no_tyre_wear, 0);
    frame_in_scene(*board, finished);
    EXPECT_EQ(s.tyre_wear_checked + s.no_tyre_wear, 0);
}

// A program with nothing but the mark that the hooks look for before they change the number of
// cars.
program extended_program()
{
    program p;
    p.mark_extended();
    return p;
}

// The chosen count goes to three places: the extended program's own byte, the game's count and,
// less one, its last car. The game's two bytes are changed only while no other car takes part.
TEST(kartova_frame_end, the_extended_program_races_the_chosen_number_of_cars)
{
    auto board = make_board(extended_program());
    kv::gameplay_state& s = state(*board);
    s.cars_in_race = 24;
    put8(*board, car_count, 16);
    // The capture spans two frames, so the single expected line also shows that the message is not
    // repeated while the count stays the same.
    testing::internal::CaptureStderr();
    frame_in_scene(*board, course_select);
    EXPECT_EQ(board->read8(extended_count), 24);
    EXPECT_EQ(board->read8(car_count), 24);
    EXPECT_EQ(board->read8(last_car), 23);
    frame_in_scene(*board, course_select);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "KV cars: the game races 24 cars\n");
    EXPECT_EQ(s.raced_cars, 24);

    // Once other cars are on the grid the game's count stands.
    s.cars_in_race = 30;
    // With a car in slot 5 the new choice of 30 reaches the extended byte, but the game's count
    // stays at the 24 it was set up with.
    add_car(*board, 5);
    frame_in_scene(*board, grid);
    EXPECT_EQ(board->read8(extended_count), 30);
    EXPECT_EQ(board->read8(car_count), 24);
}

// Without the extended mark both options are ignored, even though they are set: the count stays 16
// and the time trial does not become active.
TEST(kartova_frame_end, the_arcade_program_keeps_its_car_count)
{
    auto board = make_board();
    state(*board).cars_in_race = 24;
    state(*board).time_trial = 1;
    put8(*board, car_count, 16);
    frame_in_scene(*board, course_select);
    EXPECT_EQ(board->read8(extended_count), 0);
    EXPECT_EQ(board->read8(car_count), 16);
    EXPECT_EQ(state(*board).time_trial_active, 0);
}

// On a single cabinet the race is set up with two cars and the second is then taken out. On a
// linked one the second car belongs to another player, so its record and the lap tiles must stay
// as they are.
TEST(kartova_frame_end, a_time_trial_takes_the_second_car_out)
{
    for (const bool linked : {false, true}) {
        auto board = make_board(extended_program());
        kv::gameplay_state& s = state(*board);
        s.time_trial = 1;
        put8(*board, kv::link_setting_address, linked ? 2 : 0);
        put8(*board, car_count, linked ? 2 : 16);
        frame_in_scene(*board, course_select);  // sets two cars while none takes part
        EXPECT_EQ(board->read8(car_count), 2) << linked;

        // Added only after the course select frame, since the count is no longer changed once
        // another car takes part.
        const uint32_t second = add_car(*board, 1);
        // The lap counter's tiles: 0x846C-0x8471 show 6 codes lower.
        board->tiles.tile_ram[134] = 0x846C;
        // Five rows of 64 tiles down and ten columns across from the first tile. With 0x8472, one
        // past the range, it checks both the extent of the area and the upper end of the codes:
        // 0x8471 becomes 0x846B.
        board->tiles.tile_ram[134 + 64 * 5 + 10] = 0x8471;
        board->tiles.tile_ram[135] = 0x8472;
        frame_in_scene(*board, race);
        EXPECT_EQ(s.time_trial_active, linked ? 0 : 1);
        EXPECT_EQ(get32(*board, second), linked ? 0x80000000u : 0u) << linked;
        // Taken out means the record's first word is cleared, both position words hold 50000, far
        // from the course, and the word at 166 is 0x8000.
        EXPECT_EQ(get_float(*board, second + 30), linked ? 0.0f : 50000.0f);
        EXPECT_EQ(get_float(*board, second + 38), linked ? 0.0f : 50000.0f);
        EXPECT_EQ(board->read16(second + 166), linked ? 0 : 0x8000);
        EXPECT_EQ(board->tiles.tile_ram[134], linked ? 0x846C : 0x8466);
        EXPECT_EQ(board->tiles.tile_ram[134 + 64 * 5 + 10], linked ? 0x8471 : 0x846B);
        EXPECT_EQ(board->tiles.tile_ram[135], 0x8472);
    }
}

TEST(kartova_frame_end, drives_the_race_hud_and_the_cup_watch)
{
    auto board = make_board(extended_program());
    make_player(*board, 0);
    kv::gameplay_state& s = state(*board);
    s.time_trial = 1;
    put8(*board, car_count, 2);

    // The race's time-trial flag reaches the HUD, which follows the race.
    frame_in_scene(*board, race);
    EXPECT_TRUE(s.hud.time_trial);
    // The HUD counts race frames, one for each frame end in the race scene.
    EXPECT_EQ(s.hud.frames, 1);
    frame_in_scene(*board, race);
    EXPECT_EQ(s.hud.frames, 2);
    s.time_trial = 0;
    frame_in_scene(*board, finished);
    EXPECT_FALSE(s.hud.time_trial);

    // The cup watch holds the game's cup-table phase while it shows the table.
    constexpr uint32_t phase_counter = 0x50113C;
    // The watch has to have text to show before it touches the phase counter's scene; the frame
    // end then moves the counter from 1 to 2 and notes scene 28 as the previous one.
    kv::show_results_text(s.cup_watch, {"TITLE", "ROW"}, 1);
    put32(*board, phase_counter, 1);
    testing::internal::CaptureStderr();
    frame_in_scene(*board, 28);
    // The log is captured only to keep it out of the test output; the state is what counts here.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(get32(*board, phase_counter), 2u);
    EXPECT_EQ(s.cup_watch.previous_scene, 28);
}

// An extended image with one extra car (record size 96) whose handling
// data lie at 0x330000, and the arcade car's top speed 300.
constexpr uint16_t record_size = 96;
constexpr uint32_t handling = 0x330000;
constexpr uint32_t arcade_top_speed = 0xFD37D2;

// Builds a table of two extra cars, the first with a complete record. The tests below follow its
// fields into the game's words: 40 to 0x411FF0, 64 to the six handling words from 0x411FD0, 72 to
// 0x411FC4 and 76, with both signs, to 0x411FC0 and 0x411FBC.
program extra_car_program(float top_speed)
{
    program p;
    p.extra_car_table(2, record_size);
    const uint32_t rec = p.extra_car(1, record_size);
    for (uint32_t i = 0; i < 5; ++i) {
        p.put32(rec + 16 + 4 * i, 0x210000 + i);  // the player car's model block
        p.put32(rec + 44 + 4 * i, 0x220000 + i);  // the other cars' block
    }
    p.put32(rec + 40, 0xFD4000);
    p.put32(rec + 64, handling);
    // The halves are widened differently: the high one arrives as 0x30, while the low one is
    // signed and arrives as 0xFFFFFFFE.
    p.put32(rec + 68, 0x0030FFFE);  // clock words: high 0x30, low -2
    p.put32(rec + 72, 0x1234);
    p.put_float(rec + 76, 2000.0f);
    p.put_float(rec + 80, 0.0f);
    p.put_float(rec + 84, 0.0f);
    // Read together with the arcade car's 300 to work out how much the clock is slowed for a
    // faster car.
    p.put_float(handling + 1176, top_speed);
    p.put_float(arcade_top_speed, 300.0f);
    // A zero first word marks a car that the other cars cannot use, though the player can still
    // choose it.
    p.put32(p.extra_car(2, record_size) + 44, 0);  // the second car has no block for others
    return p;
}

// The slowing values fit 256 * (1 - 300 / top speed): 600 gives 128 and 400 gives 64. A car no
// faster than the arcade one gives 0, not a negative value. Clock option 1 turns the slowing off
// and option 2 takes the record's high half instead.
TEST(kartova_frame_end, the_chosen_cars_words_in_a_race_with_paint)
{
    const struct {
        const char* name;
        float top_speed;
        int clock;
        uint32_t slowing;
    } cases[] = {
        {"twice the arcade speed", 600.0f, 0, 128},
        {"a third faster", 400.0f, 0, 64},
        {"as fast as the arcade car", 300.0f, 0, 0},
        {"slower", 150.0f, 0, 0},
        {"arcade clock", 600.0f, 1, 0},
        {"no time limit: the record's value", 600.0f, 2, 0x30},
    };
    for (const auto& c : cases) {
        auto board = make_board(extra_car_program(c.top_speed));
        kv::gameplay_state& s = state(*board);
        s.standalone_colour = 1;
        s.chosen_car = 1;
        s.race_clock = c.clock;
        make_player(*board, 0);
        frame_in_scene(*board, race);
        EXPECT_EQ(get32(*board, 0x411FF0), 0xFD4000u) << c.name;
        // Byte offsets of the six parts within the car's handling data, in the order of the words
        // from 0x411FD0 to 0x411FE4.
        const std::array<uint32_t, 6> offsets{0, 576, 1152, 1180, 1208, 1236};
        for (uint32_t i = 0; i < 6; ++i)
            EXPECT_EQ(get32(*board, 0x411FD0 + 4 * i), handling + offsets[i]) << c.name;
        EXPECT_EQ(get32(*board, 0x411FE8), 0xFFFFFFFEu) << c.name;
        EXPECT_EQ(get32(*board, 0x411FEC), c.slowing) << c.name;
        EXPECT_EQ(get32(*board, 0x411FC4), 0x1234u) << c.name;
        EXPECT_EQ(get_float(*board, 0x411FC0), 2000.0f) << c.name;
        EXPECT_EQ(get_float(*board, 0x411FBC), -2000.0f) << c.name;
        // The player's record carries the chosen car's model block.
        const uint32_t player = kv::car_record(0);
        EXPECT_EQ(get32(*board, player + 172), 0x210000u) << c.name;
        // The five words of the block do not lie in order in the car record: word 0 goes to 172, 1
        // to 24, 2 to 162, 3 to 168 and 4 to 176.
        EXPECT_EQ(get32(*board, player + 24), 0x210001u) << c.name;
        EXPECT_EQ(get32(*board, player + 162), 0x210002u) << c.name;
        EXPECT_EQ(get32(*board, player + 168), 0x210003u) << c.name;
        EXPECT_EQ(get32(*board, player + 176), 0x210004u) << c.name;
    }
}

// A chosen car counts only with the standalone colour on. Without it the words are still written,
// but with the arcade car's addresses and limits, and the player's record keeps its own model.
TEST(kartova_frame_end, without_paint_the_words_keep_the_arcade_values)
{
    auto board = make_board(extra_car_program(150.0f));
    kv::gameplay_state& s = state(*board);
    s.chosen_car = 1;  // standalone colour off
    make_player(*board, 0);
    frame_in_scene(*board, race);
    EXPECT_EQ(get32(*board, 0x411FF0), 0xFD3856u);
    EXPECT_EQ(get32(*board, 0x411FD0), 0xFD15FBu);
    EXPECT_EQ(get32(*board, 0x411FE4), 0xFD380Eu);
    EXPECT_EQ(get32(*board, 0x411FE8), 0u);
    EXPECT_EQ(get32(*board, 0x411FEC), 0u);
    EXPECT_EQ(get_float(*board, 0x411FC0), 1820.0f);
    EXPECT_EQ(get_float(*board, 0x411FBC), -1820.0f);
    EXPECT_EQ(get32(*board, kv::car_record(0) + 172), 0u);
}

TEST(kartova_frame_end, without_extra_cars_no_car_word_is_written)
{
    auto board = make_board();
    kv::gameplay_state& s = state(*board);
    s.standalone_colour = 1;
    make_player(*board, 0);
    frame_in_scene(*board, race);
    // Both writers are covered, the frame end and the reset. Neither may touch this memory when
    // the program has no table of extra cars.
    board->reset();
    frame_in_scene(*board, race);
    for (uint32_t a = 0x411E00; a < 0x412000; a += 4)
        ASSERT_EQ(get32(*board, a), 0u) << std::hex << a;
}

TEST(kartova_frame_end, other_cars_models)
{
    program p = extra_car_program(300.0f);
    // Three candidates: extra cars 1, 3 and 4 (car 2 has none).
    for (const int n : {1, 3, 4})
        p.put32(p.extra_car(n, record_size) + 44, 0x230000 + uint32_t(n));
    // The table grows to five cars, the last without a block, so the candidates have gaps in the
    // middle and at the end. This has to precede make_board, because the count is read from the
    // program when the board is made.
    p.extra_car_table(5, record_size);
    p.put32(p.extra_car(5, record_size) + 44, 0);
    auto board = make_board(p);
    kv::gameplay_state& s = state(*board);
    ASSERT_EQ(s.extra_car_count, 5);

    s.other_cars = 1;
    const uint32_t c1 = p.extra_car(1, record_size) + 44, c3 = p.extra_car(3, record_size) + 44,
                   c4 = p.extra_car(4, record_size) + 44;
    // Option 1 deals the models out in turn, with the arcade car (0) first and then the cars that
    // have a block: car 6 takes 6 mod 4 = 2, the second candidate, which is extra car 3. The
    // result is the address of the block in the program, not its contents.
    const std::array<uint32_t, 8> mixed{0, c1, c3, c4, 0, c1, c3, c4};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(kv::other_car_model_block(*board, s, i), mixed[i]) << i;

    // Option 2 gives all other cars the chosen car's model, whatever their number, and falls back
    // to the arcade model if that car has no block for others.
    s.other_cars = 2;
    s.chosen_car = 3;
    EXPECT_EQ(kv::other_car_model_block(*board, s, 6), c3);
    s.chosen_car = 2;  // a car without a block for others
    EXPECT_EQ(kv::other_car_model_block(*board, s, 6), 0u);
    s.other_cars = 0;
    EXPECT_EQ(kv::other_car_model_block(*board, s, 1), 0u);

    // In a race with paint every other car gets its block; the player's
    // record gets the chosen car's.
    s.other_cars = 1;
    s.chosen_car = 1;
    s.standalone_colour = 1;
    put8(*board, car_count, 3);
    // The player sits in slot 1, which shows that the player is found by record and not taken to
    // be car 0. The models are dealt by slot number, so slot 2 still gets candidate 2.
    make_player(*board, 1);
    frame_in_scene(*board, race);
    EXPECT_EQ(get32(*board, kv::car_record(0) + 172), 0u);         // car 0: its own model
    EXPECT_EQ(get32(*board, kv::car_record(1) + 172), 0x210000u);  // the player
    EXPECT_EQ(get32(*board, kv::car_record(2) + 172), 0x230003u);  // candidate 2: extra car 3
    EXPECT_EQ(get32(*board, kv::car_record(3) + 172), 0u);         // past the game's count
}

TEST(kartova_frame_end, the_arcade_car_in_a_livery_colour)
{
    program p;
    // The arcade car's blocks lie 32 bytes apart, one for each livery colour, so colour 3 begins
    // 96 bytes in. Its words go to the same places in the record as an extra car's.
    for (uint32_t i = 0; i < 5; ++i)
        p.put32(0xFCD195 + 32 * 3 + 4 * i, 0x2E0000 + i);
    auto board = make_board(p);
    state(*board).standalone_colour = 1;
    make_player(*board, 0);
    put8(*board, kv::livery_colour_address, 3);
    frame_in_scene(*board, 24);  // after the race too
    EXPECT_EQ(get32(*board, kv::car_record(0) + 24), 0x2E0001u);
    EXPECT_EQ(get32(*board, kv::car_record(0) + 176), 0x2E0004u);
}

// A colour outside the table would send the game model addresses read from unrelated data, so the
// hook stops the program and names both values. The record address in the message is in hex.
TEST(kartova_frame_end_DeathTest, an_invalid_livery_colour_stops_the_program)
{
    // This style runs the test again in a process of its own, so the board built above is built
    // there too and the exit does not take the other tests with it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto board = make_board();
    state(*board).standalone_colour = 1;
    make_player(*board, 0);
    put8(*board, kv::livery_colour_address, 8);
    EXPECT_DEATH(frame_in_scene(*board, race), "KV: invalid standalone livery color 8 or player record 400d00");
}

// The seat moves the view only while the player's record carries the chosen car's model. The
// standalone colour is off here, so nothing writes that model into the record and the test has to
// do it.
TEST(kartova_frame_end, the_seat_of_the_chosen_car_moves_the_view)
{
    program p = extra_car_program(300.0f);
    const uint32_t rec = p.extra_car(1, record_size);
    p.put_float(rec + 80, 0.1f);  // seat x
    p.put_float(rec + 84, 0.2f);  // seat z
    p.put32(rec + 88, 0x11111111);
    p.put32(rec + 92, 0);
    // The program's own twelve view words, 1 to 12, so that a word's value tells its place. They
    // are copied to 0x411E00 with the seat applied to two of them.
    for (uint32_t i = 0; i < 12; ++i)
        p.put_float(0xFF15C6 + 4 * i, 1.0f + float(i));
    auto board = make_board(p);
    kv::gameplay_state& s = state(*board);
    s.chosen_car = 1;
    make_player(*board, 0);
    // The player's record must carry the chosen car's model.
    put32(*board, kv::car_record(0) + 162, 0x210002);
    frame_in_scene(*board, course_select);

    float x = 0, z = 0;
    ASSERT_TRUE(kv::seat_offsets(*board, s, x, z));
    EXPECT_EQ(x, 0.1f);
    EXPECT_EQ(z, 0.2f);
    // The seat turned by a sixteenth of a half turn moves view words 3 and 4.
    EXPECT_EQ(get_float(*board, 0x411E00), 1.0f);
    // With an angle of 11.25 degrees, cosine 0.98079 and sine 0.19509, word 3 loses 0.1 * 0.98079
    // + 0.2 * 0.19509 = 0.13710 and word 4 loses 0.2 * 0.98079 - 0.1 * 0.19509 = 0.17665.
    EXPECT_FLOAT_EQ(get_float(*board, 0x411E0C), 4.0f - 0.13709659f);
    EXPECT_FLOAT_EQ(get_float(*board, 0x411E10), 5.0f - 0.17664802f);
    EXPECT_EQ(get_float(*board, 0x411E14), 6.0f);
    EXPECT_EQ(get_float(*board, 0x411E30), 0.397f + 0.1f);
    EXPECT_EQ(get_float(*board, 0x411E34), 0.97f + 0.2f);
    EXPECT_EQ(get32(*board, 0x411E40), 0x11111111u);  // the record's own view words
    // A zero in the record is a value like any other and is copied, not replaced by the program's
    // own.
    EXPECT_EQ(get32(*board, 0x411E44), 0u);
    EXPECT_EQ(get_float(*board, 0x411E4C), 0.9f + 0.2f);
    EXPECT_EQ(get32(*board, 0x411E50), 0x210002u);
    EXPECT_EQ(get32(*board, 0x411E58), 0x210002u);

    // A player car without the chosen model: the program's own view.
    put32(*board, kv::car_record(0) + 162, 0x2E1270);
    frame_in_scene(*board, course_select);
    EXPECT_FALSE(kv::seat_offsets(*board, s, x, z));
    // The words are worked out afresh from the program each frame, so the seat of the frame before
    // leaves nothing behind.
    EXPECT_EQ(get_float(*board, 0x411E0C), 4.0f);
    EXPECT_EQ(get_float(*board, 0x411E40), 0.4f);
    EXPECT_EQ(get32(*board, 0x411E54), 0x2E1280u);
}

// The reset does its work in two steps: it restores the car words and clears the race's state at
// once, and leaves a mark for the next frame end, which sets the player's place. The options
// survive both.
TEST(kartova_reset, the_reset_puts_the_arcade_words_back_and_starts_a_race_afresh)
{
    auto board = make_board(extra_car_program(150.0f));
    kv::gameplay_state& s = state(*board);
    s.standalone_colour = 1;
    s.chosen_car = 1;
    make_player(*board, 0);
    frame_in_scene(*board, race);
    // Makes sure the chosen car's value is in place first; otherwise finding the arcade value
    // after the reset would prove nothing.
    ASSERT_EQ(get32(*board, 0x411FF0), 0xFD4000u);

    // From here the test puts marks into state that belongs to one race, so each check after the
    // reset can fail if its member is left out of the clearing.
    board->list_reference_on = true;
    s.scenery_noted = 1;
    s.camera_cells[3] = 5;
    s.object_visibility.push_back({0x400D00, 1});
    s.previous_object_visibility.push_back({0x400D00, 0});
    s.mirror_racers = 2;
    board->reset();
    EXPECT_EQ(get32(*board, 0x411FF0), 0xFD3856u);
    EXPECT_EQ(get32(*board, 0x411FD8), 0xFD37BAu);
    EXPECT_EQ(get32(*board, 0x411FEC), 0u);
    EXPECT_EQ(get_float(*board, 0x411FBC), -1820.0f);
    EXPECT_EQ(get_float(*board, 0x411E30), 0.397f);
    EXPECT_FALSE(board->list_reference_on);
    EXPECT_EQ(s.scenery_noted, 0);
    EXPECT_EQ(s.camera_cells[3], 0u);
    EXPECT_TRUE(s.object_visibility.empty() && s.previous_object_visibility.empty());
    EXPECT_EQ(s.mirror_racers, 0);
    EXPECT_EQ(s.reset_pending, 1);
    // The options stay.
    EXPECT_EQ(s.chosen_car, 1);

    // The next frame end gives the player's place its start value.
    constexpr uint32_t place = 0x400E23;
    // Written straight into the RAM array, which begins at 0x400000. Zero stands for a place not
    // yet set and becomes 15.
    board->ram_a[place - 0x400000] = 0;
    frame_in_scene(*board, 3);
    EXPECT_EQ(board->read8(place), 15);
    EXPECT_EQ(s.reset_pending, 0);
    board->reset();
    // A place the game has already set stands, even with the reset still pending.
    board->ram_a[place - 0x400000] = 4;
    frame_in_scene(*board, 3);
    EXPECT_EQ(board->read8(place), 4);
}

// Frame 300 fills the range with 0xA5, and every 600th frame then reports how many bytes differ
// and the lowest address among them. The end of the range is exclusive: 0x51FFFF is filled and
// 0x520000 is not.
TEST(kartova_frame_end, the_canary_study)
{
    auto board = make_board();
    // The race scene, 20, which the log prints in hex as phase 14.
    put8(*board, kv::scene_address, 0x14);
    testing::internal::CaptureStderr();
    kv::study_canary(*board, 299);
    EXPECT_EQ(board->read8(0x503100), 0);
    kv::study_canary(*board, 300);
    EXPECT_EQ(board->read8(0x503100), 0xA5);
    EXPECT_EQ(board->read8(0x51FFFF), 0xA5);
    EXPECT_EQ(board->read8(0x520000), 0);
    put8(*board, 0x510002, 1);
    put8(*board, 0x510007, 1);
    kv::study_canary(*board, 301);
    // Frames 301 and 900 must stay silent. Frame 1200 counts the same two bytes again, since a
    // report does not refill them.
    kv::study_canary(*board, 600);
    kv::study_canary(*board, 900);
    kv::study_canary(*board, 1200);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "study: canary set 503100-520000\n"
              "study: canary frame 600 phase 14 changed 2 first 510002\n"
              "study: canary frame 1200 phase 14 changed 2 first 510002\n");
}

}  // namespace
