#pragma once

// The autopilot of test runs: drives the player's car along the course's own
// racing line, which the game keeps for every car (the player's record
// points at it). It looks ahead by speed, slows for the curves ahead,
// follows or passes the cars in front, steps aside when stuck, turns back
// towards the line when it drifts off, and can head for a list of via
// points. Its tuning comes from KV_PILOT_* variables; its events and, when
// asked, its status go to standard error as "pilot: " lines.

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class corvin;

namespace game::kv {

struct pilot_point {
    float x = 0.0f, z = 0.0f;
};

struct pilot_settings {
    float gain = 1.5f;         // steering gain near the line
    int32_t step_aside = 120;  // frames stuck before stepping aside; <= 0 never
    float far_gain = 1.0f;     // steering gain away from the line
    int32_t ahead = 4;         // look-ahead in points without `look`
    float yaw = -1.0f;         // factor on the car's heading word
    float caution = 0.35f;     // weight of curvature in the speed target
    float pass = 3.5f;         // sideways offset when passing
    float brake = 8.0f;        // speed allowed per unit of distance before a curve
    float side = 0.0f;         // constant sideways offset
    float near_distance = 15.0f;
    float join = 5.0f;     // off the line: look ahead this multiple of the distance to it
    int32_t unstick = 45;  // frames of heading recovery; <= 0 off
    float dead = 0.06f;    // curvature that does not lower the speed target
    int32_t lift = 128;    // accelerator at or above the speed target
    bool by_distance = true;
    float look = 0.2f;  // look-ahead distance per unit of speed; <= 0 use `ahead`
    float look_min = 24.0f;
    float look_max = 48.0f;
    float follow = 16.0f;  // a car this far ahead limits the speed; <= 0 off
    float follow_width = 2.5f;
    float pass_width = 3.0f;
    float pass_keep = 6.5f;
    float wide = 0.35f;  // steering error above which the speed is capped
    float wide_speed = 110.0f;
    float even = 8.0f;  // spacing of the resampled line; <= 0 the line's own points
    float cross = 0.02f;  // cross-track correction per unit; <= 0 off
    float cross_max = 0.3f;
    std::vector<pilot_point> via;
    int32_t via_lap = 1;
    float via_reach = 60.0f;
    float via_speed = 140.0f;
    bool debug = false;
    int32_t debug_interval = 120;
};

// Looks up an environment variable; null when it is not set.
using environment_lookup = std::function<const char*(const char*)>;

struct pilot {
    pilot_settings settings;

    // Run-time state of one race.
    std::vector<pilot_point> line;       // as driven: resampled when `even` > 0
    std::vector<int32_t> source_index;   // each of the game's points' index in `line`
    double spacing = 131072.0;           // mean distance between points of `line`
    int32_t nearest = -1;                // the line point nearest the car
    int32_t laps = 0;
    int32_t backwards = 0;  // backward crossings of the line's start not yet undone
    int32_t lap_frame = 0;
    std::vector<int32_t> lap_frames;
    float offset = 0.0f;       // sideways offset as applied
    int32_t passing_side = 0;  // -1 left, +1 right, 0 on the line
    int32_t stuck_point = -1;
    int32_t stuck_frames = 0;
    int32_t aside_frames = 0;  // frames left of a step aside
    int32_t asides = 0;        // steps aside so far (they alternate sides)
    float aside = 0.0f;
    int32_t recovery_frames = 0;
    uint8_t heading_known = 0;
    float previous_heading = 0.0f;
    int32_t sample_frame = -1;  // last sample of the distance to the line
    float sample_distance = 0.0f;
    int32_t via_next = -1;  // the via point headed for; -1 none
    int32_t last_speed = 0;
    int32_t hits = 0;
    int32_t last_hit_frame = 0;
    int32_t last_log_frame = -100;

    // Takes each KV_PILOT_* variable that is set; KV_PILOT_VIA replaces the
    // via points.
    void read_environment(const environment_lookup& lookup);
    void read_environment();

    // One frame: false, leaving the outputs alone, when the player's car
    // record or its line cannot be read; else the wheel, accelerator and
    // brake. `frame` counts the race's frames.
    bool drive(corvin& board, int32_t frame, int32_t& wheel, int32_t& accelerator, int32_t& brake);

    // A new race: the run-time state starts over; settings and via points stay.
    void reset();
};

// The racing host's use of its pilot for the analog channels: the pilot
// starts over on the race grid and, in a race after its first 30 frames,
// drives once a board frame.
struct pilot_override {
    uint64_t last_frame = UINT64_MAX;
    int32_t race_frames = 0;
    bool driving = false;
    std::array<int32_t, 3> values{128, 255, 48};  // wheel, accelerator, brake
};

// The value of analog channel `channel` for this board frame, or -1 when
// the pilot leaves it alone.
int32_t pilot_analog(pilot& p, pilot_override& o, corvin& board, int channel);

}  // namespace game::kv
