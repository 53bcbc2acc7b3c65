#pragma once

#include <functional>
#include <string>

class bg_saver;
class game_host;
class save_keeper;

// How the run ends.
struct shutdown_mode {
    // Recorded play drives the inputs, or the run was started as an input
    // replay: the player's saves are not touched.
    bool replay = false;
    // A timed run (CV_QUIT_AFTER) without the request to save (CV_SAVE).
    bool quit_after_without_save = false;
    // A recording failed during the run, or a fault ended it.
    bool recording_failed = false;
};

// The parts of the ending that belong to other parts of the host, in the
// order they run. Each may be empty when this run has no such part.
struct shutdown_steps {
    // Finishes a running video recording; returns the error text, empty on
    // success (the step logs its own success line).
    std::function<std::string()> finish_recording;
    // Tells the player what ended the run when something did (a message
    // box once the saves are safe).
    std::function<void()> report_fault;
    // Reports the GPU's counts, releases the frame textures, the GPU 3D, the
    // colour pass and the picture composer.
    std::function<void()> release_graphics;
    std::function<void()> save_input_recording;  // with the reason "quit"
    std::function<void()> close_audio;
    // Settings changed in this run: copies the current scale and picture
    // shape in and writes settings.ini; false when the write failed (the
    // writer reports it).
    std::function<bool()> save_settings;
    std::function<void()> quit_sdl;
};

// Ends the run. The saves come first, before any teardown that could fail
// or crash: the input recording; then, unless the mode says the saves stay
// untouched, the machine settings into the EEPROM, the background saver
// drained and stopped (so a queued older copy cannot land after the final
// one), the save files and the host save written directly, the settings.
// Then the fault report, the recording, the graphics, the sound and SDL.
// Returns the exit status: 1 when the run failed (a recording, a fault) or a
// save could not be written (each reported on standard error), else 0.
int shut_down(const shutdown_mode& mode, const shutdown_steps& steps, game_host& host, bg_saver& saver,
              save_keeper& saves);
// The same for a run that has no saves at all.
int shut_down(const shutdown_mode& mode, const shutdown_steps& steps);
// The writes of the end alone, in its order (the input recording, then the
// saves and the settings as the mode allows), for a run that cannot end in
// order: its display went away, and nothing of the teardown may run. False
// when a save could not be written (reported on standard error).
bool write_what_the_end_writes(const shutdown_mode& mode, const shutdown_steps& steps, game_host& host,
                               bg_saver& saver, save_keeper& saves);
