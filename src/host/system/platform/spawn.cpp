#include "host/system/platform/spawn.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

std::vector<char*> c_string_list(const std::vector<std::string>& texts)
{
    std::vector<char*> list;
    list.reserve(texts.size() + 1);
    for (const std::string& t : texts)
        list.push_back(const_cast<char*>(t.c_str()));
    list.push_back(nullptr);
    return list;
}

bool spawn_child(pid_t& pid, const std::vector<std::string>& argv, const posix_spawn_file_actions_t& actions,
                 bool search_path, const std::vector<std::string>* envp, const posix_spawnattr_t* attributes)
{
    if (argv.empty() || argv[0].empty())
        return false;
    std::vector<char*> args = c_string_list(argv);
    std::vector<char*> env;
    if (envp)
        env = c_string_list(*envp);
    const auto start = search_path ? ::posix_spawnp : ::posix_spawn;
    const int rc = start(&pid, argv[0].c_str(), &actions, attributes, args.data(), envp ? env.data() : environ);
    if (rc != 0)
        errno = rc;  // the caller may tell the user why
    return rc == 0;
}

namespace {

// In the child, between fork and exec: system calls only (the other threads
// of this program may hold any lock at the moment of the fork).
[[noreturn]] void become_child(pid_t parent, int report, const int (&from)[3], bool own_group, const char* path,
                               char* const* args, char* const* env)
{
    // The tie comes first, and a parent already gone by then is seen here.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
        ::_exit(127);
    if (own_group)
        ::setpgid(0, 0);
    // Each source is copied above 2 first, so that placing one never
    // overwrites another still to be placed.
    int high[3];
    for (int i = 0; i < 3; ++i)
        if ((high[i] = ::fcntl(from[i], F_DUPFD_CLOEXEC, 3)) < 0)
            ::_exit(127);
    for (int i = 0; i < 3; ++i)
        if (::dup2(high[i], i) < 0)
            ::_exit(127);
    ::execve(path, args, env);
    const int error = errno;
    (void)!::write(report, &error, sizeof error);
    ::_exit(127);
}

}  // namespace

bool spawn_tied_child(pid_t& pid, const std::vector<std::string>& argv, const child_files& files,
                      const std::vector<std::string>* envp, bool own_group)
{
    if (argv.empty() || argv[0].empty()) {
        errno = ENOENT;
        return false;
    }
    // Everything the child needs is made before the fork.
    std::vector<char*> args = c_string_list(argv);
    std::vector<char*> env = envp ? c_string_list(*envp) : std::vector<char*>();
    const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd < 0)
        return false;
    const int from[3] = {files.input >= 0 ? files.input : null_fd, files.output >= 0 ? files.output : null_fd,
                         files.errors >= 0 ? files.errors : null_fd};
    // The child reports an exec that failed through this pipe; a successful
    // exec closes it empty.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(null_fd);
        errno = error;
        return false;
    }
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0)
        become_child(parent, report[1], from, own_group, argv[0].c_str(), args.data(), envp ? env.data() : environ);
    const int fork_error = errno;
    ::close(report[1]);
    ::close(null_fd);
    if (child < 0) {
        ::close(report[0]);
        errno = fork_error;
        return false;
    }
    int exec_error = 0;
    ssize_t got;
    do
        got = ::read(report[0], &exec_error, sizeof exec_error);
    while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got > 0) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        errno = exec_error != 0 ? exec_error : ENOEXEC;
        return false;
    }
    pid = child;
    return true;
}

}  // namespace platform
