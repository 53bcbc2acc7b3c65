#include "host/platform/process.h"

#include "host/platform/spawn.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {

namespace {

// A child that writes without end (a broken tool) must not grow the
// program's memory without end: the rest is read and dropped.
constexpr std::size_t output_limit = 1 << 20;

bool is_executable_file(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Closes what it holds when it goes away.
struct fd_guard {
    int fd = -1;
    ~fd_guard()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

}  // namespace

std::string find_program(const std::string& name)
{
    if (name.empty())
        return {};
    if (name.find('/') != std::string::npos)
        return is_executable_file(name) ? name : std::string();
    const char* path = std::getenv("PATH");
    if (!path)
        return {};
    const std::string folders = path;
    std::size_t start = 0;
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        // An empty element of PATH means the current folder.
        const std::string folder = end > start ? folders.substr(start, end - start) : std::string(".");
        const std::string candidate = folder + "/" + name;
        if (is_executable_file(candidate))
            return candidate;
        start = end + 1;
    }
    return {};
}

process_output run_process(const std::vector<std::string>& argv)
{
    process_output result;
    if (argv.empty() || argv[0].empty())
        return result;

    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
        return result;
    fd_guard read_end{pipe_fds[0]};
    fd_guard write_end{pipe_fds[1]};

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return result;
    bool actions_ok = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
                      posix_spawn_file_actions_adddup2(&actions, write_end.fd, 1) == 0 &&
                      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0;

    pid_t pid = -1;
    const bool spawned = actions_ok && spawn_child(pid, argv, actions, false);
    posix_spawn_file_actions_destroy(&actions);
    if (!spawned)
        return result;
    result.started = true;

    // Only the child may hold the write end now, so the read ends when it does.
    ::close(write_end.fd);
    write_end.fd = -1;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(read_end.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        const std::size_t room = output_limit - result.output.size();
        result.output.append(buffer, std::min<std::size_t>(std::size_t(n), room));
    }

    int status = 0;
    pid_t waited;
    do
        waited = ::waitpid(pid, &status, 0);
    while (waited < 0 && errno == EINTR);
    if (waited == pid && WIFEXITED(status))
        result.exit_status = WEXITSTATUS(status);
    return result;
}

}  // namespace platform
