#pragma once

// The process-wide list of games. Static initialisers of the game modules
// register each game before main; afterwards it is only read.

#include "core/game_api/auto_play.h"
#include "core/game_api/gameplay.h"
#include "core/game_api/records.h"

#include <iosfwd>
#include <memory>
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

// The game's automatic player for a scenario; null when the game has no
// players or does not know the scenario.
std::unique_ptr<auto_play> create_auto_play_for(std::string_view name, std::string_view scenario, unsigned seed,
                                                bool armed);

// Lets the game turn a command-script word (the rest of its line in `in`)
// into input-port frames; false when the game has no input scripts or does
// not know the word.
bool make_input_script_for(std::string_view name, std::string_view script, std::istream& in,
                           std::vector<input_frame_bytes>& frames);

}  // namespace game
