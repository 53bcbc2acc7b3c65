// The autopilot on a circular racing line laid out in a board's RAM, with
// other cars placed around it; its settings from a table of environment
// variables; the line's resampling; the host's use of it for the analog
// channels.

#include "game/kartova/pilot/pilot.h"

#include "game/kartova/pilot/pilot_line.h"
#include "race_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <tuple>

namespace kv = game::kv;

namespace {

constexpr double pi = std::numbers::pi;
constexpr uint32_t line_address = 0x408000;

TEST(kartova_pilot, settings_from_the_environment)
{
    kv::pilot p;
    p.settings.via = {{1, 2}};
    const std::map<std::string, std::string> env{
        {"KV_PILOT_GAIN", "2.25"},      {"KV_PILOT_STEP_ASIDE", "-1"}, {"KV_PILOT_FAR_GAIN", "0.5"},
        {"KV_PILOT_AHEAD", "7x"},       {"KV_PILOT_YAW", "1"},         {"KV_PILOT_CAUTION", "0.1"},
        {"KV_PILOT_PASS", "4"},         {"KV_PILOT_BRAKE", "9.5"},     {"KV_PILOT_SIDE", "-1.5"},
        {"KV_PILOT_JOIN", "3"},         {"KV_PILOT_UNSTICK", "0"},     {"KV_PILOT_DEAD", "0.1"},
        {"KV_PILOT_LIFT", "100"},       {"KV_PILOT_BY_DISTANCE", "0"}, {"KV_PILOT_LOOK", "0"},
        {"KV_PILOT_LOOK_MIN", "10"},    {"KV_PILOT_LOOK_MAX", "20"},   {"KV_PILOT_FOLLOW", "12"},
        {"KV_PILOT_FOLLOW_WIDTH", "2"}, {"KV_PILOT_PASS_WIDTH", "2.5"}, {"KV_PILOT_PASS_KEEP", "5"},
        {"KV_PILOT_WIDE", "0.5"},       {"KV_PILOT_WIDE_SPEED", "90"}, {"KV_PILOT_EVEN", "4"},
        {"KV_PILOT_CROSS", "0.05"},     {"KV_PILOT_CROSS_MAX", "0.2"}, {"KV_PILOT_VIA", "10 20 30"},
        {"KV_PILOT_VIA_LAP", "2"},      {"KV_PILOT_VIA_REACH", "40"},  {"KV_PILOT_VIA_SPEED", "120"},
        {"KV_PILOT_DEBUG", "1"},        {"KV_PILOT_OTHER", "5"},
    };
    p.read_environment([&](const char* name) -> const char* {
        const auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    });
    const kv::pilot_settings& s = p.settings;
    EXPECT_EQ(s.gain, 2.25f);
    EXPECT_EQ(s.step_aside, -1);
    EXPECT_EQ(s.far_gain, 0.5f);
    EXPECT_EQ(s.ahead, 7);  // read as atoi reads it
    EXPECT_EQ(s.yaw, 1.0f);
    EXPECT_EQ(s.caution, 0.1f);
    EXPECT_EQ(s.pass, 4.0f);
    EXPECT_EQ(s.brake, 9.5f);
    EXPECT_EQ(s.side, -1.5f);
    EXPECT_EQ(s.near_distance, 15.0f);  // no variable
    EXPECT_EQ(s.join, 3.0f);
    EXPECT_EQ(s.unstick, 0);
    EXPECT_EQ(s.dead, 0.1f);
    EXPECT_EQ(s.lift, 100);
    EXPECT_FALSE(s.by_distance);
    EXPECT_EQ(s.look, 0.0f);
    EXPECT_EQ(s.look_min, 10.0f);
    EXPECT_EQ(s.look_max, 20.0f);
    EXPECT_EQ(s.follow, 12.0f);
    EXPECT_EQ(s.follow_width, 2.0f);
    EXPECT_EQ(s.pass_width, 2.5f);
    EXPECT_EQ(s.pass_keep, 5.0f);
    EXPECT_EQ(s.wide, 0.5f);
    EXPECT_EQ(s.wide_speed, 90.0f);
    EXPECT_EQ(s.even, 4.0f);
    EXPECT_EQ(s.cross, 0.05f);
    EXPECT_EQ(s.cross_max, 0.2f);
    ASSERT_EQ(s.via.size(), 1u);  // the lone 30 is no pair
    EXPECT_EQ(s.via[0].x, 10.0f);
    EXPECT_EQ(s.via[0].z, 20.0f);
    EXPECT_EQ(s.via_lap, 2);
    EXPECT_EQ(s.via_reach, 40.0f);
    EXPECT_EQ(s.via_speed, 120.0f);
    EXPECT_TRUE(s.debug);
    EXPECT_EQ(s.debug_interval, 120);  // 1 is no interval
}

TEST(kartova_pilot, unset_variables_keep_what_is_there)
{
    kv::pilot p;
    p.settings.gain = 3.0f;
    p.settings.via = {{1, 2}, {3, 4}};
    const std::map<std::string, std::string> env{{"KV_PILOT_DEBUG", "300"}, {"KV_PILOT_BY_DISTANCE", "2"}};
    p.read_environment([&](const char* name) -> const char* {
        const auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    });
    EXPECT_EQ(p.settings.gain, 3.0f);
    EXPECT_EQ(p.settings.via.size(), 2u);
    EXPECT_TRUE(p.settings.by_distance);
    EXPECT_EQ(p.settings.debug_interval, 300);
    EXPECT_EQ(p.settings.step_aside, 120);
}

TEST(kartova_pilot, resampling_spaces_the_loop_evenly)
{
    // A circle of radius 100 whose 40 points crowd on one side.
    std::vector<kv::pilot_point> points;
    for (int i = 0; i < 40; ++i) {
        const double a = 2 * pi * (i + 0.3 * std::sin(2 * pi * i / 40)) / 40;
        points.push_back({float(100 * std::sin(a)), float(100 * std::cos(a))});
    }
    const double length = kv::loop_length(points);
    std::vector<int32_t> index;
    const std::vector<kv::pilot_point> even = kv::resample_loop(points, 8.0f, index);
    ASSERT_EQ(even.size(), std::size_t(std::lround(length / 8)));
    EXPECT_EQ(even[0].x, points[0].x);
    EXPECT_EQ(even[0].z, points[0].z);
    for (std::size_t k = 0; k < even.size(); ++k) {
        const kv::pilot_point& a = even[k];
        const kv::pilot_point& b = even[(k + 1) % even.size()];
        // Equal steps along the loop; one across a corner is a little shorter.
        EXPECT_NEAR(std::hypot(b.x - a.x, b.z - a.z), length / double(even.size()), 0.05) << k;
    }
    ASSERT_EQ(index.size(), points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        // The resampled point at the index lies nearest the source point.
        const kv::pilot_point& p = points[i];
        EXPECT_EQ(index[i], kv::nearest_point(even, p.x, p.z, -1)) << i;
    }
    // A short loop still gets eight points.
    const std::vector<kv::pilot_point> square{{0, 0}, {0, 10}, {10, 10}, {10, 0}};
    EXPECT_EQ(kv::resample_loop(square, 8.0f, index).size(), 8u);
}

// A race in a board's RAM: the player in slot 0 on a circular line of
// `points` points around the origin, driven towards greater angles (the
// bearing of the way ahead at angle a is a + pi/2); a second car parked far
// away.
struct circuit {
    kv_test::race_board rb;
    kv::pilot p;
    double radius;

