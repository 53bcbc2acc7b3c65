#pragma once

// Ctrl+C and SIGTERM while the program only waits on the user.
//
// SDL catches SIGINT and SIGTERM and turns them into a quit event, so that
// the frame loop can write the saves before it leaves. Before any game runs
// nobody reads that event: a message box (whose window SDL draws from a
// child process with the same handlers) or the file dialog would sit there
// through Ctrl+C in the terminal or a `kill`, and the quit would surface
// only after the user had clicked on. While one of these lives the two
// signals end the program as they end any command; the earlier handling
// comes back when it goes. A signal the program was started with ignored
// (a background job's SIGINT) stays ignored.

#include <signal.h>

namespace platform {

class stop_signals_end_the_program {
public:
    stop_signals_end_the_program();
    ~stop_signals_end_the_program();
    stop_signals_end_the_program(const stop_signals_end_the_program&) = delete;
    stop_signals_end_the_program& operator=(const stop_signals_end_the_program&) = delete;

private:
    struct sigaction m_saved_interrupt{};
    struct sigaction m_saved_terminate{};
};

}  // namespace platform
