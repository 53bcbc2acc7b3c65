#pragma once

// Scenarios that replay a recorded human run instead of a scripted player.
// The recordings' reader lives with the host's input replay, above the game
// modules; it installs itself here so that a game's scenario factory can
// name a recording without reaching up into the host.

#include "core/game_api/auto_play.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace game {

// Builds a player from the recording at `path`, which must be of the game
// `game`; `label` starts the player's failure texts ("NBX"). Null, after one
// line on standard error, when the recording cannot be read.
using recorded_player_loader = std::unique_ptr<auto_play> (*)(const char* path, std::string_view game,
                                                              const std::string& label);

void set_recorded_player_loader(recorded_player_loader loader);

// The installed loader's player; null, after a line on standard error, when
// this program has no recording reader.
std::unique_ptr<auto_play> load_recorded_player(const char* path, std::string_view game, const std::string& label);

// How many recordings `load_recorded_player` could not load so far (each
// already told on standard error): a scenario that came back null after a
// failed load is known, its recording is not.
std::size_t recorded_player_failures();

}  // namespace game
