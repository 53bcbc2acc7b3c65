#pragma once

// Recording a run's input as it is played: every machine frame's inputs as
// the board holds them just before the frame runs, written to the
// `--record-inputs` file on pause, reset, quit or the frame limit.

#include "host/input/input_replay/recording.h"

#include <cstddef>
#include <cstdint>
#include <string>

class corvin;
class game_host;
struct frame_feed;

namespace platform {
class clock;
}

namespace input_replay {

// The shell's recording state.
struct input_recorder {
    bool recording = false;
    std::string path;
    input_replay::recording built;
    // Frames of the replayed recording at the start of `built`; the rest
    // were played live.
    std::size_t replayed_frames = 0;
};

// Once per machine frame, before it runs: the host's per-frame hook, then,
// while recording and no automatic player drives the cabinet, the frame's
// inputs are appended. A recording at its limit is saved and ends instead.
void record_input_frame(input_recorder& recorder, corvin& board, game_host& host, bool player_attached);

// Writes the recording (with the board's RAM hash) while one is active and
// reports the result on standard error; `reason` names the occasion.
void save_input_recording(input_recorder& recorder, corvin& board, const char* reason);

// The game thread's job for one machine frame: captures its input first
// when asked, then runs it. Returns the nanoseconds it took.
uint64_t run_frame_job(bool capture, corvin& board, input_recorder& recorder, game_host& host,
                       bool player_attached, const platform::clock& clock);

// Where the shell runs a frame itself: the feed, then the capture when the
// frame is to run. Returns the feed's answer.
bool feed_input_and_record(frame_feed& feed, input_recorder& recorder);

}  // namespace input_replay
