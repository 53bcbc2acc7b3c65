/*
 * Starts a child program through posix_spawn with the caller's file actions and this process's
 * environment; an empty list or path is refused before anything starts.
 */
#include "host/platform/spawn.h"

extern char** environ;

namespace platform {

bool spawn_child(pid_t& pid, const std::vector<std::string>& argv, const posix_spawn_file_actions_t& actions,
                 bool search_path)
{
    if (argv.empty() || argv[0].empty())
        return false;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    // posix_spawn finds the end of the arguments by this null.
    args.push_back(nullptr);
    const auto start = search_path ? ::posix_spawnp : ::posix_spawn;
    return start(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ) == 0;
}

}  // namespace platform
