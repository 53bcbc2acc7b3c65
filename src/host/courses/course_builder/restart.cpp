// Starting the program again after the user chose another course set. The
// new run must not meet this one's files (settings, saves, the log, a
// sound device) still open, so it starts only once this process is gone.

#include "host/courses/course_builder/pack_build.h"

#include "host/system/platform/dialogs.h"
#include "host/system/platform/process.h"

#include <cstdio>

namespace course_builder {

void restart_program(const std::vector<std::string>& saved_arguments)
{
    if (saved_arguments.empty())
        return;
    if (platform::hidden_run()) {
        std::fprintf(stderr, "course pack: (hidden: the program is not started again)\n");
        return;
    }
    // This very program, wherever argument 0 says it was started from.
    std::string error;
    if (!platform::start_after_exit("/proc/self/exe", saved_arguments, error))
        std::fprintf(stderr, "course pack: cannot start the program again: %s\n", error.c_str());
}

}  // namespace course_builder
