#include "host/system/platform/fed_process.h"

#include "host/system/platform/spawn.h"

#include <cerrno>
#include <csignal>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {

namespace {

using clock_type = std::chrono::steady_clock;

// A write to a pipe whose reader has gone raises SIGPIPE, which would end
// this program. It is held back on this thread while writing and a
// SIGPIPE that the write itself raised is taken away again, so the write
// just fails with EPIPE.
class sigpipe_guard {
public:
    sigpipe_guard()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        m_was_pending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_old);
    }
    ~sigpipe_guard()
    {
        if (m_raised && !m_was_pending) {
            const timespec none{0, 0};
            while (sigtimedwait(&m_pipe, nullptr, &none) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    void raised() { m_raised = true; }

private:
    sigset_t m_pipe{}, m_old{};
    bool m_was_pending = false;
    bool m_raised = false;
};

int exit_status_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

fed_process::~fed_process() { finish(); }

bool fed_process::start(const std::vector<std::string>& argv)
{
    if (running() || argv.empty() || argv[0].empty())
        return false;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    // Only the pipe goes with it: no other file of this program (another
    // child's pipe, which would then never see its end) stays open there.
    const bool actions_ok = posix_spawn_file_actions_adddup2(&actions, fds[0], 0) == 0 &&
                            posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
    pid_t pid = -1;
    const bool spawned = actions_ok && spawn_child(pid, argv, actions, true);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    if (!spawned) {
        ::close(fds[1]);
        return false;
    }
    // Non-blocking, so that a stalled child is noticed by the clock.
    ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    m_pid = pid;
    m_fd = fds[1];
    return true;
}

bool fed_process::write(const void* bytes, std::size_t count)
{
    if (m_fd < 0)
        return false;
    sigpipe_guard guard;
    const auto* p = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t n = ::write(m_fd, p, count);
        if (n > 0) {
            p += n;
            count -= std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EPIPE)
            guard.raised();
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return false;
        pollfd pfd{m_fd, POLLOUT, 0};
        int ready;
        do
            ready = ::poll(&pfd, 1, int(stall_limit.count()));
        while (ready < 0 && errno == EINTR);
        if (ready <= 0)
            return false;  // the child took nothing for the whole limit
    }
    return true;
}

int fed_process::finish()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_pid <= 0)
        return -1;
    const pid_t pid = m_pid;
    m_pid = -1;
    const auto deadline = clock_type::now() + exit_limit;
    int status = 0;
    for (;;) {
        const pid_t waited = ::waitpid(pid, &status, WNOHANG);
        if (waited == pid)
            return exit_status_of(status);
        if (waited < 0 && errno != EINTR)
            return -1;
        if (clock_type::now() >= deadline)
            break;
        const timespec nap{0, 2'000'000};
        ::nanosleep(&nap, nullptr);
    }
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return -1;
}

}  // namespace platform