    explicit circuit(double r, int points = 400) : radius(r)
    {
        rb.race(2, 0);
        corvin& b = rb.board();
        for (int i = 0; i < points; ++i) {
            const kv::pilot_point q = at(2 * pi * i / points);
            rb.put_float(line_address + 16 * uint32_t(i), q.x);
            rb.put_float(line_address + 16 * uint32_t(i) + 4, q.z);
        }
        game::write_bytes(b, rb.record(0) + kv::car::lane, line_address, 4);
        game::write_bytes(b, rb.record(0) + kv::car::lane_length, uint32_t(points), 2);
        place(1, {50000, 50000}, 0, 0);
    }
    kv::pilot_point at(double a, double outward = 0) const
    {
        return {float((radius + outward) * std::sin(a)), float((radius + outward) * std::cos(a))};
    }
    // A car at a point, facing the bearing, at a speed.
    void place(int slot, kv::pilot_point q, double bearing, int speed)
    {
        rb.position(slot, q.x, q.z, int16_t(std::lround(-bearing * 32768 / pi)));
        rb.board().write16(rb.record(slot) + kv::car::speed_word, uint16_t(speed));
    }
    // The player at angle a of the circle, `outward` off the line, facing
    // the way ahead turned by `turned`.
    void player(double a, int speed, double turned = 0, double outward = 0)
    {
        place(0, at(a, outward), a + pi / 2 + turned, speed);
    }
    struct outputs {
        bool driven;
        int32_t wheel, accelerator, brake;
    };
    outputs drive(int32_t frame)
    {
        outputs o{false, 128, 255, 48};
        o.driven = p.drive(rb.board(), frame, o.wheel, o.accelerator, o.brake);
        return o;
    }
};

TEST(kartova_pilot, no_line_no_driving)
{
    {
        circuit c(200);
        c.rb.board().write32(kv::player_record_address, 0x400D01);
        const circuit::outputs o = c.drive(100);
        EXPECT_FALSE(o.driven);
        EXPECT_EQ(o.wheel, 128);
        EXPECT_EQ(o.accelerator, 255);
        EXPECT_EQ(o.brake, 48);
    }
    {
        circuit c(200, 7);  // fewer than 8 points
        c.player(0, 50);
        EXPECT_FALSE(c.drive(100).driven);
        EXPECT_TRUE(c.p.line.empty());
    }
    {
        circuit c(200);
        c.rb.put_float(line_address + 16 * 5, NAN);
        c.player(0, 50);
        EXPECT_FALSE(c.drive(100).driven);
    }
    {
        circuit c(8, 8);  // a loop of 49 units is too short to resample
        c.player(0, 50);
        EXPECT_FALSE(c.drive(100).driven);
        c.p.settings.even = 0.0f;
        EXPECT_TRUE(c.drive(101).driven);
        EXPECT_EQ(c.p.line.size(), 8u);
    }
}

TEST(kartova_pilot, steers_along_the_curve_to_the_look_ahead_point)
{
    circuit c(200);
    c.player(1.0, 100);
    const circuit::outputs o = c.drive(100);
    ASSERT_TRUE(o.driven);
    // The look-ahead point lies 24 units on along the arc: half its angle
    // off the way ahead.
    EXPECT_NEAR(o.wheel, 128 + 1.5 * 150 * (24 / 200.0) / 2, 2.0);
    EXPECT_EQ(o.accelerator, 255);
    EXPECT_EQ(o.brake, 48);
    EXPECT_EQ(c.p.line.size(), std::size_t(std::lround(2 * pi * 200 / 8)));  // resampled every 8 units

    c.player(1.0, 100, 0.1);  // turned past the aim: the wheel comes back
    EXPECT_NEAR(c.drive(101).wheel, 128 + 1.5 * 150 * ((24 / 200.0) / 2 - 0.1), 2.0);
    c.player(1.0, 100, -1.0);
    EXPECT_EQ(c.drive(102).wheel, 216);
    c.player(1.0, 100, 1.0);
    EXPECT_EQ(c.drive(103).wheel, 40);
}

TEST(kartova_pilot, speed_target)
{
    // A line so gently curved that no curve counts: the target is 330.
    circuit wide(20000, 2000);
    for (const auto& [speed, accelerator, brake] : std::vector<std::tuple<int, int, int>>{
             {329, 255, 48}, {330, 128, 48}, {355, 128, 48}, {356, 128, 255}}) {
        wide.player(0.5, speed);
        const circuit::outputs o = wide.drive(100);
        EXPECT_EQ(o.accelerator, accelerator) << speed;
        EXPECT_EQ(o.brake, brake) << speed;
    }
    // Pointing wide of the aim caps the target at 110.
    wide.player(0.5, 120, 0.5);
    EXPECT_EQ(wide.drive(101).accelerator, 128);
    wide.player(0.5, 100, 0.5);
    EXPECT_EQ(wide.drive(102).accelerator, 255);

    // A curve of radius 100: the line turns 0.24 over three points of 8
    // units, so the target is near 3 x 8 + 320 - 0.35 x 520 x (0.24 - 0.06)
    // = 311.2.
    circuit curve(100);
    for (const auto& [speed, accelerator, brake] :
         std::vector<std::tuple<int, int, int>>{{305, 255, 48}, {318, 128, 48}, {340, 128, 255}}) {
        curve.player(0.5, speed);
        const circuit::outputs o = curve.drive(100);
        EXPECT_EQ(o.accelerator, accelerator) << speed;
        EXPECT_EQ(o.brake, brake) << speed;
    }
    curve.p.settings.caution = 0.0f;  // curvature no longer counts
    curve.player(0.5, 318);
    EXPECT_EQ(curve.drive(101).accelerator, 255);
}

TEST(kartova_pilot, counts_laps_forward_past_the_start)
{
    circuit c(200);
    int32_t frame = 0;
    const auto run_to = [&](double from, double to) {
        const double step = (to > from ? 1 : -1) * 0.02;
        for (double a = from; (step > 0) == (a < to); a += step) {
            c.player(a, 100);
            c.drive(++frame);
        }
    };
    run_to(0.1, 2 * pi + 0.1);  // once round
    EXPECT_EQ(c.p.laps, 1);
    ASSERT_EQ(c.p.lap_frames.size(), 1u);
    EXPECT_EQ(c.p.lap_frames[0], c.p.lap_frame);
    run_to(2 * pi + 0.1, 2 * pi - 0.3);  // back over the start
    EXPECT_EQ(c.p.backwards, 1);
    run_to(2 * pi - 0.3, 2 * pi + 0.3);  // and forward again: undone, no lap
    EXPECT_EQ(c.p.laps, 1);
    EXPECT_EQ(c.p.backwards, 0);
    const int32_t first = c.p.lap_frame;
    run_to(0.3, 2 * pi + 0.3);
    EXPECT_EQ(c.p.laps, 2);
    ASSERT_EQ(c.p.lap_frames.size(), 2u);
    EXPECT_EQ(c.p.lap_frames[1], c.p.lap_frame - first);
}

TEST(kartova_pilot, passes_and_follows_the_cars_ahead)
{
    circuit c(2000);
    const double a = 1.0, ahead = 10.0 / 2000;
    // A slower car 10 units ahead, a unit outside the line: on the
    // player's left, so the pilot passes on the right.
    c.place(1, c.at(a + ahead, 1.0), a + pi / 2, 50);
    c.player(a, 100);
    circuit::outputs o = c.drive(100);
    EXPECT_EQ(c.p.passing_side, 1);
    EXPECT_FLOAT_EQ(c.p.offset, 0.12f);
    // It is followed: the target is its speed, far below the player's.
    EXPECT_EQ(o.accelerator, 128);
    EXPECT_EQ(o.brake, 255);
    for (int f = 0; f < 40; ++f)
        c.drive(101 + f);
    EXPECT_FLOAT_EQ(c.p.offset, 3.5f);

    // Alongside on the left now, out of the passing width but within the
    // keeping width: the side stays.
    c.place(1, c.at(a + ahead, 4.0), a + pi / 2, 50);
    c.drive(200);
    EXPECT_EQ(c.p.passing_side, 1);
    // Farther out: back to the line.
    c.place(1, c.at(a + ahead, 8.0), a + pi / 2, 50);
    c.drive(201);
    EXPECT_EQ(c.p.passing_side, 0);
    EXPECT_FLOAT_EQ(c.p.offset, 3.5f - 0.12f);

    // A faster car ahead is not passed.
    c.place(1, c.at(a + ahead, 1.0), a + pi / 2, 110);
    c.drive(202);
    EXPECT_EQ(c.p.passing_side, 0);
}

TEST(kartova_pilot, steps_aside_when_stuck)
{
    circuit c(200);
    c.player(1.0, 0);
    testing::internal::CaptureStderr();
    for (int f = 1; f <= 121; ++f)
        c.drive(f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FLOAT_EQ(c.p.offset, 0.0f);
    testing::internal::CaptureStderr();
    c.drive(122);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "pilot: frame 122, stuck at point " + std::to_string(c.p.nearest) + ": 5 units to the side\n");
    EXPECT_FLOAT_EQ(c.p.offset, 0.12f);
    for (int f = 123; f < 123 + 89; ++f)
        c.drive(f);
    EXPECT_FLOAT_EQ(c.p.offset, 5.0f);
    EXPECT_EQ(c.p.aside_frames, 0);
    c.drive(300);
    EXPECT_FLOAT_EQ(c.p.offset, 5.0f - 0.12f);  // back towards the line
}

TEST(kartova_pilot, counts_sudden_slowing_as_hits)
{
    circuit c(200);
    testing::internal::CaptureStderr();
    for (const auto& [frame, speed] : std::vector<std::pair<int, int>>{{40, 100}, {41, 96}, {42, 91}, {43, 86}, {80, 80}}) {
        c.player(1.0, speed);
        c.drive(frame);
    }
    const std::string point = std::to_string(c.p.nearest);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "pilot: frame 42, a hit at point " + point +
                                                          ": speed 96 to 91\npilot: frame 80, a hit at point " + point +
                                                          ": speed 86 to 80\n");
    EXPECT_EQ(c.p.hits, 2);
}

