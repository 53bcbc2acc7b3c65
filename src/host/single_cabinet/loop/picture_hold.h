#pragma once

// The picture hold: at a scene cut the board's newest picture is shown as
// it stands, without blending toward the next logic frame, until the 3D
// scene has settled. A cut is seen as a change of the recognised stage
// background or as quads appearing after a frame without any; the scene has
// settled once the quad count stays within a quarter of itself across two
// frames. Each frame's quad count and background index drive the state.

namespace loop {

struct picture_hold {
    bool enabled = true;
    bool active = false;
    int count = 0;
    int quads = 0;        // this frame's quad count
    int quads_prev = 0;   // one frame back
    int quads_prev2 = 0;  // two frames back
    int art = -2;         // this frame's background index (-1 none, -2 not yet seen)
    int art_at_hold = -2;  // the index of the frame before the hold began
    int quads_last = 0;    // the quad count of the last frame outside a hold
    int quads_at_hold = 0;  // quads_last when the hold began

    // After a quick restart or a new picture shape: nothing held.
    void reset() { *this = picture_hold{enabled}; }
    // After a boot: held from the first frame on.
    void after_boot()
    {
        reset();
        active = true;
        count = 1;
    }
};

struct hold_change {
    bool was_active = false;  // held on entry
    bool started = false;
    bool ended = false;
};

// A hold that has not settled ends after this many frames.
inline constexpr int hold_frames_at_most = 12;

// One board frame: `quads` its quad count, `art` its background index.
hold_change step_picture_hold(picture_hold& hold, int quads, int art);

}  // namespace loop
