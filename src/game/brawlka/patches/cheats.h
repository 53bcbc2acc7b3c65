#pragma once

// Brawlka's cheats, which a tool runs once a frame: full energy for either
// player, one hit to finish a player, the round clock held at its start
// value, and a game flag held set. They write the game's RAM only where the
// game keeps what they change, and report once where the players are.

#include <cstdint>

namespace game::bk {

class gameplay_state;

// The round clock's value at the start of a round; the clock cheat holds it
// there, and writes 854 when a round is decided while it still reads 855 or
// more, so the game's end-of-round sequence runs as after a normal round.
inline constexpr int16_t round_clock_start = 900;
inline constexpr int16_t decided_clock = 854;
inline constexpr int16_t most_full_energy = 1000;

// Stores the flag (its low byte); while set, each frame start sets bit 0 of
// RAM byte 0x40E009. Releasing it puts the bit back to what the game's two
// other flags call for.
void set_force_e009_bit(gameplay_state& state, uint32_t value);

// One pass of the cheats: `mask` bit 0 / 1 fills player 1's / 2's energy,
// `one_hit` (low byte) brings the other players' energy down to 1, `clock`
// (low byte) holds the round clock. Prints "cheats: players at ..." once
// before the players are placed and once after.
void cheats_report(gameplay_state& state, uint32_t mask, uint32_t one_hit, uint32_t clock);

}  // namespace game::bk
