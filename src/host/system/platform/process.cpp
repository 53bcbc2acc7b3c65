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

    // This thread waits for the child below, so the child is tied to it:
    // a dialog never stays on screen after the program has gone.
    child_files files;
    files.output = write_end.fd;
    pid_t pid = -1;
    if (!spawn_tied_child(pid, argv, files, nullptr, false))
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
    child_files files;
    files.output = output.fd >= 0 ? output.fd : 1;
    files.errors = output.fd >= 0 ? output.fd : 2;
    // Tied to the starting thread (the main thread, which stops a build
    // before the program ends): a build never runs on without the program.
    pid_t pid = -1;
    if (!spawn_tied_child(pid, argv, files, &envp, own_process_group)) {
        error = std::strerror(errno);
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
    std::vector<char*> args = c_string_list(argv);
    std::vector<std::string> env_texts = current_environment();
    std::vector<char*> env = c_string_list(env_texts);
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
