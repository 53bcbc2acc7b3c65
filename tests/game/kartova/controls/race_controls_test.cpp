// The host's race controls: the screen tests, the course-screen steering
// frame by frame, the view-button pulse and the option setters.

#include "kv_board.h"

#include "game/kartova/controls/race_controls.h"
#include "game/kartova/memory/game_memory.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace kv_test;
namespace kv = game::kv;

// Drives the host's race controls through the RAM bytes they read and checks the wheel,
// accelerator and button inputs they answer with. Course steering counts board frames, so its
// helper asks for an answer and then runs the board one frame. The view-button pulse counts calls
// instead, one for each frame's input feed, and keeps the key's last state between them. The
// setters write straight into the board's gameplay state, limiting the values on the way.
constexpr uint32_t boot_word = 0x5017F0;
constexpr uint32_t mode_byte = 0x503002;

TEST(kartova_race_controls, screen_tests)
{
    // The course screen needs scene 16, boot word 0x502150 and a mode other than 18 together; the
    // rows after it break these one at a time. Waiting further needs sub-screen 0, so the
    // direction choice is on the course screen but not waiting.
    const struct {
        const char* name;
        uint8_t scene, mode, sub_screen;
        uint32_t boot;
        bool between_games, course_screen, waiting;
    } cases[] = {
        {"attract", 3, 0, 0, 0x5022D0, true, false, false},
        {"between games", 7, 0, 0, 0x5022D0, true, false, false},
        {"the course screen", 16, 0, 0, 0x502150, false, true, true},
        {"its direction choice", 16, 0, 1, 0x502150, false, true, false},
        {"scene 16 elsewhere", 16, 0, 0, 0x502000, false, false, false},
        {"the game's own mode", 16, 18, 0, 0x502150, false, false, false},
        {"attract in the game's own mode", 3, 18, 0, 0x5022D0, false, false, false},
        {"not booted", 3, 0, 0, 0, false, false, false},
        {"a race", 20, 0, 0, 0x502000, false, false, false},
    };
    // Each case sets every byte the tests read.
    auto board = make_board();
    for (const auto& c : cases) {
        put32(*board, boot_word, c.boot);
        put8(*board, mode_byte, c.mode);
        put8(*board, kv::scene_address, c.scene);
        put8(*board, kv::course_screen_address, c.sub_screen);
        EXPECT_EQ(kv::in_scene_3_or_7(*board), c.between_games) << c.name;
        EXPECT_EQ(kv::on_course_screen(*board), c.course_screen) << c.name;
        EXPECT_EQ(kv::course_screen_waiting(*board), c.waiting) << c.name;
    }
}

// A board already on the course screen with its steering set up. Sub-screen 0 is the course list,
// 1 the direction and 3 the weather; direction and weather are set by the tests that need them.
struct course_screen {
    std::unique_ptr<corvin> board = make_board();
    kv::course_select_steering steering;

    course_screen(int courses, int wanted, uint8_t sub_screen = 0)
    {
        put32(*board, boot_word, 0x502150);
        put8(*board, kv::scene_address, 16);
        put8(*board, kv::course_screen_address, sub_screen);
        steering.course_count = courses;
        steering.wanted_course = wanted;
    }
    // One board frame with the steering called before it (twice: the
    // second call in the same frame changes nothing).
    std::pair<int, int> frame()
    {
        kv::steer_course_select(steering, *board);
        const std::pair<int, int> answer{steering.wheel, steering.accelerator};
        kv::steer_course_select(steering, *board);
        EXPECT_EQ(answer, std::make_pair(steering.wheel, steering.accelerator));
        // Moves on to the next frame. Without it the calls would all fall in one frame and the
        // stage count would stand still.
        board->run_frame();
        return answer;
    }
};

TEST(kartova_course_steering, few_courses_take_fixed_wheel_positions)
{
    // The answer depends on the number of courses as well as the wanted one: the last course is
    // 190 of three, 150 of four or five, and 195 of ten.
    const struct {
        int courses, wanted, wheel;
    } cases[] = {
        {3, 0, 128}, {3, 1, 168}, {3, 2, 190}, {4, 0, 106}, {4, 3, 150}, {5, 0, 91}, {5, 4, 150}, {10, 0, 61}, {10, 9, 195},
    };
    for (const auto& c : cases) {
        course_screen s(c.courses, c.wanted);
        // The count starts at 0 with each new steering object, so d = 36 is the 37th frame. Up to
        // then the accelerator is held at 48, and 255 confirms.
        for (int d = 0; d <= 36; ++d) {
            const auto [wheel, accelerator] = s.frame();
            EXPECT_EQ(wheel, c.wheel) << c.courses << " " << c.wanted << " d " << d;
            // The 37th frame of the stage confirms.
            EXPECT_EQ(accelerator, d < 36 ? 48 : 255) << c.courses << " " << c.wanted << " d " << d;
        }
    }
}

