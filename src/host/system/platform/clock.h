#pragma once

#include <cstdint>

namespace platform {

// Time for pacing and schedules, in nanoseconds. An interface so that loops
// and schedules can be driven by a test's clock.
class clock {
public:
    virtual ~clock() = default;
    virtual uint64_t now_ns() const = 0;
    virtual void sleep_ns(uint64_t ns) = 0;
};

// The program's clock. It never goes backwards and keeps counting while the
// computer is suspended, so the frame loop sees a suspend as one long gap
// instead of time that never passed.
class system_clock final : public clock {
public:
    uint64_t now_ns() const override;
    void sleep_ns(uint64_t ns) override;
};

// The one system clock of the program.
clock& program_clock();

uint64_t now_ns();
// Sleeps at least `ns` nanoseconds (a signal does not cut the sleep short).
void sleep_ns(uint64_t ns);
// Sleeps until now_ns() reaches `deadline_ns`; returns at once when it has.
void sleep_until_ns(uint64_t deadline_ns);

}  // namespace platform
