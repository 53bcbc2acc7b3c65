#include "game/kartova/controls/digital_wheel.h"

#include "core/board/corvin.h"
#include "game/kartova/memory/game_memory.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace game::kv {

namespace {

constexpr int wheel_centre = 128;
constexpr int dead_zone = 5;       // wheel steps either side of the centre the game ignores
constexpr int steering_span = 75;  // wheel steps past the dead zone to full lock
constexpr int resting_29 = 15;     // the 29-choice screen starts on its middle choice
constexpr int choices_29 = 29;
constexpr int three_choices = 3;

// The analog wheel stands in for the buttons beyond these bytes.
constexpr int analog_right = 160, analog_left = 96;

// Holding a button steps again after 14 frames, then every 5.
constexpr int repeat_delay = 14, repeat_period = 5;

// The game's steering for a wheel byte: -127 to 127.
int game_steering(int w)
{
    const int i = w - wheel_centre;
    const int e = std::min(std::max(std::abs(i) - dead_zone, 0), steering_span);
    const int s = 255 * e / 150;
    return i < 0 ? -s : s;
}

int three_choice(int w)
{
    const int i = w - wheel_centre;
    if (i < dead_zone)
        return 0;
    const int h = i - dead_zone;
    return 255 * h <= 4349 ? 0 : 255 * h <= 13349 ? 1 : 2;
}

int choice_of_29(int w) { return std::clamp(((wheel_centre + game_steering(w)) >> 3) - 1, 0, choices_29 - 1); }

// Steering threshold of course position j of p.
long position_threshold(int j, int p) { return std::lround(256.0 * j / p - 128.0); }

// The course a wheel byte selects, -1 for none.
int course_choice(int w, int courses, int positions)
{
    const int s = game_steering(w);
    int n = 0;
    for (int j = 1; j < positions; ++j)
        if (s >= position_threshold(j, positions))
            ++n;
    const int choice = n - (positions - courses) / 2;
    return choice >= 0 && choice < courses ? choice : -1;
}

// The course the wheel selects at rest.
int centre_course(int courses, int positions)
{
    int n = 0;
    for (int j = 1; j < positions; ++j)
        if (position_threshold(j, positions) <= 0)
            ++n;
    const int choice = n - (positions - courses) / 2;
    return choice >= 0 && choice < courses ? choice : 0;
}

// The middle of the wheel bytes whose choice is `wanted`; a range that runs
// to either end of the wheel is taken as 8 bytes wide.
template <class choice_fn>
uint8_t middle_of(int wanted, choice_fn choice)
{
    int first = -1, last = -1;
    for (int w = 0; w <= 255; ++w)
        if (choice(w) == wanted) {
            if (first < 0)
                first = w;
            last = w;
        }
    if (first < 0)
        return wheel_centre;
    if (first == 0)
        first = std::max(last - 8, 0);
    if (last == 255)
        last = std::min(first + 8, 255);
    return uint8_t((first + last) / 2);
}

uint8_t selection_step(digital_wheel_state& st, int32_t kind, bool left, bool right, int32_t courses,
                       int32_t positions)
{
    st.ramp = 0.0f;
    st.digital = false;

    int choices = 1;
    bool course_rule = false;
    int start = kind == wheel_29_choices ? resting_29 : 0;
    if (kind == wheel_three_choices) {
        choices = three_choices;
        if (courses > three_choices && positions >= courses) {
            choices = courses;
            course_rule = true;
            start = centre_course(courses, positions);
        }
    } else if (kind == wheel_29_choices) {
        choices = choices_29;
    }
    if (st.kind != kind) {
        st.kind = kind;
        st.index = start;
        st.repeat = 0;
    }

    if (left != right) {
        const int d = right ? 1 : -1;
        bool step = false;
        if (d != st.direction) {
            st.direction = d;
            st.repeat = 0;
            step = true;
        } else {
            ++st.repeat;
            step = st.repeat >= repeat_delay && (st.repeat - repeat_delay) % repeat_period == 0;
        }
        if (step)
            st.index = std::clamp(st.index + d, 0, choices - 1);
    } else if (st.direction != 0) {
        st.repeat = 0;
        st.direction = 0;
    }
    // An index kept from a screen with more choices stays in range.
    st.index = std::clamp(st.index, 0, choices - 1);

    return course_rule ? course_wheel_position(st.index, courses, positions) : menu_wheel_position(kind, st.index);
}

uint8_t race_step(digital_wheel_state& st, bool left, bool right, uint8_t wheel, float speed, float rate)
{
    const float t = st.ramp;
    const float v = std::min(speed / 320.0f, 1.0f);
    const float v_ahead = speed < 0.0f ? 0.0f : v;
    float target = 0.0f, step = 0.0f, limit = 1.0f;

    // The analog wheel's rule: a target on a gentle curve, approached faster
    // when moving back toward the centre.
    auto analog = [&](float c) {
        limit = 1.0f - 0.25f * v_ahead;
        target = (0.5f * std::fabs(c) + 0.5f) * c * limit;
        const float d = 8.0f - 3.0f * v_ahead;
        const bool same_side = t == 0.0f || (t > 0.0f && target > 0.0f) || (t < 0.0f && target < 0.0f);
        step = same_side && std::fabs(t) <= std::fabs(target) ? d : 2.0f * d;
    };

    if (left != right) {
        st.digital = true;
        target = left ? -1.0f : 1.0f;
        step = 6.0f;
        limit = 1.0f;
        if (speed >= 0.0f) {
            limit = 1.0f - 0.55f * v;
            step = 6.0f - 4.2f * v;
            target *= limit;
        }
    } else if (wheel == wheel_centre) {
        if (t != 0.0f && st.digital) {
            target = 0.0f;
            limit = 1.0f - 0.55f * v_ahead;
            step = 6.0f - 4.2f * v_ahead;
        } else {
            if (t == 0.0f)
                st.digital = false;
            if (speed < 0.0f) {
                target = 0.0f;
                step = std::fabs(t) > 0.0f ? 16.0f : 8.0f;
                limit = 1.0f;
            } else {
                analog(0.0f);
            }
        }
    } else {
        st.digital = false;
        const int off = int(wheel) - wheel_centre;
        analog(wheel & 0x80 ? off / 127.0f : off / 128.0f);
    }

    step *= rate;
    st.ramp = std::clamp(t + std::clamp(target - t, -step, step), -limit, limit);

    const long d = std::lround(steering_span * std::fabs(st.ramp));
    if (d == 0)
        return wheel_centre;
    return uint8_t(st.ramp < 0.0f ? wheel_centre - (d + dead_zone) : wheel_centre + (d + dead_zone));
}

}  // namespace

uint8_t course_wheel_position(int32_t index, int32_t courses, int32_t positions)
{
    return middle_of(index, [=](int w) { return course_choice(w, courses, positions); });
}

uint8_t menu_wheel_position(int32_t kind, int32_t index)
{
    if (index == (kind == wheel_29_choices ? resting_29 : 0))
        return wheel_centre;
    if (kind == wheel_three_choices)
        return middle_of(index, three_choice);
    if (kind == wheel_29_choices)
        return middle_of(index, choice_of_29);
    return wheel_centre;
}

uint8_t digital_wheel(digital_wheel_state& st, int32_t kind, bool left, bool right, uint8_t wheel, bool race,
                      float speed, float rate, int32_t courses, int32_t positions)
{
    if (!left && !right) {
        right = wheel > analog_right;
        left = wheel < analog_left;
    }
    if (kind != 0)
        return selection_step(st, kind, left, right, courses, positions);

    st.kind = 0;
    if (!race) {
        st.ramp = 0.0f;
        st.digital = false;
        if (left == right)
            return wheel;
        return left ? 0 : 255;
    }
    return race_step(st, left, right, wheel, speed, rate);
}

float player_speed(corvin& board) { return float(int32_t(read32(board, player_speed_address))); }

}  // namespace game::kv