TEST(kartova_pilot, heads_for_the_via_points_from_the_chosen_lap)
{
    circuit c(200);
    c.p.settings.via = {c.at(1.2, 3), c.at(1.3, -3)};
    c.player(1.0, 150);
    c.drive(100);  // lap 0: the via points wait
    EXPECT_EQ(c.p.via_next, -1);
    c.p.laps = 1;
    testing::internal::CaptureStderr();
    const circuit::outputs o = c.drive(101);
    char expected[96];
    std::snprintf(expected, sizeof expected, "pilot: frame 101, to the via points at (%.1f, %.1f)\n",
                  c.p.settings.via[0].x, c.p.settings.via[0].z);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
    EXPECT_EQ(c.p.via_next, 0);
    EXPECT_EQ(o.accelerator, 128);  // capped at 140
    // Past the first: on to the second; past both: back to the line.
    c.player(1.21, 130);
    EXPECT_EQ(c.drive(102).accelerator, 255);
    EXPECT_EQ(c.p.via_next, 1);
    c.player(1.4, 130);
    c.drive(103);
    EXPECT_EQ(c.p.via_next, 2);
    c.player(2.5, 130);
    c.drive(104);
    EXPECT_EQ(c.p.via_next, -1);  // away from the first: ready for the next lap
}

