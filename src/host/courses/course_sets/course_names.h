#pragma once

// The course names of every built set, for the racing host's choice of
// courses. A set that is not the one in play is not loaded just to learn
// its names: they are kept in the set's courses.txt, stamped with the size
// and last-write time of its kv.zip, so a rebuilt set is read once again.

#include "core/board/corvin.h"

#include <string>
#include <vector>

class game_host;

namespace course_sets {

// The stamp line of a set's kv.zip: "set <size> <ticks>"; "" when absent.
std::string pack_stamp(const std::string& data_folder, const std::string& key);

std::vector<std::string> read_pack_course_names(const std::string& data_folder, const std::string& key,
                                                game_host& host);

// Hands the names of every built set to the host; `in_play_regions` hold
// the set in play. Does nothing outside the racing game.
void refresh_course_sets(bool racing_game, const std::string& data_folder, const std::string& set_in_play,
                         game_host& host, const corvin::regions& in_play_regions);

}  // namespace course_sets
