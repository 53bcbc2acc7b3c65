/*
 * Ends the program in a fixed order and gathers its exit status. A failed step sets the status to
 * 1 but never stops the later ones, so SDL's quit step is still reached. Replays and timed runs
 * without saving skip the whole save block.
 */
#include "host/saves/shutdown.h"

#include "core/workers/bg_saver.h"
#include "host/game_host/game_host.h"
#include "host/saves/save_files.h"

#include <cstdio>

namespace {

template <class F>
void run(const F& step)
{
    if (step)
        step();
}

}  // namespace

int shut_down(const shutdown_mode& mode, const shutdown_steps& steps, game_host& host, bg_saver& saver,
              save_keeper& saves)
{
    int status = mode.recording_failed ? 1 : 0;
    if (steps.finish_recording) {
        const std::string error = steps.finish_recording();
        if (!error.empty()) {
            std::fprintf(stderr, "record: %s\n", error.c_str());
            status = 1;
        }
    }
    run(steps.release_graphics);
    run(steps.save_input_recording);
    run(steps.close_audio);

    if (!mode.replay && !mode.quit_after_without_save) {
        host.apply_machine_settings();
        // The background saver stops before the exit saves are written, so the two do not overlap.
        saver.stop();
        if (!saves.write_at_exit())
            status = 1;
        // An unset step counts as success; a set one runs even if write_at_exit failed.
        if (steps.save_settings && !steps.save_settings())
            status = 1;
    }
    run(steps.quit_sdl);
    return status;
}