TEST(kartova_pilot, turns_back_to_the_line_when_it_makes_no_headway)
{
    circuit c(200);
    // 30 units outside the line, running along it: the distance does not shrink.
    c.player(1.0, 100, 0.0, 30);
    c.drive(61);
    EXPECT_EQ(c.p.recovery_frames, 0);
    c.drive(90);
    EXPECT_EQ(c.p.recovery_frames, 0);
    const circuit::outputs o = c.drive(91);
    EXPECT_EQ(c.p.recovery_frames, 44);
    // The aim is now the line's own direction from its nearest point to
    // the third point on (24 units of arc: half its angle off the way
    // ahead), steered with the far gain.
    EXPECT_NEAR(o.wheel, 128 + 1.0 * 150 * (24 / 200.0) / 2, 2.0);
    c.player(1.0, 100);  // back on the line: recovery ends at once
    c.drive(92);
    EXPECT_EQ(c.p.recovery_frames, 0);
}

TEST(kartova_pilot, debug_status_lines)
{
    circuit c(200);
    c.p.settings.debug = true;
    c.p.settings.debug_interval = 50;
    c.player(0.0, 80);
    testing::internal::CaptureStderr();
    c.drive(10);
    c.drive(30);
    c.drive(60);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.rfind("pilot: line at 408000, 400 points, first (0.0, 200.0)\n", 0), 0u) << log;
    EXPECT_NE(log.find("pilot: off 0 frame 10 point 0 of 157 pos (0.0, 200.0) yaw "), std::string::npos) << log;
    EXPECT_EQ(log.find("frame 30 point"), std::string::npos);
    EXPECT_NE(log.find("frame 60 point"), std::string::npos);
}

