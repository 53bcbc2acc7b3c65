#pragma once

// A board running Brawlka with the synthetic cast (synthetic_cast.h)
// written in, for the fighter builder's tests.

#include "bk_board.h"
#include "synthetic_cast.h"

#include <cstdint>

namespace bk_test {

// RAM cleared, the builder's switches all off (whatever the environment
// says).
bk_board make_cast_board();

// Sets a player's (0, 1) state byte, select index, cursor and model record.
void set_player(corvin& board, int player, uint8_t state, uint8_t select, uint8_t cursor, uint32_t record);

}  // namespace bk_test
