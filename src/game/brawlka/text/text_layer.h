#pragma once

// Brawlka's text layer: what the module writes into the board's tile
// memories to show what the fighter builder makes. The names of made
// fighters go on the fighters' name plates and into the ranking table,
// blank panels cover the players the builder drives, and a replacement
// picture of at most 15 colours can stand in for the game's 7 x 8-cell
// title logo (the game's own cells, patterns and colours are kept and put
// back as soon as the picture is taken down or the logo moves).
//
// Every write goes through the tile renderer's own bookkeeping, so what
// changed is drawn again. All operations are silent: memories too short,
// an absent logo or health bar leave everything as it was.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class corvin;

namespace game::bk {

class gameplay_state;

// The text screen: 64 cells a row, 0x3E00 cells.
inline constexpr uint32_t text_columns = 64;
inline constexpr uint32_t text_cells = 0x3E00;

// The replacement picture: 56 x 64 pixels (7 x 8 cells), 0xRRGGBB.
inline constexpr int picture_width = 56;
inline constexpr int picture_height = 64;
inline constexpr int picture_colours = 15;

// The pattern slot of each cell of the game's logo, row by row.
extern const std::array<std::array<uint8_t, 7>, 8> logo_slots;
// The slot of each cell of a replacement picture: every cell its own.
uint8_t picture_slot(int row, int column);

void put_text_cell(corvin& board, uint32_t x, uint32_t y, uint16_t word);
bool logo_present(const corvin& board);

// Loads a picture (3,584 pixels) or, with none, takes the picture down.
// False, and nothing loaded, for more than 15 colours or a wrong size.
bool load_picture(gameplay_state& s, const std::optional<std::vector<uint32_t>>& pixels);
// Keeps the replacement picture on the logo (end of frame).
void update_picture(gameplay_state& s);

void draw_player_panels(gameplay_state& s);
void draw_name_plates(gameplay_state& s);
void update_ranking_names(gameplay_state& s);

std::vector<std::string> screen_names(const corvin& board);

// The ranking names as text: per named entry, its 10 bytes in hex, a space
// and the name; and back.
std::string export_ranking_names(gameplay_state& s);
void import_ranking_names(gameplay_state& s, std::string_view text);

}  // namespace game::bk
