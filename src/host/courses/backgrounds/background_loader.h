#pragma once

// Loading background pictures into a board at start-up. Only successes are
// logged ("background: <path> (<w>x<h>)"); missing folders and files,
// undecodable pictures and refused arts are silent.

#include "host/courses/backgrounds/backdrop_records.h"
#include "host/courses/backgrounds/sky_art_board.h"

#include <string>

// For each stage background the board names, the first of
// "<folder>/stage_<name>.png", ".jpg", ".jpeg" that decodes is handed to
// the board.
void load_stage_backgrounds(sky_art_board& board, const std::string& folder);

// Both places in turn: the assets' "games/<game key>/backgrounds", then the
// data folder's "backgrounds", so the player's own pictures win.
void load_game_backgrounds(sky_art_board& board, const std::string& assets_folder, const std::string& game_key,
                           const std::string& data_folder);

// The first of "<folder>/<record name>.png", ".jpg", ".jpeg" that decodes
// becomes a new art with the record's banks and colours (moved out of the
// record). True when the board took it.
bool load_backdrop_picture(const std::string& folder, backdrop_art& art, sky_art_board& board);

// A course pack's backdrops: every record of the board's program image
// whose picture is in `folder` and taken. 0 when the folder text is empty
// or names no folder.
int list_backdrop_pictures(sky_art_board& board, const std::string& folder);
