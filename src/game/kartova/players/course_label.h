#pragma once

// The course label of the race grid: a coloured box in the lower right of
// the picture whose colour tells the course the game chose. The scenario
// players count its red, cyan and yellow pixels.

#include <cstdint>

class corvin;

namespace game::kv {

struct label_counts {
    int red = 0;
    int cyan = 0;
    int yellow = 0;
};

enum class label_colour { none, red, cyan, yellow };

// The colour class of one 0x..RRGGBB pixel.
label_colour classify_label_pixel(uint32_t pixel);

// Counts of the label box (rows 350-379, columns 400-495 of the 496 x 384
// picture) in the board's screen picture. A scaled or widened picture is
// sampled at the same places of the game's picture.
label_counts course_label_counts(const corvin& board);

}  // namespace game::kv
