/*
 * Decides whether a frame is drawn wide, and fills the columns that a wide frame adds beside the
 * title picture. The width decision uses the scene, the link setting and the state word it is
 * given. The title fill recognises the picture by its tile memory and then repeats a pattern taken
 * from the layer's own pixels, so the layer must already be drawn into the buffer.
 */
#include "game/kartova/hooks/screen_hooks.h"

#include "core/board/corvin.h"
#include "game/kartova/memory/game_memory.h"

#include <array>

namespace game::kv {

namespace {

constexpr uint8_t scene_narrow = 14;
constexpr uint8_t link_setting_linked_course = 3;

// The title picture: its layer's scroll words are 0, and these 4 x 8 tile
// words (rows of 64 words from 0x2600) hold its logo.
constexpr int title_layer = 4;
constexpr uint32_t title_scroll_x = 0x5002, title_scroll_y = 0x5006;
constexpr uint32_t title_cells_first = 0x2600;
constexpr std::array<std::array<uint16_t, 8>, 4> title_cells{{
    {0x3781, 0x3782, 0x3783, 0x3784, 0x3785, 0x3784, 0x3785, 0x3780},
    {0x3787, 0x3787, 0x3788, 0x3785, 0x3784, 0x3785, 0x3784, 0x3786},
    {0x3785, 0x3784, 0x3785, 0x3789, 0x378A, 0x378B, 0x378C, 0x3784},
    {0x3784, 0x3785, 0x3784, 0x378D, 0x378E, 0x378E, 0x378F, 0x3785},
}};

// The side columns repeat 64 pixels of rows 192-223 of the picture.
constexpr int pattern_first_row = 192, pattern_rows = 32, pattern_width = 64;
constexpr int centre_width = 496;

bool title_picture_shown(const corvin& board)
{
    const std::vector<uint16_t>& tiles = board.tiles.tile_ram;
    if (tiles[title_scroll_x] != 0 || tiles[title_scroll_y] != 0)
        return false;
    // A single differing cell rules the title out. Row 3 of the block, for example, starts at word
    // 0x26C0.
    for (uint32_t r = 0; r < title_cells.size(); ++r)
        for (uint32_t i = 0; i < title_cells[r].size(); ++i)
            if (tiles[title_cells_first + 64 * r + i] != title_cells[r][i])
                return false;
    return true;
}

// C++ keeps the sign of the left operand in %, so columns left of the picture need the second
// step: with 40 side columns, x = 0 gives -40 and then 24.
int pattern_column(int x, int side_columns) { return ((x - side_columns) % pattern_width + pattern_width) % pattern_width; }

}  // namespace

bool decide_wide_frame(corvin& board, uint32_t state_word, bool)
{
    const uint8_t sc = board.scene_byte();
    if (sc == scene_narrow)
        return false;
    if (sc == scene_course_select && read8(board, link_setting_address) == link_setting_linked_course)
        return false;
    return state_word != 0 && state_word != course_screen_state;
}

bool keep_side_columns(corvin& board) { return board.scene_byte() != scene_narrow; }

bool fill_title_layer_sides(corvin& board, int layer, uint32_t* pixels, int width, int height, int side_columns)
{
    if (layer != title_layer || !title_picture_shown(board))
        return false;
    // The pattern rows and columns must lie inside the picture.
    if (side_columns < 0 || height < pattern_first_row + pattern_rows || width < side_columns + pattern_width)
        return false;
    // In a frame no wider than this the right-hand loop does nothing.
    const int right_first = side_columns + centre_width;
    for (int y = 0; y < height; ++y) {
        // Row 0 takes row 192, and row 200 takes itself. The source columns lie inside the picture
        // and only side columns are written, so the pattern is never overwritten while it is in
        // use.
        const uint32_t* source = pixels + std::size_t(y % pattern_rows + pattern_first_row) * width + side_columns;
        uint32_t* row = pixels + std::size_t(y) * width;
        for (int x = 0; x < side_columns; ++x)
            row[x] = source[pattern_column(x, side_columns)];
        for (int x = right_first; x < width; ++x)
            row[x] = source[pattern_column(x, side_columns)];
    }
    return true;
}

}  // namespace game::kv
