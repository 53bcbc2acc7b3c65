#pragma once

// The strand log: a diagnostic listing of the game's strand tasks (hair,
// cloth and the like, each a chain of segments the game moves every frame)
// as they stand in RAM. One line per task with its record, the player it
// belongs to, its first four live segments and, for a task drawn from a
// model record, how far its chains rose above their roots.

#include <string>

class corvin;

namespace game::bk {

// The log's lines for the board's RAM now; empty when no task is found.
// Every read is tested against RAM and the program image.
std::string scan_strands(const corvin& board);

}  // namespace game::bk
