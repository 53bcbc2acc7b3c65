#include "host/system/platform/process.h"

#include "host/system/platform/spawn.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <cstdlib>

#include <fcntl.h>
#include <sys/resource.h>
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

extern char** environ;

namespace platform {

namespace {

std::vector<char*> pointers(const std::vector<std::string>& texts)
{
    std::vector<char*> list;
    list.reserve(texts.size() + 1);
    for (const std::string& t : texts)
        list.push_back(const_cast<char*>(t.c_str()));
    list.push_back(nullptr);
    return list;
}

}  // namespace

std::vector<std::string> current_environment()
{
    std::vector<std::string> list;
    for (char** e = environ; e && *e; ++e)
        list.emplace_back(*e);
    return list;
}

child_process::~child_process() = default;

bool child_process::start(const std::vector<std::string>& argv, const std::vector<std::string>& envp,
                          const std::string& output_path, std::string& error)
{
    if (running()) {
        error = "a child is already running";
        return false;
    }
    if (argv.empty() || argv[0].empty()) {
        error = "no program";
        return false;
    }
    fd_guard output;
    if (!output_path.empty()) {
        output.fd = ::open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (output.fd < 0) {
            error = std::string("cannot open ") + output_path + ": " + std::strerror(errno);
            return false;
        }
    }
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        error = "out of memory";
        return false;
    }
    bool ok = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0;
    if (output.fd >= 0)
        ok = ok && posix_spawn_file_actions_adddup2(&actions, output.fd, 1) == 0 &&
             posix_spawn_file_actions_adddup2(&actions, output.fd, 2) == 0;
    // The child leads a process group of its own, so that ending it also
    // ends every worker it started (they stay in its group).
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        error = "out of memory";
        return false;
    }
    if (own_process_group)
        ok = ok && posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP) == 0 &&
             posix_spawnattr_setpgroup(&attributes, 0) == 0;
    pid_t pid = -1;
    const bool spawned = ok && spawn_child(pid, argv, actions, false, &envp, &attributes);
    const int spawn_error = errno;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (!spawned) {
        error = std::strerror(spawn_error);
        return false;
    }
    m_pid = pid;
    m_own_group = own_process_group;
    // Below normal, like a background job: the game keeps its frame rate.
    m_priority_lowered = ::setpriority(PRIO_PROCESS, id_t(pid), 10) == 0;
    return true;
}

bool child_process::wait(bool block, int& exit_code)
{
    if (!running())
        return true;
    int status = 0;
    pid_t waited;
    do
        waited = ::waitpid(m_pid, &status, block ? 0 : WNOHANG);
    while (waited < 0 && errno == EINTR);
    if (waited == 0)
        return false;
    exit_code = waited == m_pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    m_pid = -1;
    return true;
}

void child_process::kill()
{
    if (!running())
        return;
    // The whole group: the child and whatever it started. Until the child
    // is reaped below its id (and so the group's) cannot be taken by another
    // process.
    if (!m_own_group || ::kill(-m_pid, SIGKILL) != 0)
        ::kill(m_pid, SIGKILL);
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
}

bool start_after_exit(const std::string& program, const std::vector<std::string>& argv, std::string& error)
{
    if (program.empty() || argv.empty()) {
        error = "no program";
        return false;
    }
    // Everything the helper needs is made before the fork: between fork and
    // exec only async-signal-safe calls are allowed.
    std::vector<char*> args = pointers(argv);
    std::vector<std::string> env_texts = current_environment();
    std::vector<char*> env = pointers(env_texts);
    const pid_t parent = ::getpid();
    const pid_t helper = ::fork();
    if (helper < 0) {
        error = std::strerror(errno);
        return false;
    }
    if (helper == 0) {
        // The helper is reparented when this process is gone, and with it
        // every file, lock and socket it held.
        const struct timespec tick = {0, 10 * 1000 * 1000};
        while (::getppid() == parent)
            ::nanosleep(&tick, nullptr);
        ::execve(program.c_str(), args.data(), env.data());
        ::_exit(127);
    }
    return true;
}

}  // namespace platform
