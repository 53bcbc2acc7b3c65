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
// the arguments reach it as they are, through posix_spawn, never through a
// shell. Its standard input is /dev/null, its errors are dropped and its
// standard output is collected. The program inherits this environment.
process_output run_process(const std::vector<std::string>& argv);

}  // namespace platform
