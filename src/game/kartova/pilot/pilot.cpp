/*
 * Works out the player's wheel and pedals for one frame from what it reads of the cars and the
 * racing line. pilot_analog is the way in: it watches the scene, starts the pilot over on the
 * grid, runs drive at most once per board frame and answers the channels from the stored values.
 * Within drive the order matters: the place on the line comes first, then the look-ahead, the
 * other cars, the sideways offset and the steering error, and the speed target last because it
 * uses that error. Counters kept in pilot carry over, so frame numbers must rise during a race.
 */
#include "game/kartova/pilot/pilot.h"

#include "core/board/corvin.h"
#include "game/framework/turns.h"
#include "game/kartova/memory/game_memory.h"
#include "game/kartova/pilot/pilot_line.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace game::kv {

namespace {

constexpr float heading_unit = two_pi / 65536.0f;

// The line must be long enough to resample.
constexpr double shortest_resampled_loop = 57.0;

// Stuck: slow and on the same line point for too long.
constexpr int32_t stuck_speed = 49;
constexpr float aside_distance = 5.0f;
constexpr int32_t aside_length = 90;
// Largest change of the applied offset in one frame: moving out by the default pass of 3.5 takes
// 30 frames, a step aside of 5 takes 42 of its 90.
constexpr float offset_rate = 0.12f;

// Other cars: the zone ahead in which they are passed.
constexpr float zone_behind = -3.0f, zone_per_speed = 0.12f, zone_base = 12.0f;
constexpr int32_t passable_margin = 9;
constexpr float follow_per_speed = 0.05f;

constexpr float via_passed = 6.0f;

// Heading recovery.
constexpr int32_t recovery_after = 60;
constexpr float heading_jump = 0.04f;
constexpr int32_t sample_period = 30;
constexpr float sample_progress = 0.3f;
constexpr int32_t direction_points = 3;

constexpr float wheel_per_radian = 150.0f;
constexpr float wheel_low = 40.0f, wheel_high = 216.0f;

// Speed target.
constexpr float top_target = 330.0f, curve_base = 320.0f, curve_weight = 520.0f, sharpest = 0.42f;
constexpr float base_spacing = 8.0f, curve_step = 3.0f, curve_reach = 36.0f, curve_scale = 24.0f;
constexpr int32_t pedal_full = 255, pedal_rest = 48, overspeed = 25;

constexpr int32_t hit_drop = 4, hit_gap = 30;
constexpr float off_line_log = 10.0f;
constexpr int32_t off_line_log_interval = 15;

// Angles are measured from +z towards +x, hence atan2 with x first; the sines and cosines below
// rely on the same convention.
float bearing(float from_x, float from_z, float to_x, float to_z) { return std::atan2(to_x - from_x, to_z - from_z); }

float direction(const pilot_point& a, const pilot_point& b) { return bearing(a.x, a.z, b.x, b.z); }

float distance(float ax, float az, float bx, float bz) { return std::hypot(ax - bx, az - bz); }

// What the other cars ask of the pilot this frame.
struct traffic {
    int32_t side = 0;           // new passing side, 0 none
    bool keep = false;          // a car alongside keeps the current side
    float follow_speed = -1.0f; // speed cap of a car followed; -1 none
    float ahead = 0.0f, across = 0.0f;  // the nearest car in the zone, for the log
    int32_t speed = 0;
};

}  // namespace

// Everything but the settings goes back to its member initialiser, so a field added to pilot is
// reset without a change here. The emptied line makes the next drive read it again.
void pilot::reset()
{
    pilot fresh;
    fresh.settings = std::move(settings);
    *this = std::move(fresh);
}

