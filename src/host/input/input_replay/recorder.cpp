/*
 * Collects the board's inputs ahead of each machine frame and saves them together with a hash of
 * the RAM. Both ways of running a frame, the timed job and the shell's own feed, go through
 * record_input_frame, which keeps one entry per frame in order. Saving leaves the collected frames
 * and the recording flag alone, so a run can be saved, continued and saved again.
 */
#include "host/input/input_replay/recorder.h"

#include "core/board/corvin.h"
#include "host/games/game_host/game_host.h"
#include "host/input/live_input/frame_feed.h"
#include "host/system/platform/clock.h"

#include <algorithm>
#include <cstdio>

namespace input_replay {

namespace {

// The board holds its buttons active low and a recording holds pressed as 1, so 0xFE on a port is
// stored as 0x01. The replay's apply_frame inverts them back.
game::input_frame frame_of(corvin& board)
{
    game::input_frame frame;
    for (std::size_t i = 0; i < game::input_port_count; ++i)
        frame.buttons[i] = uint8_t(~board.inputs[i]);
    // -1 marks a channel the board lacks; on replay, negative values are skipped.
    for (std::size_t c = 0; c < frame.analog.size(); ++c)
        frame.analog[c] = board.has_analog_input(uint32_t(c)) ? board.analog[c] : -1;
    frame.cheats = board.gameplay.state ? board.gameplay.state->cheats : 0;
    return frame;
}

}  // namespace

void record_input_frame(input_recorder& recorder, corvin& board, game_host& host, bool player_attached)
{
    // Comes before the early return because the host needs its hook on every frame, recorded or
    // not.
    host.before_machine_frame();
    if (player_attached || !recorder.recording)
        return;
    // The save must precede clearing the flag, since saving does nothing once recording is false.
    // The frame about to run is not added, so the hash still matches the last stored one.
    if (recorder.built.frames.size() >= max_frames) {
        save_input_recording(recorder, board, "frame limit reached");
        recorder.recording = false;
        return;
    }
    recorder.built.frames.push_back(frame_of(board));
}

void save_input_recording(input_recorder& recorder, corvin& board, const char* reason)
{
    if (!recorder.recording)
        return;
    // Hashes the RAM as it is now, so the call belongs between frames, after the last captured
    // frame has run and before another is captured.
    recorder.built.ram_hash = ram_hash(board);
    const std::string error = write(recorder.path, board.profile->name, recorder.built);
    if (!error.empty()) {
        // The frames stay in memory after a failed write, and a later save can try again.
        std::fprintf(stderr, "input recording: %s\n", error.c_str());
        return;
    }
    // Of 500 frames with 300 replayed, 200 are reported live. The minimum below keeps the unsigned
    // subtraction from wrapping.
    const std::size_t frames = recorder.built.frames.size();
    std::fprintf(stderr, "input recording: %s: saved %zu frames (%zu live) to %s, RAM hash %016llx\n", reason, frames,
                 frames - std::min(frames, recorder.replayed_frames), recorder.path.c_str(),
                 static_cast<unsigned long long>(recorder.built.ram_hash));
}

uint64_t run_frame_job(bool capture, corvin& board, input_recorder& recorder, game_host& host,
                       bool player_attached, const platform::clock& clock)
{
    const uint64_t start = clock.now_ns();
    // Without capture the host's hook is not called here either, as it sits inside
    // record_input_frame. The time returned includes the capture.
    if (capture)
        record_input_frame(recorder, board, host, player_attached);
    board.run_frame();
    return clock.now_ns() - start;
}

bool feed_input_and_record(frame_feed& feed, input_recorder& recorder)
{
    // A frame the feed holds back is not captured; otherwise the recording would contain input for
    // a frame that never ran.
    const bool run = feed_frame_input(feed);
    if (run)
        record_input_frame(recorder, feed.board, feed.host, feed.player != nullptr);
    return run;
}

}  // namespace input_replay
