#pragma once

// Scenarios that replay a recorded play: a game's automatic-player factory
// names the recording, and the host's input replay reads it. The game
// modules sit below the host, so the host installs its reader here at start.

#include "core/game_api/auto_play.h"

#include <memory>
#include <string>
#include <string_view>

namespace game {

using recording_loader = std::unique_ptr<auto_play> (*)(const char* path, std::string_view game,
                                                        const std::string& label);

void set_recording_loader(recording_loader loader);

// The installed reader's player for the recording at `path`; without a
// reader, one line on standard error ("<label> recording scenario (run from
// the repository's folder): no recording reader in this program") and null.
std::unique_ptr<auto_play> load_recording(const char* path, std::string_view game, const std::string& label);

}  // namespace game
