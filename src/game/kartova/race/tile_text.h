#pragma once

// Text over a rectangle of Kartova's 2D tile map, in the game's own font:
// one character code per tile word, ORed with an attribute, drawn by the
// board's tile layers like the game's own text. While a text shows, a cell
// the game rewrites is remembered as the game's new value, so a restore gives
// back what the game last wanted there.

#include <cstdint>
#include <string>
#include <vector>

class corvin;

namespace game::kv {

// The tile map has 64 cells a row; indices wrap at the end of tile RAM.
inline constexpr int tile_map_columns = 64;
inline constexpr uint32_t tile_index_mask = 0x7FFF;
inline constexpr uint16_t attribute_plain = 0x8000;
inline constexpr uint16_t attribute_highlighted = 0xC000;
inline constexpr uint16_t blank_cell = 0x8020;

inline uint32_t tile_cell_index(int row, int column)
{
    return uint32_t(row * tile_map_columns + column) & tile_index_mask;
}

uint16_t read_tile_cell(const corvin& board, uint32_t index);
// A write through the board's tile-RAM rule (the cell's dirty mark).
void write_tile_cell(corvin& board, uint32_t index, uint16_t value);

struct tile_text_overlay {
    int32_t row = 0;
    int32_t column = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t attribute = attribute_plain;
    std::vector<uint16_t> saved;    // the game's values, row by row
    std::vector<uint16_t> written;  // the values last written; empty while hidden

    // Line i on row i, character j in column j; cells without a character
    // are blanked when `blank_rest` is set, else show the game's value. Only
    // changed cells are written, so it may run every frame.
    void write(corvin& board, const std::vector<std::string>& lines, bool blank_rest);
    // Gives the game its cells back, leaving cells the game has rewritten.
    void restore(corvin& board);
};

}  // namespace game::kv
