/*
 * Carries out the end of a run in a fixed order, with the saves ahead of every teardown step. Both
 * shut_down overloads go through end_run, which calls write_saves and then the remaining steps,
 * while write_what_the_end_writes calls write_saves alone. A null run_saves pointer marks a run
 * without saves and skips the settings too. A reported failure changes the result but does not cut
 * the sequence short.
 */
#include "host/user_data/saves/shutdown.h"

#include "core/workers/bg_saver.h"
#include "host/games/game_host/game_host.h"
#include "host/user_data/saves/save_files.h"

#include <cstdio>

namespace {

// Calling an empty std::function would throw, hence the test. The result is dropped, so steps that
// report success are called by hand instead.
template <class F>
void run(const F& step)
{
    if (step)
        step();
}

struct run_saves {
    game_host& host;
    bg_saver& saver;
    save_keeper& keeper;
};

bool write_saves(const shutdown_mode& mode, const shutdown_steps& steps, const run_saves* saves)
{
    bool written = true;
    run(steps.save_input_recording);
    if (saves && !mode.replay && !mode.quit_after_without_save) {
        // Must come before the images are written, or they would miss these settings.
        saves->host.apply_machine_settings();
        saves->saver.stop();
        if (!saves->keeper.write_at_exit())
            written = false;
        if (steps.save_settings && !steps.save_settings())
            written = false;
    }
    return written;
}

int end_run(const shutdown_mode& mode, const shutdown_steps& steps, const run_saves* saves)
{
    int status = mode.recording_failed ? 1 : 0;
    if (!write_saves(mode, steps, saves))
        status = 1;

    run(steps.report_fault);
    if (steps.finish_recording) {
        const std::string error = steps.finish_recording();
        if (!error.empty()) {
            std::fprintf(stderr, "record: %s\n", error.c_str());
            status = 1;
        }
    }
    run(steps.release_graphics);
    run(steps.close_audio);
    run(steps.quit_sdl);
    return status;
}

}  // namespace

int shut_down(const shutdown_mode& mode, const shutdown_steps& steps, game_host& host, bg_saver& saver,
              save_keeper& saves)
{
    const run_saves these{host, saver, saves};
    return end_run(mode, steps, &these);
}

int shut_down(const shutdown_mode& mode, const shutdown_steps& steps) { return end_run(mode, steps, nullptr); }

bool write_what_the_end_writes(const shutdown_mode& mode, const shutdown_steps& steps, game_host& host,
                               bg_saver& saver, save_keeper& saves)
{
    const run_saves these{host, saver, saves};
    return write_saves(mode, steps, &these);
}
