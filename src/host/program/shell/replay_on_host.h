#pragma once

// The replay up to the manual hand-off on this program's own parts: the
// window's title, the events that cancel it, the error dialog, the game host
// started again for the credits preview, and the frame loop's start at the
// hand-off (paused, or playing under CV_REPLAY_PLAY, with no sound queued).

#include "host/input/input_replay/replay_driver.h"

#include <functional>
#include <string>

struct loop_handover;

namespace loop {
class event_queue;
}
namespace platform {
class audio_output;
class clock;
}  // namespace platform

class replay_port final : public input_replay::replay_shell {
public:
    struct joins {
        std::function<void(const std::string& title)> set_title;
        // The replay's error dialog (a line on standard error in hidden runs).
        std::function<void(const std::string& title, const std::string& text)> show_error;
        platform::audio_output* audio = nullptr;  // null: no sound
        // The picture's aspect for the shape the player chose: the credits
        // preview replays at 4:3 and gives it back at its hand-off.
        float user_aspect = 4.0f / 3.0f;
    };

    replay_port(loop_handover& loop, loop::event_queue& events, const platform::clock& clock, joins j);

    void set_title(const std::string& title) override;
    // Empties the queue; a quit or a press of Escape cancels.
    bool cancel_requested() override;
    void show_error(const std::string& title, const std::string& text) override;
    uint64_t now_ns() const override;
    void start_credits_preview() override;
    void hand_over(bool paused) override;

private:
    loop_handover& m_loop;
    loop::event_queue& m_events;
    const platform::clock& m_clock;
    joins m_joins;
};

// Replays the hand-over's recording (as the command line cut it) up to the
// manual hand-off; with --record-inputs, `recorder` records on from there
// into that file. False when cancelled or refused (told once); the program
// then ends with status 1.
bool replay_to_handoff(loop_handover& loop, input_replay::replay_shell& shell, input_replay::input_recorder& recorder);
