#pragma once

// The board as the frame loop drives it: frames, sound, the picture and its
// smoothing, the boot, the free camera and the counters the frame-timings
// file shows. `corvin_board` serves it from the real board; tests and the
// loop's benchmark hand in boards of their own.

#include "core/common/bitmap.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace loop {

// The newest two logic frames the smoothed picture blends between.
struct blend_state {
    double weight = 0;
    std::array<float, 3> vector{};
    int64_t newest = -1;  // frame numbers of the two newest slots, -1 empty
    int64_t older = -1;
};

// What the board counted while drawing since the last frame-timings row.
struct board_counters {
    int tiles_full = 0;
    double tiles_ms = 0;
    int layers = 0;
    double layers_ms = 0;
    int sky_builds = 0;
    double sky_build_ms = 0;
    int sky_scalings = 0;
    double sky_scale_ms = 0;
    int padded = 0;
    double edge_ms = 0;
};

class loop_board {
public:
    virtual ~loop_board() = default;

    // One whole board frame.
    virtual void run_frame() = 0;
    // What stopped the main CPU for good (its program drove it somewhere it
    // cannot go on from), or empty while it runs.
    virtual std::string cpu_fault() { return {}; }
    // The frame's samples (signed 16-bit, left then right); the frame step
    // empties it.
    virtual std::vector<int16_t>& samples() = 0;
    virtual int quad_count() = 0;
    virtual int match_sky_art() = 0;
    virtual uint8_t game_mode() = 0;

    // Frame smoothing.
    virtual bool smoothing_on() = 0;
    // Switches smoothing; nothing happens when it already has that value.
    virtual void set_smoothing(bool on) = 0;
    // The number the loop counts a picture's moment from: the board's frame
    // counter (picture_moment.h), one past the last frame run.
    virtual int64_t newest_logic_frame() = 0;
    // Draws the picture between the two newest logic frames at `time`
    // (the newest logic-frame number less 1, plus the part of the next
    // frame that is due), remembered for a later redraw.
    virtual void render_smooth(double time) = 0;
    // Draws the newest logic frame itself (a held picture), not remembered.
    virtual void render_newest() = 0;
    // Where the board places those two pictures between its logic frames:
    // the render position of a picture at `time`, and of the newest logic
    // frame itself (picture_moment.h).
    virtual double render_position_at(double time) = 0;
    virtual double newest_render_position() = 0;
    virtual blend_state last_blend() = 0;
    virtual void clear_logic_frames() = 0;
    // Draws, once, a frame whose drawing the board left pending (a frame
    // without 3D objects while the host defers its drawing).
    virtual void draw_pending_frame() = 0;
    // The one-shot call the board makes during its next draw, once the
    // picture no longer needs the frame state.
    virtual void set_early_frame_call(std::function<void()> call) = 0;

    // The whole picture for the current state, and the picture itself.
    virtual void update_screen() = 0;
    virtual const bitmap_rgb32& screen() = 0;
    virtual float aspect() = 0;
    virtual void set_aspect(float aspect) = 0;
    // The factor the picture is drawn at (1..12).
    virtual void set_scale(int factor) = 0;

    // The boot.
    virtual void reset() = 0;
    virtual void clear_boot_flag() = 0;
    virtual bool game_ready() = 0;
    virtual void set_drawing(bool on) = 0;

    // The free camera.
    virtual bool free_camera_on() = 0;
    virtual void set_free_camera(bool on) = 0;
    virtual void reset_free_camera() = 0;
    virtual void set_free_camera_pose(const float pose[5]) = 0;
    virtual void move_free_camera(float forward, float sideways, float up, float turn, float tilt) = 0;

    // Read and cleared once a pass, for the frame-timings row.
    virtual board_counters take_counters() = 0;
};

}  // namespace loop
