/*
 * Finds the outside builder and edits the "NAME=value" lists that become its environment. A search
 * begins with a `builder_setup`, which holds the program's folder and a copy of its environment;
 * `find_builder` reads its overrides from that copy, not from the process. The result names either
 * a program or a Python source tree, and the launcher picks its command line by which of the two
 * is filled.
 */
#include "host/courses/course_builder/builder_command.h"

#include "host/system/platform/desktop.h"

#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace course_builder {

std::optional<std::string> env_value(const std::vector<std::string>& env, const std::string& name)
{
    // The "=" belongs to the match, so asking for "KV_BUILD" does not find "KV_BUILDER_EXE=...".
    const std::string prefix = name + "=";
    for (const std::string& entry : env)
        if (entry.compare(0, prefix.size(), prefix) == 0)
            return entry.substr(prefix.size());
    return std::nullopt;
}

void env_unset(std::vector<std::string>& env, const std::string& name)
{
    const std::string prefix = name + "=";
    std::erase_if(env, [&](const std::string& entry) { return entry.compare(0, prefix.size(), prefix) == 0; });
}

void env_set(std::vector<std::string>& env, const std::string& name, const std::string& value)
{
    // Removing first drops every duplicate too, so exactly one entry has the name afterwards and
    // `env_value`, which takes the first match, finds this one.
    env_unset(env, name);
    env.push_back(name + "=" + value);
}

std::string absolute_path(const std::string& path)
{
    std::error_code ec;
    const fs::path full = fs::absolute(path, ec);
    return ec ? path : full.lexically_normal().string();
}

std::optional<builder_location> find_builder(const builder_setup& setup)
{
    // An override set to nothing counts as not set. The order is this program, one beside ours,
    // KV_BUILDER_PATH, then the source trees near the program.
    const std::string exe = env_value(setup.environment, "KV_BUILDER_EXE").value_or("");
    if (!exe.empty())
        return builder_location{exe, ""};
    const fs::path base = setup.program_folder;
    std::error_code ec;
    for (const fs::path& candidate : {base / "kvtools-builder.exe", base / "kvtools" / "kvtools-builder.exe"})
        if (fs::is_regular_file(candidate, ec))
            return builder_location{candidate.string(), ""};
    const std::string root = env_value(setup.environment, "KV_BUILDER_PATH").value_or("");
    if (!root.empty())
        return builder_location{"", root};
    for (const fs::path& candidate : {base / ".." / ".." / "extended", base / "kvtools-src", base / "extended"}) {
        // A folder counts as a source tree only when it holds kvtools/cli.py; the bare name is not
        // enough.
        if (fs::is_regular_file(candidate / "kvtools" / "cli.py", ec)) {
            const fs::path canonical = fs::canonical(candidate, ec);
            return builder_location{"", ec ? candidate.string() : canonical.string()};
        }
    }
    return std::nullopt;
}

builder_setup builder_setup::from_system(const std::string& rom_folder)
{
    builder_setup setup;
    setup.rom_folder = rom_folder;
    setup.program_folder = platform::base_path();
    setup.environment = platform::current_environment();
    // This may be 0 when the count is unknown; the launcher raises the job count to at least 1.
    setup.logical_cores = int(std::thread::hardware_concurrency());
    return setup;
}

}  // namespace course_builder
