// Digital steering: the buttons step through the game's selection screens,
// whose wheel bytes the game reads back as the choice; in a race they drive
// a speed-dependent ramp.

#include "kv_board.h"

#include "game/kartova/controls/digital_wheel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

namespace kv = game::kv;

// How the game reads its wheel byte (the reference the positions must
// satisfy): a dead zone of 5, then 75 steps to full lock of 127.
int steering(int w)
{
    const int i = w - 128;
    const int e = std::min(std::max(std::abs(i) - 5, 0), 75);
    return (i < 0 ? -1 : 1) * (255 * e / 150);
}

int game_choice_29(int w) { return std::clamp(((128 + steering(w)) >> 3) - 1, 0, 28); }

int game_choice_3(int w)
{
    const int h = w - 128 - 5;
    return h < 0 || 255 * h <= 4349 ? 0 : 255 * h <= 13349 ? 1 : 2;
}

int game_course(int w, int courses, int positions)
{
    int n = 0;
    for (int j = 1; j < positions; ++j)
        if (steering(w) >= std::lround(256.0 * j / positions - 128.0))
            ++n;
    return n - (positions - courses) / 2;
}

TEST(kartova_digital_wheel, holding_a_button_steps_at_once_then_after_14_frames_then_every_5)
{
    const struct {
        int frame;  // frames the button has been down, counted from 1
        int index;
    } cases[] = {{1, 16}, {2, 16}, {14, 16}, {15, 17}, {19, 17}, {20, 18}, {24, 18}, {25, 19}, {30, 20}, {80, 28}};
    kv::digital_wheel_state st;
    int frame = 0;
    for (const auto& c : cases) {
        uint8_t w = 0;
        while (frame < c.frame) {
            w = kv::digital_wheel(st, kv::wheel_29_choices, false, true, 128, false, 0, kv::wheel_frame_time, 0, 0);
            ++frame;
        }
        EXPECT_EQ(st.index, c.index) << "frame " << c.frame;
        EXPECT_EQ(game_choice_29(w), c.index) << "frame " << c.frame;
        EXPECT_EQ(st.repeat, c.frame - 1) << "frame " << c.frame;
    }
    // Released: the next press steps at once, to the left.
    kv::digital_wheel(st, kv::wheel_29_choices, false, false, 128, false, 0, 0, 0, 0);
    EXPECT_EQ(st.direction, 0);
    kv::digital_wheel(st, kv::wheel_29_choices, true, false, 128, false, 0, 0, 0, 0);
    EXPECT_EQ(st.index, 27);
}

TEST(kartova_digital_wheel, menu_positions_are_read_back_as_their_choice)
{
    EXPECT_EQ(kv::menu_wheel_position(2, 15), 128);
    EXPECT_EQ(kv::menu_wheel_position(1, 0), 128);
    // The bytes whose h exceeds 52 run from 186 to the end: taken as 186-194.
    EXPECT_EQ(kv::menu_wheel_position(1, 2), 190);
    EXPECT_EQ(kv::menu_wheel_position(1, 1), 168);
    for (int i = 0; i < 29; ++i)
        EXPECT_EQ(game_choice_29(kv::menu_wheel_position(2, i)), i) << i;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(game_choice_3(kv::menu_wheel_position(1, i)), i) << i;
    EXPECT_EQ(kv::menu_wheel_position(5, 3), 128);  // no such screen
}

TEST(kartova_digital_wheel, course_positions_are_read_back_as_their_course)
{
    const struct {
        int courses, positions;
    } screens[] = {{12, 12}, {15, 16}, {20, 24}, {7, 7}};
    for (const auto& s : screens)
        for (int a = 0; a < s.courses; ++a)
            EXPECT_EQ(game_course(kv::course_wheel_position(a, s.courses, s.positions), s.courses, s.positions), a)
                << a << " of " << s.courses << " on " << s.positions;
    EXPECT_EQ(kv::course_wheel_position(12, 12, 12), 128);  // no such course
}

