#include "host/system/platform/stop_signals.h"

namespace platform {

namespace {

void make_default_unless_ignored(int signal_number, struct sigaction& saved)
{
    ::sigaction(signal_number, nullptr, &saved);
    if (saved.sa_handler == SIG_IGN && !(saved.sa_flags & SA_SIGINFO))
        return;
    struct sigaction plain{};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    ::sigaction(signal_number, &plain, nullptr);
}

}  // namespace

stop_signals_end_the_program::stop_signals_end_the_program()
{
    make_default_unless_ignored(SIGINT, m_saved_interrupt);
    make_default_unless_ignored(SIGTERM, m_saved_terminate);
}

stop_signals_end_the_program::~stop_signals_end_the_program()
{
    ::sigaction(SIGINT, &m_saved_interrupt, nullptr);
    ::sigaction(SIGTERM, &m_saved_terminate, nullptr);
}

}  // namespace platform
