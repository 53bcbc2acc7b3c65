#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include <sys/types.h>

namespace platform {

// A child process that reads what this program writes to its standard
// input (an encoder fed raw frames). It is started through posix_spawnp with
// an argument vector, never through a shell; its standard output and errors
// are this program's. Writing never blocks for ever: a child that stops
// reading for longer than `stall_limit` is taken as failed, and `finish`
// waits at most `exit_limit` for it to end before killing it.
class fed_process {
public:
    fed_process() = default;
    ~fed_process();
    fed_process(const fed_process&) = delete;
    fed_process& operator=(const fed_process&) = delete;

    // Starts `argv[0]`, looked up in PATH. False when it cannot be started
    // (not found, not executable) or one is already running.
    bool start(const std::vector<std::string>& argv);
    bool running() const { return m_pid > 0; }

    // Writes every byte; false when the child has closed its input or ended,
    // or took nothing for `stall_limit`.
    bool write(const void* bytes, std::size_t count);

    // Closes the child's input and waits for it to end: its exit status, or
    // -1 when a signal ended it, it had to be killed, or none was running.
    int finish();

    std::chrono::milliseconds stall_limit{60000};
    std::chrono::milliseconds exit_limit{120000};

private:
    pid_t m_pid = -1;
    int m_fd = -1;  // the write end of the child's standard input
};

}  // namespace platform
