/*
 * Lays lines of text over a rectangle of tile RAM and later takes them off again. Both passes
 * number the rectangle's cells row by row and use that number for two vectors sized by the first
 * write, so width and height must stay the same until the restore, and so must row and column. An
 * empty `written` marks the text as hidden.
 */
#include "game/kartova/race/tile_text.h"

#include "core/board/corvin.h"

namespace game::kv {

uint16_t read_tile_cell(const corvin& board, uint32_t index) { return board.tiles.tile_ram[index & tile_index_mask]; }

void write_tile_cell(corvin& board, uint32_t index, uint16_t value)
{
    board.tiles.write_tile_ram(index & tile_index_mask, value, 0xFFFF);
}

void tile_text_overlay::write(corvin& board, const std::vector<std::string>& lines, bool blank_rest)
{
    if (width <= 0 || height <= 0)
        return;
    const std::size_t cells = std::size_t(width) * std::size_t(height);
    const bool fresh = written.empty();
    if (fresh) {
        saved.assign(cells, blank_cell);
        written.assign(cells, blank_cell);
    }
    for (int32_t i = 0; i < height; ++i) {
        const std::string* line = std::size_t(i) < lines.size() ? &lines[std::size_t(i)] : nullptr;
        for (int32_t j = 0; j < width; ++j) {
            const uint32_t index = tile_cell_index(row + i, column + j);
            const std::size_t k = std::size_t(i) * std::size_t(width) + std::size_t(j);
            const uint16_t now = read_tile_cell(board, index);
            // On a fresh write `written` holds only filler blanks, so the cell is saved without
            // being compared.
            if (fresh || now != written[k])
                saved[k] = now;
            uint16_t value;
            // The cast through uint8_t keeps a character above 0x7F from sign-extending into the
            // attribute bits; 'A' with the plain attribute gives 0x8041.
            if (line && line->size() > std::size_t(j))
                value = uint16_t(uint8_t((*line)[std::size_t(j)]) | attribute);
            else
                value = blank_rest ? blank_cell : saved[k];
            if (value != now)
                write_tile_cell(board, index, value);
            written[k] = value;
        }
    }
}

void tile_text_overlay::restore(corvin& board)
{
    if (!written.empty() && height > 0 && width > 0) {
        for (int32_t i = 0; i < height; ++i) {
            for (int32_t j = 0; j < width; ++j) {
                const uint32_t index = tile_cell_index(row + i, column + j);
                const std::size_t k = std::size_t(i) * std::size_t(width) + std::size_t(j);
                if (read_tile_cell(board, index) == written[k] && written[k] != saved[k])
                    write_tile_cell(board, index, saved[k]);
            }
        }
    }
    // Emptying both makes the next write a fresh one.
    saved.clear();
    written.clear();
}

}  // namespace game::kv
