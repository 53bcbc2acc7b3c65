#pragma once

// The frame loop's input from the live controls (or an attached automatic
// player) through the frame feed, with the input recording.

#include "host/input/live_input/frame_feed.h"
#include "host/single_cabinet/loop/loop_ports.h"

namespace input_replay {
struct input_recorder;
}

namespace platform {
class clock;
class gamepad_system;
}  // namespace platform

namespace loop {

class live_frame_input final : public frame_input {
public:
    live_frame_input(input_replay::input_recorder& recorder, platform::gamepad_system& pads,
                     const platform::clock& clock);

    // The feed is built once the loop it reports to exists; it reads the
    // frames run so far through `machine_frames`, kept equal to the loop's
    // `frames_run` before every feed.
    void attach(frame_feed* feed, const int64_t* frames_run)
    {
        m_feed = feed;
        m_frames_run = frames_run;
    }
    const uint64_t& machine_frames() const { return m_machine_frames; }

    bool feed() override;
    void record() override;
    bool feed_and_record() override;
    uint64_t run_frame_job(bool record) override;
    bool reassign_pads() override;
    void reset_live_states(bool from_hold) override;
    bool making_recording() const override;
    void save_recording(const char* reason, bool end) override;
    bool recorded_play() const override;
    bool after_frame() override;
    uint8_t* test_menu_request() override { return &m_test_menu_request; }

private:
    void before_feed();

    frame_feed* m_feed = nullptr;
    input_replay::input_recorder& m_recorder;
    platform::gamepad_system& m_pads;
    const platform::clock& m_clock;
    uint8_t m_test_menu_request = 0;
    const int64_t* m_frames_run = nullptr;
    uint64_t m_machine_frames = 0;
};

// A player's live-input state after the menu closed: every button already
// down counts as held, so the press that closed the menu does not reach the
// game.
player_input_state settled_input_state();

}  // namespace loop
