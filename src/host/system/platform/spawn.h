#pragma once

// Starting a child with an argument vector, never through a shell; shared
// by the platform's process files.

#include <string>
#include <vector>

#include <spawn.h>

namespace platform {

// Starts `argv[0]` (looked up in PATH when `search_path`) with the file
// actions given and `envp` ("NAME=value" texts), or this program's
// environment when `envp` is null, and with `attributes` when given. False,
// with the reason in errno, when it could not be started.
bool spawn_child(pid_t& pid, const std::vector<std::string>& argv, const posix_spawn_file_actions_t& actions,
                 bool search_path, const std::vector<std::string>* envp = nullptr,
                 const posix_spawnattr_t* attributes = nullptr);

}  // namespace platform
