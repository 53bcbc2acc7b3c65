#pragma once

// The pure rules behind Nebrix's hooks, apart so that tools and tests reach
// them without a board.

#include <cstdint>

namespace game::nbx {

// Extra heading steps (of the game's 32, pi/16 each) that a half view
// widened by `wide_columns` adds to the 4:3 half view (tan 1.24 at 248
// columns); 0 without side columns.
int extra_view_steps(int wide_columns);

// The geometry-read value rule outside object capture.
uint32_t geometry_value_rule(bool patches_off, uint32_t pc, uint32_t value);

// The flag byte the game reads of an object: kept when the patches are off
// or its low byte is 0x7F, else all ones.
uint32_t flag_byte_rule(bool patches_off, uint32_t value);

// A parameter word of geometry command 49 (the viewport): the half width of
// 248.0 at positions 2 and 3 grows by the side columns, keeping its sign.
uint32_t viewport_word_rule(uint32_t index, uint32_t word, int wide_columns);

// The geometry-read program counters the rules name.
inline constexpr uint32_t pc_far_limit = 0xDDED0;
inline constexpr uint32_t pc_zeroed[3] = {0xCDFD8, 0xD1D38, 0xE7FD3};

}  // namespace game::nbx
