/*
 * Runs the board against the clock until a quit request or a pass limit ends the loop, then passes
 * control to the shutdown. Each pass works out the frames due, runs them, queues their sound,
 * shows one picture and sleeps until the next frame's time. Passes and frames are counted apart,
 * since a pass may run several frames or none.
 */
#include "host/shell/frame_loop.h"

#include "core/workers/bg_saver.h"
#include "host/platform/audio_output.h"
#include "host/platform/clock.h"
#include "host/platform/desktop.h"
#include "host/saves/save_files.h"
#include "host/saves/shutdown.h"
#include "host/settings/settings_file.h"
#include "host/startup/startup.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int most_frames_a_pass = 4;

}  // namespace

int run_frame_loop(loop_handover& loop, platform::program_window& window, platform::audio_output* audio)
{
    corvin& board = *loop.board;
    const uint64_t start = platform::now_ns();
    const double frame_ns = 1e9 / board_frames_per_second;
    uint64_t frames_run = 0;
    int64_t passes_done = 0;
    bool picture_failed = false;

    for (;;) {
        if (platform::quit_requested())
            break;
        // A negative quit_after means no limit, while 0 ends the loop before the first frame.
        if (loop.quit_after >= 0 && passes_done >= loop.quit_after)
            break;

        // Frames the clock says should have run by now; a backlog beyond a
        // pass's share is dropped, not caught up.
        const uint64_t due = uint64_t(double(platform::now_ns() - start) / frame_ns);
        // The comparison keeps the unsigned subtraction from wrapping when no frame is due.
        const uint64_t frames = std::min<uint64_t>(due > frames_run ? due - frames_run : 0, most_frames_a_pass);
        for (uint64_t i = 0; i < frames; ++i) {
            board.run_frame();
            if (audio && !board.audio.empty())
                audio->queue(board.audio.data(), board.audio.size());
            // Cleared even without an audio output, or the samples would pile up frame after
            // frame.
            board.audio.clear();
        }
        // Jumping to due is what drops the backlog: with 10 frames run and 17 due, 4 run and the
        // count becomes 17, not 14.
        frames_run = std::max(frames_run + frames, due);

        std::string error;
        // A failed picture doesn't stop the loop; only the first failure is printed.
        if (!window.present_picture(board.screen.pixels.data(), board.screen.width, board.screen.height,
                                    board.aspect, error) &&
            !picture_failed) {
            std::fprintf(stderr, "display: couldn't show the picture: %s\n", error.c_str());
            picture_failed = true;
        }
        if (loop.quit_after < 0 && !loop.replaying)
            loop.saves->poll(platform::now_ns());
        ++passes_done;
        platform::sleep_until_ns(start + uint64_t(double(frames_run + 1) * frame_ns));
    }

    shutdown_mode mode;
    mode.replay = loop.replaying;
    mode.quit_after_without_save = loop.quit_after >= 0 && !loop.save_at_timed_end;
    shutdown_steps steps;
    // Unchanged settings count as a successful save, so nothing is written.
    steps.save_settings = [&loop] {
        if (!loop.settings_changed)
            return true;
        return save_settings_now(loop.replaying, loop.settings, loop.settings_path, *loop.host);
    };
    steps.quit_sdl = [] { platform::stop_sdl(); };
    return shut_down(mode, steps, *loop.host, *loop.saver, *loop.saves);
}
