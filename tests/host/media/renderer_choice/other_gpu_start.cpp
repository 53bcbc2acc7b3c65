#include "other_gpu_start.h"

#include "host/media/renderer_choice/start_marker.h"

#include <cstdio>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace renderer_choice_test {

namespace {

constexpr char end_command = 'e';
constexpr char die_command = 'd';
// How long either side waits for the other at most, so that a broken test
// ends instead of hanging.
constexpr int longest_ms = 60000;

}  // namespace

other_gpu_start::other_gpu_start(const std::string& marker_path, int ends_after_ms)
{
    // The commands go through a socket: one that ended by itself can't
    // take this program down with SIGPIPE.
    int inside[2], go[2];
    if (::pipe(inside) != 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, go) != 0) {
        ::close(inside[0]);
        ::close(inside[1]);
        return;
    }
    std::fflush(nullptr);
    m_pid = ::fork();
    if (m_pid == 0) {
        ::close(inside[0]);
        ::close(go[1]);
        renderer_choice::gpu_start_lock lock;
        if (!lock.take(marker_path, longest_ms) ||
            !renderer_choice::write_gpu_start_marker(marker_path, [](const std::string&) {}))
            ::_exit(9);
        const char byte = 1;
        if (::write(inside[1], &byte, 1) != 1)
            ::_exit(9);
        pollfd command{go[0], POLLIN, 0};
        char what = end_command;
        if (::poll(&command, 1, ends_after_ms > 0 ? ends_after_ms : longest_ms) == 1 && ::read(go[0], &what, 1) != 1)
            what = end_command;  // this program closed its end
        if (what == die_command)
            ::_exit(3);  // as a driver takes the program down: the marker stays
        renderer_choice::remove_gpu_start_marker(marker_path);
        lock.release();
        ::_exit(0);
    }
    ::close(inside[1]);
    ::close(go[0]);
    if (m_pid < 0) {
        ::close(inside[0]);
        ::close(go[1]);
        return;
    }
    m_go = go[1];
    pollfd started{inside[0], POLLIN, 0};
    char byte = 0;
    m_inside = ::poll(&started, 1, longest_ms) == 1 && ::read(inside[0], &byte, 1) == 1;
    ::close(inside[0]);
}

int other_gpu_start::finish(ending how)
{
    if (m_pid <= 0)
        return -1;
    if (m_go >= 0) {
        const char what = how == ending::dies ? die_command : end_command;
        if (::send(m_go, &what, 1, MSG_NOSIGNAL) != 1) {
            // It already ended by itself.
        }
        ::close(m_go);
        m_go = -1;
    }
    int status = 0;
    const pid_t waited = ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    return waited > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

other_gpu_start::~other_gpu_start() { finish(ending::ends); }

}  // namespace renderer_choice_test