TEST(kartova_pilot, a_reset_keeps_the_settings_and_via_points)
{
    circuit c(200);
    c.p.settings.gain = 2.0f;
    c.p.settings.via = {{5, 6}};
    c.player(1.0, 0);
    for (int f = 1; f < 130; ++f)
        c.drive(f);
    ASSERT_FALSE(c.p.line.empty());
    c.p.reset();
    EXPECT_TRUE(c.p.line.empty());
    EXPECT_TRUE(c.p.source_index.empty());
    EXPECT_EQ(c.p.spacing, 131072.0);
    EXPECT_EQ(c.p.nearest, -1);
    EXPECT_EQ(c.p.stuck_point, -1);
    EXPECT_EQ(c.p.via_next, -1);
    EXPECT_EQ(c.p.sample_frame, -1);
    EXPECT_EQ(c.p.last_log_frame, -100);
    EXPECT_EQ(c.p.offset, 0.0f);
    EXPECT_EQ(c.p.stuck_frames + c.p.aside_frames + c.p.asides + c.p.last_speed + c.p.hits, 0);
    EXPECT_EQ(c.p.settings.gain, 2.0f);
    ASSERT_EQ(c.p.settings.via.size(), 1u);
    EXPECT_EQ(c.p.settings.via[0].z, 6.0f);
}

