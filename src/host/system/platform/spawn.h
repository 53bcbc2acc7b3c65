#pragma once

// Starting a child with an argument vector, never through a shell; shared
// by the platform's process files.

#include <string>
#include <vector>

#include <spawn.h>

namespace platform {

// The texts as the null-ended list of C strings that exec takes; the list
// points into `texts`.
std::vector<char*> c_string_list(const std::vector<std::string>& texts);

// Starts `argv[0]` (looked up in PATH when `search_path`) with the file
// actions given and `envp` ("NAME=value" texts), or this program's
// environment when `envp` is null, and with `attributes` when given. False,
// with the reason in errno, when it could not be started.
bool spawn_child(pid_t& pid, const std::vector<std::string>& argv, const posix_spawn_file_actions_t& actions,
                 bool search_path, const std::vector<std::string>* envp = nullptr,
                 const posix_spawnattr_t* attributes = nullptr);

// Where a tied child's first three files lead: a file of this program's
// (its number here; 1 and 2 are this program's own output and errors), or
// /dev/null.
struct child_files {
    static constexpr int null_file = -1;
    int input = null_file;
    int output = null_file;
    int errors = null_file;
};

// Starts `argv[0]` (a path; PATH is not searched) as spawn_child does, but
// tied to this program: the system ends the child with SIGKILL as soon as
// the thread that started it is gone, so that a helper never outlives the
// program, however the program ends (a quit, a signal, a crash, a kill). The
// starting thread must therefore stay until the child has ended or been
// stopped: a thread that waits for it, or the main thread. With
// `own_group` the child leads a process group of its own. False, with the
// reason in errno, when it could not be started, also when the program
// could not be run in the child.
bool spawn_tied_child(pid_t& pid, const std::vector<std::string>& argv, const child_files& files,
                      const std::vector<std::string>* envp, bool own_group);

}  // namespace platform
