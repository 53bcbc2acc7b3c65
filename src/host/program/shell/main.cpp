// The corvin program: the start-up, the frame loop and the shutdown of one
// cabinet on the desktop.

#include "host/user_data/settings/settings_file.h"
#include "host/program/shell/desktop_services.h"
#include "host/program/shell/program_host.h"
#include "host/program/shell/version.h"
#include "host/program/startup/startup.h"
#include "host/system/platform/stop_signals.h"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    // A terminal closing ends the program as a `kill` does: with the saves
    // written once the frame loop runs.
    platform::hang_up_as_terminate();
    const std::vector<std::string> args(argv, argv + argc);
    // The host goes last, still within main (see program_host).
    const program_host host(args);
    desktop_services services;
    return run_program(args, host.host(), services, process_environment(), {corvin_version, build_identifier()});
}