TEST(kartova_pilot, the_host_drives_from_the_31st_race_frame)
{
    circuit c(200);
    corvin& b = c.rb.board();
    kv::pilot_override o;
    c.player(1.0, 100);
    const auto next_frame = [&](uint8_t scene) {
        ++b.frame_count;
        c.rb.scene(scene);
    };
    next_frame(20);
    c.drive(5);  // a line from an earlier race
    next_frame(18);
    EXPECT_EQ(kv::pilot_analog(c.p, o, b, 0), -1);
    EXPECT_TRUE(c.p.line.empty());  // the grid starts the pilot over
    for (int f = 1; f <= 30; ++f) {
        next_frame(20);
        EXPECT_EQ(kv::pilot_analog(c.p, o, b, 1), -1) << f;
    }
    next_frame(20);
    const int32_t wheel = kv::pilot_analog(c.p, o, b, 0);
    EXPECT_GT(wheel, 128);
    EXPECT_EQ(kv::pilot_analog(c.p, o, b, 1), 255);
    EXPECT_EQ(kv::pilot_analog(c.p, o, b, 2), 48);
    EXPECT_EQ(kv::pilot_analog(c.p, o, b, 3), -1);
    EXPECT_GE(c.p.nearest, 0);
    // A second call in the same board frame does not drive again.
    c.player(1.0, 100, -1.0);
    EXPECT_EQ(kv::pilot_analog(c.p, o, b, 0), wheel);
    next_frame(20);
    EXPECT_EQ(kv::pilot_analog(c.p, o, b, 0), 216);
    // Without a line the preset values stand.
    c.rb.board().write32(kv::player_record_address, 0);
    next_frame(20);
    EXPECT_EQ(kv::pilot_analog(c.p, o, b, 0), 128);
    next_frame(25);
    EXPECT_EQ(kv::pilot_analog(c.p, o, b, 0), -1);
}

}  // namespace