TEST(kartova_course_steering, no_override)
{
    const struct {
        const char* name;
        int courses, wanted;
        uint8_t link;
    } cases[] = {
        {"two courses", 2, 1, 0}, {"no wanted course", 5, -1, 0}, {"past the list", 5, 5, 0}, {"linked", 5, 2, 1},
    };
    for (const auto& c : cases) {
        course_screen s(c.courses, c.wanted);
        put8(*s.board, kv::link_setting_address, c.link);
        // An answer of -1 leaves the control to the player. Forty frames run past the 37th, where
        // a confirmation would otherwise come.
        for (int d = 0; d < 40; ++d)
            EXPECT_EQ(s.frame(), std::make_pair(-1, -1)) << c.name << " d " << d;
    }
}

TEST(kartova_course_steering, many_courses_follow_the_highlighted_course)
{
    course_screen s(15, 7);
    // The highlight lags one course behind for 40 frames.
    put8(*s.board, kv::highlighted_course_address, 6);
    std::vector<std::pair<int, int>> answers;
    for (int f = 0; f < 40; ++f)
        answers.push_back(s.frame());
    put8(*s.board, kv::highlighted_course_address, 7);
    for (int f = 40; f < 60; ++f)
        answers.push_back(s.frame());

    // The aim is the course's middle: 128 for course 7 of 15; every fourth
    // frame off target adds 2 while the stage count runs to 36.
    EXPECT_EQ(answers[0].first, 128);
    // The steps fall on frames 3, 7 and so on up to 35. These are nine steps of 2, which take the
    // wheel from 128 to 146.
    EXPECT_EQ(answers[3].first, 130);
    EXPECT_EQ(answers[35].first, 146);
    EXPECT_EQ(answers[39].first, 146);
    EXPECT_EQ(answers[40].first, 148);  // reaching it adds the last step once more
    // Being off target puts off the confirmation, although the stage count has already run out by
    // frame 36. Frames 40 to 59 are the twenty on target, so 58 must still answer 48.
    for (int f = 0; f < 59; ++f)
        EXPECT_EQ(answers[f].second, 48) << f;
    // 20 frames on target: confirmed at once.
    EXPECT_EQ(answers[59].second, 255);
}

TEST(kartova_course_steering, direction_and_weather)
{
    // Direction 1: the wheel waits 30 frames at the centre, then turns.
    course_screen reverse(5, 2, 1);
    reverse.steering.direction = 1;
    // Frames 0 to 29 are the thirty at the centre. The confirmation waits for d = 90, much later
    // than on the course list, so the turned wheel is held for sixty frames before it.
    for (int d = 0; d <= 90; ++d) {
        const auto [wheel, accelerator] = reverse.frame();
        EXPECT_EQ(wheel, d <= 29 ? 128 : 200) << d;
        EXPECT_EQ(accelerator, d < 90 ? 48 : 255) << d;
    }
    // Weather 0: centred at once.
    course_screen dry(5, 2, 3);
    dry.steering.weather = 0;
    dry.steering.direction = 1;
    EXPECT_EQ(dry.frame(), std::make_pair(128, 48));
    // Direction -1 leaves the screen to the player.
    course_screen ask(5, 2, 1);
    EXPECT_EQ(ask.frame(), std::make_pair(-1, -1));
}

TEST(kartova_view_button, a_press_pulses_the_next_view_for_6_frames)
{
    const struct {
        uint8_t view;
        int port;
        uint8_t bit;
    } cases[] = {{0, 0, 0x80}, {1, 0, 0x40}, {2, 0, 0x20}, {3, 1, 0x01}, {7, 1, 0x01}};
    auto board = make_board();
    put8(*board, kv::scene_address, 20);
    for (const auto& c : cases) {
        put8(*board, kv::view_address, c.view);
        kv::view_button_pulse pulse;
        std::vector<int> pressed;
        for (int f = 0; f < 10; ++f) {
            // Inputs are active low. They are refilled each frame because a bit cleared by the
            // pulse would otherwise stay pressed after it ends.
            board->inputs = {0xFF, 0xFF, 0xFF};  // the host's feed for the frame
            kv::cycle_view_button(pulse, *board, true);
            pressed.push_back(!(board->inputs[c.port] & c.bit));
            // No other input is touched.
            EXPECT_EQ(__builtin_popcount(board->inputs[0]) + __builtin_popcount(board->inputs[1]), 16 - pressed.back())
                << f;
        }
        // The key is held for all ten frames, yet the bit is down for six: holding does not start
        // another pulse.
        EXPECT_EQ(pressed, (std::vector<int>{1, 1, 1, 1, 1, 1, 0, 0, 0, 0})) << int(c.view);
        // Released and pressed again: the next pulse.
        kv::cycle_view_button(pulse, *board, false);
        board->inputs = {0xFF, 0xFF, 0xFF};
        kv::cycle_view_button(pulse, *board, true);
        EXPECT_FALSE(board->inputs[c.port] & c.bit);
    }
}

