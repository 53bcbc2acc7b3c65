#pragma once

// Replaying a recording up to a manual handoff: the recorded frames run back
// to back without pictures, the RAM hash proves the replay reached the
// recorded state, and the player takes over (paused) from there, optionally
// recording on into a new file.

#include "host/input/input_replay/recorder.h"
#include "host/input/input_replay/recording.h"

#include <cstdint>
#include <string>

class corvin;

namespace input_replay {

// What the replay asks of the shell.
class replay_shell {
public:
    virtual ~replay_shell() = default;
    virtual void set_title(const std::string& title) = 0;
    // Empties the event queue; true when it held a quit or an Escape press.
    virtual bool cancel_requested() = 0;
    virtual void show_error(const std::string& title, const std::string& text) = 0;
    virtual uint64_t now_ns() const = 0;
    // Runs one machine frame, its sound discarded.
    virtual void run_frame(corvin& board);
    // The credits preview's start of play: the game host started again
    // without the input-replay mark, the user's picture shape and smoothing
    // given back to the board (the replay ran at 4:3 without smoothing).
    virtual void start_credits_preview() = 0;
    // The handoff: pacing and frame timing start over, play is paused or
    // not, the handoff flags are set (the feed then reports its first live
    // frame), and the sound restarts with nothing queued.
    virtual void hand_over(bool paused) = 0;
};

struct replay_run {
    corvin& board;
    replay_shell& shell;
    const recording& replayed;  // as the shell kept it: cut to --replay-until
    bool limited = false;       // --replay-until cut it: the hash is not compared
    bool credits_preview = false;
    std::string game_title;
    input_recorder* recorder = nullptr;  // --record-inputs
};

// The recording's end must show the game's ending for a credits preview.
constexpr uint32_t ending_scene_address = 0x40F008;
constexpr uint8_t ending_scene[2] = {0x0D, 0x09};

// Replays every frame and hands over. False when cancelled or refused (each
// reported once); the shell then ends with status 1.
bool run_input_replay(replay_run& run);

}  // namespace input_replay
