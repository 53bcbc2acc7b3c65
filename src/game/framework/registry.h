#pragma once

// The process-wide list of games. Static initialisers of the game modules
// register each game before main; afterwards it is only read.

#include "game/framework/gameplay.h"
#include "game/framework/records.h"

#include <optional>
#include <string_view>
#include <vector>

namespace game {

// Appends a record; an incomplete record or a name registered twice aborts.
void register_game(const registration& record);

// The registered name equal to `name`, or nothing.
std::optional<std::string_view> find_game(std::string_view name);

// Every registered name, sorted by byte order.
std::vector<std::string_view> game_names();

// The game's record; a name that is not registered ends the program with
// status 2 after listing the games this program has.
const registration& find_game_or_exit(std::string_view name);

const profile* profile_of(std::string_view name);
const cabinet_inputs* cabinet_inputs_of(std::string_view name);
video_profile* video_profile_of(std::string_view name);

// The game's high-level geometry replacement hooks (push, reset); both empty
// when the game has none.
gxu_hle_hooks create_gxu_hle_for(std::string_view name, corvin& board);

// The game's hook table for this board; all members empty when the game
// supplies none.
gameplay_callbacks create_gameplay_for(std::string_view name, corvin& board);

}  // namespace game
