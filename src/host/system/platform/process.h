#pragma once

#include <string>
#include <vector>

namespace platform {

// The full path of a program in one of the folders of PATH (the first
// executable regular file of that name), or empty when there is none. A name
// with a "/" in it is taken as a path and only checked.
std::string find_program(const std::string& name);

// What a finished child process left behind.
struct process_output {
    bool started = false;  // false: the program could not be started
    int exit_status = -1;  // its exit status, -1 when a signal ended it
    std::string output;    // its standard output (the first 1 MiB)
};

// Runs a program and waits for it to end. `argv[0]` is the program's path;
// the arguments reach it as they are, never through a shell. Its standard
// input is /dev/null, its errors are dropped and its standard output is
// collected. The program inherits this environment. It ends with this
// program, however this program ends (a dialog left on screen by a killed
// program would answer nobody).
process_output run_process(const std::vector<std::string>& argv);

// The environment of this process as "NAME=value" texts, in its order.
std::vector<std::string> current_environment();

// A child that runs beside the program (a long build): started with an
// argument vector and an environment of its own, never through a shell,
// with standard input from /dev/null and standard output and errors into
// one file, at lower priority, as the leader of a process group of its own
// unless told otherwise. It is started on the main thread and ends, at the
// latest, with this program, however this program ends.
class child_process {
public:
    child_process() = default;
    ~child_process();  // forgets a running child; it is not stopped
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;

    // Starts `argv` (argv[0] the program's path) with exactly `envp` as its
    // environment; `output_path` is created or truncated and takes both
    // output streams (empty: they go where this program's go). False with
    // the system's reason in `error`.
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& envp,
               const std::string& output_path, std::string& error);
    // Set before `start`. In a group of its own the child and every worker
    // it starts end together at `kill`; a terminal's Ctrl+C then no longer
    // reaches them, so a child the user waits for at a terminal stays in
    // this program's group.
    bool own_process_group = true;
    bool running() const { return m_pid > 0; }
    // Without `block`: true with the exit code when the child has ended,
    // false while it runs. With `block`: waits for the end. The exit code is
    // -1 when a signal ended it. Once ended, the child is forgotten.
    bool wait(bool block, int& exit_code);
    // Ends the child at once (SIGKILL), with every process of its group when
    // it leads one, and reaps the child.
    void kill();
    // Whether lowering the child's priority worked.
    bool priority_lowered() const { return m_priority_lowered; }

private:
    int m_pid = -1;
    bool m_own_group = false;  // the running child leads its own group
    bool m_priority_lowered = false;
};

// Starts `program` with the arguments `argv` (argv[0] its name) once this
// process has ended and released its files: a small helper child waits for
// this process to go away, then replaces itself with the program. False
// when the helper could not be made.
bool start_after_exit(const std::string& program, const std::vector<std::string>& argv, std::string& error);

}  // namespace platform