TEST(kartova_digital_wheel, the_course_screen_starts_at_the_centre_course)
{
    kv::digital_wheel_state st;
    const uint8_t rest = kv::digital_wheel(st, kv::wheel_three_choices, false, false, 128, false, 0, 0, 15, 16);
    EXPECT_EQ(st.index, game_course(128, 15, 16));
    EXPECT_EQ(game_course(rest, 15, 16), st.index);
    const uint8_t next = kv::digital_wheel(st, kv::wheel_three_choices, false, true, 128, false, 0, 0, 15, 16);
    EXPECT_EQ(game_course(next, 15, 16), st.index);
    EXPECT_EQ(st.index, game_course(128, 15, 16) + 1);

    // More courses than positions: the three-choice screen.
    kv::digital_wheel_state three;
    kv::digital_wheel(three, kv::wheel_three_choices, false, true, 128, false, 0, 0, 15, 12);
    EXPECT_EQ(kv::digital_wheel(three, kv::wheel_three_choices, false, false, 128, false, 0, 0, 15, 12),
              kv::menu_wheel_position(1, 1));
}

TEST(kartova_digital_wheel, outside_races_and_screens)
{
    const struct {
        bool left, right;
        uint8_t wheel, expected;
    } cases[] = {
        {true, false, 128, 0}, {false, true, 128, 255}, {false, false, 140, 140}, {true, true, 100, 100},
        {false, false, 200, 255},  // the analog wheel stands in for the buttons
        {false, false, 60, 0},
    };
    for (const auto& c : cases) {
        kv::digital_wheel_state st;
        st.ramp = 0.5f;
        st.kind = 2;
        EXPECT_EQ(kv::digital_wheel(st, 0, c.left, c.right, c.wheel, false, 100, 0.017f, 0, 0), c.expected)
            << c.left << c.right << int(c.wheel);
        EXPECT_EQ(st.ramp, 0.0f);
        EXPECT_EQ(st.kind, 0);
    }
}

// The wheel after `calls` race calls with the buttons held.
uint8_t race(kv::digital_wheel_state& st, int calls, bool left, bool right, float speed, uint8_t wheel = 128)
{
    uint8_t w = 128;
    for (int i = 0; i < calls; ++i)
        w = kv::digital_wheel(st, 0, left, right, wheel, true, speed, kv::wheel_frame_time, 0, 0);
    return w;
}

TEST(kartova_digital_wheel, the_race_ramp)
{
    kv::digital_wheel_state st;
    // Standing: 6 units a second to full lock, past the dead zone.
    EXPECT_EQ(race(st, 1, false, true, 0), 128 + 5 + std::lround(75 * 6 * kv::wheel_frame_time));
    EXPECT_TRUE(st.digital);
    EXPECT_EQ(race(st, 20, false, true, 0), 208);
    EXPECT_EQ(st.ramp, 1.0f);
    // A second call in the same frame leaves the ramp.
    kv::digital_wheel(st, 0, false, false, 128, true, 0, 0, 0, 0);
    EXPECT_EQ(st.ramp, 1.0f);
    // Released: back to the centre.
    EXPECT_EQ(race(st, 20, false, false, 0), 128);
    EXPECT_EQ(st.ramp, 0.0f);

    // At full speed the lock is 0.45 and the ramp slower.
    kv::digital_wheel_state fast;
    race(fast, 1, true, false, 400);
    EXPECT_FLOAT_EQ(fast.ramp, -1.8f * kv::wheel_frame_time);
    EXPECT_EQ(race(fast, 60, true, false, 400), 128 - 5 - std::lround(75 * 0.45));

    // Reversing: full lock at the standing rate.
    kv::digital_wheel_state back;
    EXPECT_EQ(race(back, 20, true, false, -10), 48);

    // The analog wheel inside the band the buttons leave: a gentle target
    // (a byte with bit 7 set counts 127 steps to the right).
    kv::digital_wheel_state analog;
    race(analog, 200, false, false, 0, 150);
    const float c = 22.0f / 127.0f;
    EXPECT_FLOAT_EQ(analog.ramp, (0.5f * c + 0.5f) * c);
    EXPECT_FALSE(analog.digital);
}

TEST(kartova_digital_wheel, the_players_speed_is_signed_32_bit)
{
    auto board = kv_test::make_board();
    const struct {
        uint32_t word;
        float speed;
    } cases[] = {{200, 200.0f}, {0x00010000, 65536.0f}, {0xFFFFFFF6, -10.0f}};
    for (const auto& c : cases) {
        kv_test::put32(*board, 0x400D14, c.word);
        EXPECT_EQ(kv::player_speed(*board), c.speed) << c.word;
    }
}

}  // namespace
