#pragma once

#include <cstdint>
#include <string>

namespace platform {

// An advisory lock on a folder, taken on the folder itself (flock on its
// descriptor), so that it adds no file to the folder. Every program that
// takes the lock of the same folder waits for the one holding it. The
// system drops it with its holder, however the holder ends, so a program
// that dies never leaves it taken. Locks belong to the open folder, not to
// the process: two locks of one folder in one program wait for each other
// too, which is why every take has a bounded wait.
class folder_lock {
public:
    enum class outcome {
        held,         // this object holds the lock
        busy,         // another holder kept it past the wait
        unavailable,  // the folder can't be opened or its file system has no such locks
    };

    folder_lock() = default;
    folder_lock(const folder_lock&) = delete;
    folder_lock& operator=(const folder_lock&) = delete;
    ~folder_lock() { release(); }

    // Takes the lock, waiting at most `wait_ms` for another holder to let
    // it go (0: one try, no wait). Taking it again while held keeps it.
    outcome take(const std::string& folder, uint64_t wait_ms);
    void release();
    bool held() const { return m_fd >= 0; }

    // How many takes in this program found the lock held and waited for
    // it: what a caller that must never stall (a menu row inside the
    // running game) can be checked against.
    static uint64_t waits();

private:
    int m_fd = -1;
};

}  // namespace platform
