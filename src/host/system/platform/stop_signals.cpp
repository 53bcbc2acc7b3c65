/*
 * Changes what SIGINT, SIGTERM and SIGHUP do for the whole process, leaving alone a signal it
 * finds ignored. The forwarding handler serves SIGHUP only, and a later switch to the defaults
 * replaces it. The scoped class saves the three actions and its destructor reinstates them, so
 * overlapping objects must end in reverse order.
 */
#include "host/system/platform/stop_signals.h"

#include <cerrno>

namespace platform {

namespace {

bool ignored(const struct sigaction& action)
{
    // With SA_SIGINFO the handler is in sa_sigaction, which may share storage with sa_handler.
    return action.sa_handler == SIG_IGN && !(action.sa_flags & SA_SIGINFO);
}

void make_default_unless_ignored(int signal_number, struct sigaction& saved)
{
    ::sigaction(signal_number, nullptr, &saved);
    // `saved` is already filled here, so a later restore keeps the signal ignored.
    if (ignored(saved))
        return;
    struct sigaction plain{};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    ::sigaction(signal_number, &plain, nullptr);
}

// Whatever handles SIGTERM now handles the hang-up: SDL's handler while its
// events run (a quit event), else the default (the program ends).
void pass_on_as_terminate(int)
{
    // The interrupted code may be about to read errno, which raise can change.
    const int saved = errno;
    ::raise(SIGTERM);
    errno = saved;
}

}  // namespace

void hang_up_as_terminate()
{
    struct sigaction now{};
    ::sigaction(SIGHUP, nullptr, &now);
    if (ignored(now))
        return;
    struct sigaction passed{};
    passed.sa_handler = pass_on_as_terminate;
    passed.sa_flags = SA_RESTART;
    sigemptyset(&passed.sa_mask);
    ::sigaction(SIGHUP, &passed, nullptr);
}

void stop_signals_end_at_once()
{
    struct sigaction unused{};
    make_default_unless_ignored(SIGINT, unused);
    make_default_unless_ignored(SIGTERM, unused);
    make_default_unless_ignored(SIGHUP, unused);
}

stop_signals_end_the_program::stop_signals_end_the_program()
{
    make_default_unless_ignored(SIGINT, m_saved_interrupt);
    make_default_unless_ignored(SIGTERM, m_saved_terminate);
    make_default_unless_ignored(SIGHUP, m_saved_hang_up);
}

stop_signals_end_the_program::~stop_signals_end_the_program()
{
    ::sigaction(SIGINT, &m_saved_interrupt, nullptr);
    ::sigaction(SIGTERM, &m_saved_terminate, nullptr);
    ::sigaction(SIGHUP, &m_saved_hang_up, nullptr);
}

}  // namespace platform
