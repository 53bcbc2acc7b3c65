/*
 * Passes a request for a recording to the one installed reader and returns its answer unchanged,
 * null included. Installing another reader replaces the first, and installing null removes it.
 */
#include "game/framework/recordings.h"

#include <cstdio>

namespace game {

namespace {

recording_loader installed = nullptr;

}  // namespace

void set_recording_loader(recording_loader loader) { installed = loader; }

std::unique_ptr<auto_play> load_recording(const char* path, std::string_view game, const std::string& label)
{
    if (installed)
        return installed(path, game, label);
    std::fprintf(stderr, "%s recording scenario (run from the repository's folder): %s\n", label.c_str(),
                 "no recording reader in this program");
    return nullptr;
}

}  // namespace game
