#pragma once

// Kartova's answers to the board's widened-screen and layer-cache
// questions: which frames are drawn wide, when 4:3 frames keep their side
// columns, the side columns of the title picture's layer, and the cache's
// reuse rule.

#include <cstdint>

class corvin;

namespace game::kv {

// decide_wide: wide unless the scene is 14, or the linked course screen;
// else only for a state word other than 0 and the course screen's.
bool decide_wide_frame(corvin& board, uint32_t state_word, bool was_wide);

// keep_narrow_sides: everywhere but scene 14.
bool keep_side_columns(corvin& board);

// fill_layer_sides: while the title picture shows on layer 4, its side
// columns repeat the picture's 64-pixel pattern; true when it filled them.
bool fill_title_layer_sides(corvin& board, int layer, uint32_t* pixels, int width, int height, int side_columns);

// layer_reuse: a layer picture is reused while its whole key matches.
inline int reuse_layer_whole_key() { return 1; }

}  // namespace game::kv
