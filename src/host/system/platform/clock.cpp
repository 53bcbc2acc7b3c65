/*
 * Reads time from a clock that counts suspends and sleeps by duration, with system_clock passing
 * its calls on to the free functions.
 */
#include "host/system/platform/clock.h"

#include <cerrno>
#include <ctime>

namespace platform {

namespace {

constexpr uint64_t ns_per_s = 1'000'000'000;

}  // namespace

uint64_t now_ns()
{
    timespec ts{};
    // CLOCK_BOOTTIME is CLOCK_MONOTONIC plus the time spent suspended.
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return uint64_t(ts.tv_sec) * ns_per_s + uint64_t(ts.tv_nsec);
}

void sleep_ns(uint64_t ns)
{
    // tv_nsec must stay below one second: 1,500,000,000 ns becomes 1 s and 500,000,000 ns.
    timespec left{time_t(ns / ns_per_s), long(ns % ns_per_s)};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
    }
}

void sleep_until_ns(uint64_t deadline_ns)
{
    const uint64_t now = now_ns();
    // Compared first, since the unsigned difference would wrap to a huge sleep.
    if (deadline_ns > now)
        sleep_ns(deadline_ns - now);
}

uint64_t system_clock::now_ns() const { return platform::now_ns(); }

void system_clock::sleep_ns(uint64_t ns) { platform::sleep_ns(ns); }

clock& program_clock()
{
    static system_clock instance;
    return instance;
}

}  // namespace platform
