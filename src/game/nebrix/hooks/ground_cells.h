#pragma once

// The ground cells a widened view adds to Nebrix's ground. The game draws its
// ground from lists of cells per heading, in four bands (the fine grid's
// cells in bands 0 and 1, the coarse grid's in bands 2 and 3), only as wide
// as the 4:3 view; the widening adds the cells a wider view shows, and the
// game's two ground routines (the first and second pass) draw them beside
// the game's own cells.

#include "core/render3d/object_records.h"
#include "game/nebrix/hooks/gameplay_state.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class corvin;

namespace game::nbx {

// A cell of one of the game's band lists: its offset from the viewer's cell
// and the index of the list's group that holds it.
struct band_cell {
    int32_t x = 0, y = 0;
    int32_t group = 0;
};

// The cells of `band`'s list for `heading` (0..31).
using band_lists = std::function<std::vector<band_cell>(int band, int heading)>;

// The widening of the bands for `heading` with extension width `extension`
// (the neighbouring headings heading +- 1 .. heading +- extension count):
// each band adds the cells within its cone from its own nearest distance out
// to 18 cells that no band of its grid draws. With `capture`, the last band
// also fills the corners of the 37 x 37 square beyond that circle, as the
// group's second item list, which the first pass's slot 3 walks.
path_group widen_bands(const band_lists& lists, int heading, int extension, bool capture = false);

// One record of the game's ground tables: the cell's model and, where the
// record has them, its heading and height.
struct cell_entry {
    uint32_t texture = 0, polygon = 0;
    uint16_t angle = 0;
    int32_t height = 0;
};

// The first pass's cell table (at R10, 2^R7 entries a row, x < R8, y < R9);
// nothing for a cell outside it or a record of an unknown kind.
std::optional<cell_entry> table_cell(corvin& board, int32_t x, int32_t y);

// The first pass's ground record for cell (x, y), placed from the camera's
// cell (R0 >> R6, R1 >> R6), with its model's bounds.
std::optional<game::extra_object> cell_record(corvin& board, gameplay_state& s, int32_t x, int32_t y);

// The hook at the game's two ground routines: the added cells of the slot
// the game is drawing. `first_pass` selects the routine.
std::vector<game::extra_object> ground_cells(corvin& board, gameplay_state& s, int side_columns, bool first_pass);

}  // namespace game::nbx
