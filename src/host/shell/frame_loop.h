#pragma once

// The frame loop the start-up hands over to, and the shutdown after it.
//
// This is the least loop that runs the game: each pass handles the quit
// request, runs the board frames the clock says are due (at most four), queues
// their sound, shows the board's picture letterboxed and counts the pass;
// CV_QUIT_AFTER ends it after that many passes. The full loop (events to the
// menu and the hot keys, live input, the game thread and its early frame,
// pacing against the sound, smoothing, the test switches) replaces this
// file.

#include <cstdint>

struct loop_handover;

namespace platform {
class audio_output;
class program_window;
}  // namespace platform

// The board's frame rate.
inline constexpr double board_frames_per_second = 57.52416014726185;

// Runs the loop, then shuts down; the program's exit status.
int run_frame_loop(loop_handover& loop, platform::program_window& window, platform::audio_output* audio);
