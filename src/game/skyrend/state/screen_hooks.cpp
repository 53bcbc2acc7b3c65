/*
 * Answers two questions about tile layers, one from the layer number and a flag, the other by
 * reading the board's tile RAM, and changes nothing.
 */
#include "game/skyrend/state/screen_hooks.h"

#include "core/board/corvin.h"

namespace game::skyrend {

namespace {

constexpr uint32_t title_map = 0x2000;  // tile-RAM word of the title background's first row
constexpr int title_rows = 48;
constexpr int row_words = 64;
constexpr int pattern_words = 16;
constexpr uint16_t title_first_tile = 0x1C80;
constexpr uint16_t title_last_tile = 0x1DC1;
constexpr uint32_t scroll_words[2] = {0x5002, 0x5006};

}  // namespace

int layer_reuse_rule(int layer, bool flag)
{
    if (layer == 4 || layer == 5)
        return 0;
    return flag ? 1 : 0;
}

bool title_layers_span_wide(const corvin& board, int layer)
{
    if (layer != 4 && layer != 5)
        return false;
    const std::vector<uint16_t>& t = board.tiles.tile_ram;
    // Checked before any indexing: the rows end just below word 0x2C00 and the higher scroll word
    // is 0x5006.
    if (t.size() < title_map + title_rows * row_words || t.size() <= scroll_words[1])
        return false;
    if (t[title_map] != title_first_tile || t[scroll_words[0]] != 0 || t[scroll_words[1]] != 0)
        return false;
    for (int row = 0; row < title_rows; ++row) {
        const uint16_t* r = &t[title_map + std::size_t(row) * row_words];
        for (int col = 0; col < row_words; ++col) {
            // Columns 0 to 15 compare with themselves, so only the range matters there; column 17
            // must equal column 1. Rows may differ from one another.
            if (r[col] < title_first_tile || r[col] > title_last_tile || r[col] != r[col % pattern_words])
                return false;
        }
    }
    return true;
}

}  // namespace game::skyrend
