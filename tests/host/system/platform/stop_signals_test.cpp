// The signals that ask the program to stop, as this process handles them:
// a hang-up passed on as SIGTERM (to SDL's handler while its events run),
// the three at their default while a dialog waits and once the end has
// begun, and a signal the program was started with ignored left ignored.

#include "host/system/platform/stop_signals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>

namespace {

std::atomic<int> terminations{0};
std::atomic<int> hang_ups{0};
void count_termination(int) { ++terminations; }
void count_hang_up(int) { ++hang_ups; }

constexpr int stop_signal_numbers[] = {SIGHUP, SIGINT, SIGTERM};

void (*handler_of(int signal_number))(int)
{
    struct sigaction now{};
    sigaction(signal_number, nullptr, &now);
    return now.sa_handler;
}

void set_handler(int signal_number, void (*handler)(int))
{
    struct sigaction action{};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
}

// Each test starts with SIGTERM counted, as SDL's handler would take it, a
// hang-up counted apart and SIGINT at its default; the test program's own
// come back after.
class stop_signals : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 3; ++i)
            sigaction(stop_signal_numbers[i], nullptr, &m_saved[i]);
        set_handler(SIGHUP, count_hang_up);
        set_handler(SIGINT, SIG_DFL);
        set_handler(SIGTERM, count_termination);
        terminations = 0;
        hang_ups = 0;
    }
    void TearDown() override
    {
        for (int i = 0; i < 3; ++i)
            sigaction(stop_signal_numbers[i], &m_saved[i], nullptr);
    }

private:
    struct sigaction m_saved[3]{};
};

TEST_F(stop_signals, a_hang_up_is_a_termination)
{
    platform::hang_up_as_terminate();
    raise(SIGHUP);
    EXPECT_EQ(terminations, 1);
    EXPECT_EQ(hang_ups, 0);
}

TEST_F(stop_signals, a_hang_up_ignored_at_the_start_stays_ignored_throughout)
{
    set_handler(SIGHUP, SIG_IGN);
    platform::hang_up_as_terminate();
    raise(SIGHUP);
    {
        const platform::stop_signals_end_the_program while_asking;
        EXPECT_EQ(handler_of(SIGHUP), SIG_IGN);
    }
    platform::stop_signals_end_at_once();
    EXPECT_EQ(handler_of(SIGHUP), SIG_IGN);
    EXPECT_EQ(terminations, 0);
}

TEST_F(stop_signals, all_three_end_the_program_while_a_dialog_waits_and_are_passed_on_again_after)
{
    platform::hang_up_as_terminate();
    {
        const platform::stop_signals_end_the_program while_asking;
        for (int s : stop_signal_numbers)
            EXPECT_EQ(handler_of(s), SIG_DFL) << strsignal(s);
    }
    raise(SIGHUP);
    EXPECT_EQ(terminations, 1);
}

TEST_F(stop_signals, all_three_end_the_program_at_once_when_the_end_has_begun)
{
    platform::hang_up_as_terminate();
    platform::stop_signals_end_at_once();
    for (int s : stop_signal_numbers)
        EXPECT_EQ(handler_of(s), SIG_DFL) << strsignal(s);
}

}  // namespace