TEST(kartova_view_button, outside_a_race_the_key_does_nothing_and_a_pulse_stops)
{
    auto board = make_board();
    put8(*board, kv::scene_address, 18);
    kv::view_button_pulse pulse;
    kv::cycle_view_button(pulse, *board, true);
    // The call that sees the press already uses up the first of the six frames.
    EXPECT_EQ(pulse.frames_left, 5);
    put8(*board, kv::scene_address, 25);
    board->inputs = {0xFF, 0xFF, 0xFF};
    // Releasing and pressing again gives a real key edge in scene 25, so the untouched inputs come
    // from the scene and not from a held key.
    kv::cycle_view_button(pulse, *board, false);
    kv::cycle_view_button(pulse, *board, true);
    EXPECT_EQ(board->inputs, (std::array<uint8_t, 3>{0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(pulse.frames_left, 0);
    // Back in the race, the key still held: no new press.
    put8(*board, kv::scene_address, 20);
    // The press made in scene 25 was still remembered as the key's state, so coming back while
    // holding it shows no edge.
    kv::cycle_view_button(pulse, *board, true);
    EXPECT_EQ(board->inputs, (std::array<uint8_t, 3>{0xFF, 0xFF, 0xFF}));
}

TEST(kartova_setters, each_stores_its_option)
{
    auto board = make_board();
    kv::gameplay_state& s = state(*board);

    // Values are limited to 16 to 40 and not rounded: 24 stays 24. The second setter writes the
    // same field but allows 1 to 40.
    const struct {
        int in, stored;
    } cars[] = {{8, 16}, {16, 16}, {24, 24}, {40, 40}, {64, 40}};
    for (const auto& c : cars) {
        kv::set_cars_in_race(*board, c.in);
        EXPECT_EQ(s.cars_in_race, c.stored) << c.in;
    }
    const struct {
        int in, stored;
    } counts[] = {{0, 1}, {1, 1}, {2, 2}, {8, 8}, {41, 40}};
    for (const auto& c : counts) {
        kv::set_car_count_1_40(*board, c.in);
        EXPECT_EQ(s.cars_in_race, c.stored) << c.in;
    }
    // The clock is limited to 0 to 2. Laps are not limited in the same way: 99 is kept, but 100
    // becomes 0 and not 99, as do negative counts.
    const struct {
        int clock, laps, stored_clock, stored_laps;
    } clocks[] = {{-3, 100, 0, 0}, {5, 99, 2, 99}, {1, 1, 1, 1}, {2, 0, 2, 0}, {0, -4, 0, 0}};
    for (const auto& c : clocks) {
        kv::set_race_clock_and_laps(*board, c.clock, c.laps);
        EXPECT_EQ(s.race_clock, c.stored_clock) << c.clock;
        EXPECT_EQ(s.race_laps, c.stored_laps) << c.laps;
    }

    // These are left over from drawing with the option on. Turning it off has to drop them as well
    // as the option itself, so that old visibility is not used when it is turned on again.
    s.scenery_noted = 1;
    s.previous_object_visibility.push_back({0x400D00, 1});
    kv::set_extended_draw_distance(*board, false);
    EXPECT_EQ(s.extended_draw_distance, 0);
    EXPECT_EQ(s.scenery_noted, 0);
    EXPECT_TRUE(s.previous_object_visibility.empty());

    kv::set_detail(*board, true);
    kv::set_rival_paint(*board, true);
    kv::set_other_cars(*board, 2);
    kv::set_time_trial(*board, true);
    EXPECT_EQ(s.arcade_lod, 1);
    EXPECT_EQ(s.rival_paint, 1);
    EXPECT_EQ(s.other_cars, 2u);
    EXPECT_EQ(s.time_trial, 1);
}

}  // namespace
