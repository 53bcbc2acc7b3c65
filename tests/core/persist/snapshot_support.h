#pragma once

// Helpers of the snapshot tests: a fingerprint of everything a board runs
// on, read straight from the board's members (not through the snapshot, so
// that a field the snapshot forgets shows up), the board's tile layers as
// pictures, and a V60 program that stirs every part of the board a frame
// touches.

#include "board_fixture.h"

#include <cstdint>
#include <map>
#include <string>

namespace snapshot_test {

// One 64-bit hash per part of the board, named, so that a difference names
// the part that moved.
using fingerprint = std::map<std::string, uint64_t>;

// Memories, registers, the CPU, the geometry processor of either kind and
// the standard I/O board.
fingerprint state_of(const corvin& b);

// The eight tile layers drawn from the board's memories as they are now
// (the tile pages are brought up to date first, as composition does).
fingerprint picture_of(corvin& b);

// Both.
fingerprint everything_of(corvin& b);

// A program image (16 MiB) whose code, from the reset vector, unmasks the
// timer, vertical-blank and sound interrupts, starts timer 0 and loops: a
// linear congruential generator picks addresses and values in tile and
// character RAM, palette and colour RAM, both list banks, both battery RAMs,
// work RAM, the geometry processor's RAM window and FIFO (rotate, then
// transform a point and read the three results back), the sound latch, the
// I/O window, the list control and ROM bank registers; the timer count, the
// FIFO results and the interrupt handlers' counts feed back into the
// generator, so a register the snapshot lost changes everything after it.
std::vector<uint8_t> stirring_program();

// Work RAM counters of the program's interrupt handlers.
inline constexpr uint32_t timer_count_address = 0x500020;
inline constexpr uint32_t vblank_count_address = 0x500024;
inline constexpr uint32_t sound_count_address = 0x500028;

}  // namespace snapshot_test
