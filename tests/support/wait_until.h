#pragma once

// Waiting in a test for what another process or thread is still doing.

#include <chrono>
#include <thread>

namespace test_support {

// Checks `done` every few milliseconds until it holds or `limit` has passed,
// and tells whether it held. Wait for the complete result a test checks (a
// file's whole text, a child's end), never for a first sign of it such as a
// file's existence: a writer may be stopped between creating a file and
// writing it for as long as a busy machine likes. Assert afterwards, so that
// a slow machine only makes the test wait longer.
template <class Done>
bool wait_until(Done&& done, std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= give_up)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace test_support
