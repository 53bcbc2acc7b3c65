#pragma once

// Brawlka's hooks at the board's frame boundaries.
//
// Frame start (line 0, after the inputs are latched): while the fighter
// builder drives the select screen, the players it dresses have their
// inputs replaced: Left is pulsed until the cursor reaches the first place,
// then Kick is pulsed to pick (one player at second 10 of every 40 frames,
// the other at 30, after a 140-frame wait that is skipped when only one
// player plays). A tool may also hold a game flag set every frame.
//
// Frame end and reset: the fighter builder's end-of-frame work (its pass
// while on, the held moves, the strand log under BK_STRANDLOG, the picture
// side's steps) and its reset (the clock cheat lets go, holds start again).

#include <cstddef>

class corvin;

namespace game::bk {

class gameplay_state;

// RAM sizes below which the hooks leave the players' bytes and the game
// flags alone (a board's RAM is 64 KiB; a shorter one holds none of them).
inline constexpr std::size_t players_ram_size = 0x7601;
inline constexpr std::size_t flags_ram_size = 0xE00A;
inline constexpr std::size_t strand_ram_size = 0x10000;

// The frame_begin hook.
void begin_frame_players(gameplay_state& state);

// Whether the select screen's 140-frame wait is skipped: the builder is on
// and saw the title logo, and exactly one player plays, one the builder
// dresses. With nobody in play, `no_players` answers whether either player
// is dressed.
bool one_player_ready(const gameplay_state& state, bool no_players);

// The frame_end hook.
void end_of_frame(gameplay_state& state);

// The reset hook.
void reset_builder(gameplay_state& state);

}  // namespace game::bk
