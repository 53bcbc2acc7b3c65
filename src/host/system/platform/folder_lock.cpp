#include "host/system/platform/folder_lock.h"

#include "host/system/platform/clock.h"

#include <atomic>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

namespace {

// flock has no timed wait: a holder is asked for again this often.
constexpr uint64_t retry_ns = 5'000'000;

std::atomic<uint64_t> waited_takes{0};

}  // namespace

uint64_t folder_lock::waits() { return waited_takes.load(); }

folder_lock::outcome folder_lock::take(const std::string& folder, uint64_t wait_ms)
{
    if (held())
        return outcome::held;
    // Closed on exec, so a helper program started meanwhile can't keep the
    // lock after this program let it go.
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return outcome::unavailable;
    const uint64_t deadline = now_ns() + wait_ms * 1'000'000;
    bool waited = false;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            m_fd = fd;
            return outcome::held;
        }
        const int error = errno;
        if (error == EINTR)
            continue;
        if (error != EWOULDBLOCK || now_ns() >= deadline) {
            ::close(fd);
            return error == EWOULDBLOCK ? outcome::busy : outcome::unavailable;
        }
        if (!std::exchange(waited, true))
            ++waited_takes;
        sleep_ns(retry_ns);
    }
}

void folder_lock::release()
{
    if (m_fd < 0)
        return;
    // Closing the folder's only descriptor lets the lock go.
    ::close(m_fd);
    m_fd = -1;
}

}  // namespace platform