bool pilot::drive(corvin& board, int32_t frame, int32_t& wheel, int32_t& accelerator, int32_t& brake_out)
{
    const pilot_settings& s = settings;
    const uint32_t player = player_record(board);
    if (!is_car_record(player))
        return false;

    // The line, read once a race.
    if (line.empty()) {
        std::vector<pilot_point> points = read_pilot_line(board, player);
        // The line stays empty on failure, so the next frame tries again.
        if (points.empty())
            return false;
        const double length = loop_length(points);
        // Written as a negated test so that a NaN length fails too. A zero length would make the
        // spacing zero, and the look-ahead divides by it.
        if (!(length > 0.0) || (s.even > 0.0f && length < shortest_resampled_loop))
            return false;
        if (s.debug)
            std::fprintf(stderr, "pilot: line at %06x, %u points, first (%.1f, %.1f)\n",
                         read_u32(board, player + car::lane), unsigned(points.size()), points[0].x, points[0].z);
        line = s.even > 0.0f ? resample_loop(points, s.even, source_index) : std::move(points);
        spacing = length / double(line.size());
    }
    const std::size_t n = line.size();
    const auto at = [&](int64_t i) -> const pilot_point& { return line[std::size_t(loop_index(i, n))]; };

    const int32_t speed = int16_t(read_u16(board, player + car::speed_word));
    const float x = read_float(board, player + car::x);
    const float z = read_float(board, player + car::z);
    // With the default yaw of -1 a heading word of 16384 becomes -pi/2, in the same sense as
    // bearing.
    const float heading = float(int16_t(read_u16(board, player + car::heading))) * s.yaw * heading_unit;

    // Nearest point and laps: a forward wrap past the line's start counts a
    // lap unless it undoes an earlier backward one.
    const int32_t last = nearest;
    nearest = nearest_point(line, x, z, last);
    if (last >= 0) {
        // A jump of more than half the line is taken as a crossing of its start: with 500 points,
        // going from 498 to 2 drops by 496 and counts forward, while 2 to 498 counts backward.
        if (last - nearest > int32_t(n / 2)) {
            if (backwards == 0) {
                ++laps;
                lap_frames.push_back(frame - lap_frame);
                lap_frame = frame;
            } else {
                --backwards;
            }
        } else if (nearest - last > int32_t(n / 2)) {
            ++backwards;
        }
    }
    const pilot_point& near_point = line[std::size_t(nearest)];
    const float off = distance(x, z, near_point.x, near_point.z);
    const bool near = off <= s.near_distance;

    // Look-ahead.
    const double v = s.by_distance ? spacing / base_spacing : 1.0;
    int64_t steps;
    if (s.look > 0.0f) {
        // At speed 200 the default reach is 200 * 0.2 = 40 units, which is 5 points at a spacing
        // of 8. The limits keep it from 24 to 48 units.
        const float reach = std::min(std::max(s.look_min, float(speed) * s.look), s.look_max);
        steps = std::max<int64_t>(1, std::llround(reach / spacing));
    } else {
        steps = s.by_distance ? std::max<int64_t>(1, std::llround(s.ahead / v)) : s.ahead;
    }
    // Away from the line the aim point moves further along it, so the car joins at a shallow
    // angle. At 20 units off with a join of 5, points are added until they cover 100 units, or a
    // quarter of the line is reached.
    if (!near) {
        double along = 0.0;
        for (int64_t i = 0; i < steps; ++i)
            along += distance(at(nearest + i).x, at(nearest + i).z, at(nearest + i + 1).x, at(nearest + i + 1).z);
        while (along < double(off) * s.join && steps < int64_t(n / 4)) {
            along += distance(at(nearest + steps).x, at(nearest + steps).z, at(nearest + steps + 1).x,
                              at(nearest + steps + 1).z);
            ++steps;
        }
    }

    // Other cars, seen along the car's heading.
    const float hs = std::sin(heading), hc = std::cos(heading);
    traffic t;
    bool seen = false;
    const int cars = race_car_count(board);
    for (int i = 0; i < cars; ++i) {
        const uint32_t r = car_record(i);
        if (r == player)
            continue;
        const float dx = read_float(board, r + car::x) - x, dz = read_float(board, r + car::z) - z;
        // Turns the offset into the car's own axes: k is the distance ahead, q the distance to the
        // right.
        const float k = dx * hs + dz * hc, q = dx * hc - dz * hs;
        const int32_t other = int16_t(read_u16(board, r + car::speed_word));
        // At speed 200 the zone runs from 3 units behind to 0.12 * 200 + 12 = 36 ahead.
        if (k > zone_behind && k < zone_per_speed * float(speed) + zone_base) {
            if (!seen || k < t.ahead) {
                seen = true;
                t.ahead = k, t.across = q, t.speed = other;
            }
            // Passes on the side away from the other car, so one to the right gives -1. When
            // several cars qualify, the last in slot order decides. A car too fast to pass, or
            // further across, can still hold the current side if it lies opposite to it.
            if (std::fabs(q) < s.pass_width && other <= speed + passable_margin)
                t.side = q > 0.0f ? -1 : 1;
            else if (passing_side != 0 && q * float(passing_side) < 0.0f && std::fabs(q) < s.pass_keep)
                t.keep = true;
        }
        // Of the cars followed, the slowest sets the cap. A car can be followed and passed at
        // once, since the two tests are separate.
        if (s.follow > 0.0f && k > 0.0f && k < follow_per_speed * float(speed) + s.follow &&
            std::fabs(q) < s.follow_width && (t.follow_speed < 0.0f || float(other) < t.follow_speed))
            t.follow_speed = float(other);
    }
    // A new side wins over keeping the old one; with neither, the car returns to the line.
    passing_side = t.side != 0 ? t.side : t.keep ? passing_side : 0;

    // Sideways offset: passing, or a step aside when stuck.
    if (speed <= stuck_speed && near && stuck_point >= 0 &&
        std::abs(loop_index(int64_t(nearest) - stuck_point + 1, n) - 1) <= 1) {
        // Adding 1 before the wrap and taking it off after lets -1, 0 and 1 through, even across
        // the line's start. The reference point stays put while the count runs, so slow progress
        // of two points ends it.
        ++stuck_frames;
    } else {
        stuck_point = nearest;
        stuck_frames = 0;
    }
    if (s.step_aside > 0 && stuck_frames > s.step_aside && aside_frames == 0) {
        aside = asides++ % 2 == 0 ? aside_distance : -aside_distance;
        aside_frames = aside_length;
        stuck_frames = 0;
        std::fprintf(stderr, "pilot: frame %d, stuck at point %d: %.0f units to the side\n", frame, nearest, aside);
    }
    float wanted = float(passing_side) * s.pass;
    // A step aside overrides passing for as long as it lasts.
    if (aside_frames > 0) {
        wanted = aside;
        --aside_frames;
    }
    // The offset moves gradually so that a change of side does not jerk the wheel; the constant
    // side setting is added outside this limit.
    offset += std::clamp(wanted - offset, -offset_rate, offset_rate);
    const float shift = offset + s.side;

    // Via points, from the chosen lap on: once near the first, head for
    // the next one that lies ahead.
    bool to_via = false;
    pilot_point via_target;
    if (!s.via.empty()) {
        const float to_first = distance(x, z, s.via[0].x, s.via[0].z);
        if (via_next < 0 && laps >= s.via_lap && to_first <= s.via_reach) {
            via_next = 0;
            std::fprintf(stderr, "pilot: frame %d, to the via points at (%.1f, %.1f)\n", frame, s.via[0].x, s.via[0].z);
        }
        // Skips points already within 6 units or behind the car, so a missed point does not make
        // it turn back.
        while (via_next >= 0 && std::size_t(via_next) < s.via.size()) {
            const pilot_point& p = s.via[std::size_t(via_next)];
            if (distance(x, z, p.x, p.z) >= via_passed && (p.x - x) * hs + (p.z - z) * hc > 0.0f)
                break;
            ++via_next;
        }
        if (via_next >= 0 && std::size_t(via_next) < s.via.size()) {
            to_via = true;
            via_target = s.via[std::size_t(via_next)];
        } else if (via_next >= 0 && to_first > s.via_reach) {
            via_next = -1;  // all passed: ready for the next lap once away from the first
        }
    }

    // Steering.
    const pilot_point& a = at(nearest + steps);
    const float line_direction = direction(a, at(nearest + steps + 1));
    // A positive shift lies to the right of the line's direction, matching the sign of q and
    // passing_side.
    const float aim_x = a.x + shift * std::cos(line_direction);
    const float aim_z = a.z - shift * std::sin(line_direction);
    const float want = to_via ? bearing(x, z, via_target.x, via_target.z) : bearing(x, z, aim_x, aim_z);
    float error = wrap_turn(want - heading);

    if (near) {
        recovery_frames = 0;
        // Forgets the distance sample, so the next drift off the line is not compared with an old
        // one.
        sample_frame = -1;
    } else if (s.unstick > 0 && frame > recovery_after) {
        bool start = false;
        if (heading_known) {
            const float turn = wrap_turn(heading - previous_heading);
            const float line_side = wrap_turn(bearing(x, z, near_point.x, near_point.z) - heading);
            // Starts recovery when the heading jumps by more than 0.04 radians in a frame, away
            // from the side where the line lies.
            start = std::fabs(turn) > heading_jump && turn * line_side < 0.0f;
        }
        if (sample_frame < 0 || frame - sample_frame >= sample_period) {
            // Also starts when 30 frames brought the car less than 0.3 units closer, as from 22.0
            // to 21.8. The old sample must be compared before it is replaced.
            start = start || (sample_frame >= 0 && sample_distance - off < sample_progress);
            sample_frame = frame;
            sample_distance = off;
        }
        if (start && recovery_frames == 0)
            recovery_frames = s.unstick;
    }
    if (recovery_frames > 0) {
        --recovery_frames;
        // During recovery the car aligns with the line's direction instead of aiming at a point on
        // it.
        if (!to_via)
            error = wrap_turn(direction(near_point, at(nearest + direction_points)) - heading);
    }
    // Updated on the line as well, so that the turn measured above covers one frame only.
    heading_known = 1;
    previous_heading = heading;

    if (near && !to_via && s.cross > 0.0f) {
        // The car's distance to the right of its path (the line moved by the offset).
        const float path_direction = direction(near_point, at(nearest + 1));
        const float right = (x - near_point.x) * std::cos(path_direction) - (z - near_point.z) * std::sin(path_direction);
        // Being 5 units too far right adds -0.1 radians at the default of 0.02, which steers left.
        // The limit keeps a large distance from swamping the aim.
        error += std::clamp(-s.cross * (right - shift), -s.cross_max, s.cross_max);
    }
    const float gain = near ? s.gain : s.far_gain;
    // 128 is straight ahead. With a gain of 1.5 an error of 0.2 radians gives 128 + 45 = 173.
    wheel = int32_t(std::clamp(gain * error * wheel_per_radian + 128.0f, wheel_low, wheel_high));

    // Speed target: the sharpest curve within reach, less when the car
    // points wide, follows a car or heads for the via points.
    const int64_t w = std::max<int64_t>(1, std::llround(curve_step / v));
    const int64_t last_step = std::min<int64_t>(std::llround(curve_reach / v), int64_t(n));
    float target = top_target;
    // Each curve is the change of direction between the w points before c and the w after it,
    // which evens out the kinks of single points.
    for (int64_t step = w; step <= last_step; step += w) {
        const int64_t c = nearest + step;
        float turn = std::fabs(wrap_turn(direction(at(c), at(c + w)) - direction(at(c - w), at(c))));
        // Scales the turn to 24 units of travel, so the target hardly depends on the point
        // spacing.
        if (s.by_distance)
            turn *= float(curve_scale / (double(w) * spacing));
        const float sharp = std::clamp(turn - s.dead, 0.0f, sharpest);
        // The sharpest curve costs 0.35 * 520 * 0.42 = 76 by default. At a spacing of 8 it allows
        // 24 + 320 - 76 = 268 three points ahead, but 340 twelve points ahead, which is above the
        // top target and has no effect yet.
        target = std::min(target, float(double(step) * v * s.brake) + curve_base - s.caution * curve_weight * sharp);
    }
    if (std::fabs(error) > s.wide)
        target = std::min(target, s.wide_speed);
    if (t.follow_speed >= 0.0f)
        target = std::min(target, t.follow_speed);
    if (to_via)
        target = std::min(target, s.via_speed);
    accelerator = float(speed) < target ? pedal_full : s.lift;
    // Up to 25 above the target the car only lifts; beyond that it brakes fully.
    brake_out = float(speed) > target + overspeed ? pedal_full : pedal_rest;

    // A loss of more than 4 in one frame counts as a hit. The gap of 30 frames keeps one collision
    // from counting repeatedly.
    if (last_speed - speed > hit_drop && frame - last_hit_frame >= hit_gap) {
        ++hits;
        last_hit_frame = frame;
        std::fprintf(stderr, "pilot: frame %d, a hit at point %d: speed %d to %d\n", frame, nearest, last_speed, speed);
    }
    last_speed = speed;

    if (s.debug && (frame - last_log_frame >= s.debug_interval ||
                    (off > off_line_log && frame - last_log_frame >= off_line_log_interval))) {
        last_log_frame = frame;
        std::fprintf(stderr,
                     "pilot: off %.0f frame %d point %d of %d pos (%.1f, %.1f) yaw %.2f want %.2f error %.2f speed %d "
                     "target %.0f wheel %d gas %d brake %d laps %d car %.0f %.0f %d side %.1f %.1f\n",
                     off, frame, nearest, int(n), x, z, heading, want, error, speed, target, wheel, accelerator,
                     brake_out, laps, t.ahead, t.across, t.speed, float(passing_side), offset);
    }
    return true;
}

int32_t pilot_analog(pilot& p, pilot_override& o, corvin& board, int channel)
{
    // The channels are asked for one by one; the first call of a board frame drives and the others
    // reuse its values.
    if (board.frame_count != o.last_frame) {
        o.last_frame = board.frame_count;
        const uint8_t scene = scene_of(board);
        if (scene == scene_grid) {
            p.reset();
            o.race_frames = 0;
        } else if (scene == scene_race) {
            ++o.race_frames;
        }
        o.driving = scene == scene_race && o.race_frames > 30;
        if (o.driving) {
            // Set before each drive because it leaves the outputs alone when it fails: the wheel
            // is then centred with the accelerator full.
            o.values = {128, 255, 48};
            p.drive(board, o.race_frames, o.values[0], o.values[1], o.values[2]);
        }
    }
    return o.driving && channel >= 0 && channel < 3 ? o.values[std::size_t(channel)] : -1;
}

}  // namespace game::kv
