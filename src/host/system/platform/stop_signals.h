#pragma once

// The signals that ask the program to stop: Ctrl+C (SIGINT), `kill`
// (SIGTERM) and the hang-up a terminal sends the program it started when it
// closes (SIGHUP).
//
// SDL catches SIGINT and SIGTERM and turns them into a quit event, so that
// the frame loop can write the saves before it leaves. SIGHUP, which SDL
// leaves alone, is passed on as SIGTERM, so that closing the terminal ends
// the program as a `kill` does, whatever part of the program runs.
//
// Before any game runs nobody reads the quit event: a message box (whose
// window SDL draws from a child process with the same handlers) or the file
// dialog would sit there through Ctrl+C in the terminal or a `kill`, and the
// quit would surface only after the user had clicked on. While one of these
// lives the three signals end the program as they end any command; the
// earlier handling comes back when it goes.
//
// Once the frame loop has ended, the program's end only writes and
// releases: a second signal, from a user whose program seems stuck, ends it
// at once.
//
// A signal the program was started with ignored (a background job's SIGINT,
// SIGHUP under nohup) stays ignored throughout.

#include <signal.h>

namespace platform {

// SIGHUP from here on is SIGTERM. Call once, first thing in main.
void hang_up_as_terminate();

// From here on the three signals end the program at once (their default).
void stop_signals_end_at_once();

class stop_signals_end_the_program {
public:
    stop_signals_end_the_program();
    ~stop_signals_end_the_program();
    stop_signals_end_the_program(const stop_signals_end_the_program&) = delete;
    stop_signals_end_the_program& operator=(const stop_signals_end_the_program&) = delete;

private:
    struct sigaction m_saved_interrupt{};
    struct sigaction m_saved_terminate{};
    struct sigaction m_saved_hang_up{};
};

}  // namespace platform
