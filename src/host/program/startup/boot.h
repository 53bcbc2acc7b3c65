#pragma once

// Booting the game: the board reset, the boot flag cleared, and in PC play
// style the game run without pictures until it reports its boot complete,
// so that the first picture is already past the boot screens.

class corvin;
class game_host;

// At most this many board frames of fast boot (about 15.6 s of game time):
// a game whose boot flag never turns on starts anyway.
inline constexpr int fast_boot_frame_limit = 900;

// Resets and boots the board; returns the frames the fast boot ran.
int boot_game(corvin& board, game_host& host, bool pc_play_style);
