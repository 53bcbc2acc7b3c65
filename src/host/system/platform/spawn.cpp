#include "host/system/platform/spawn.h"

#include <cerrno>

extern char** environ;

namespace platform {

bool spawn_child(pid_t& pid, const std::vector<std::string>& argv, const posix_spawn_file_actions_t& actions,
                 bool search_path, const std::vector<std::string>* envp, const posix_spawnattr_t* attributes)
{
    if (argv.empty() || argv[0].empty())
        return false;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    if (envp) {
        env.reserve(envp->size() + 1);
        for (const std::string& e : *envp)
            env.push_back(const_cast<char*>(e.c_str()));
        env.push_back(nullptr);
    }
    const auto start = search_path ? ::posix_spawnp : ::posix_spawn;
    const int rc = start(&pid, argv[0].c_str(), &actions, attributes, args.data(), envp ? env.data() : environ);
    if (rc != 0)
        errno = rc;  // the caller may tell the user why
    return rc == 0;
}

}  // namespace platform
