/*
 * Samples a fixed box of the board's screen picture, sorts each sampled pixel into red, cyan,
 * yellow or none, and returns the three counts for a caller to compare.
 */
#include "game/kartova/players/course_label.h"

#include "core/board/corvin.h"

namespace game::kv {

namespace {

constexpr int label_top = 350, label_bottom = 379;
constexpr int label_left = 400, label_right = 495;

}  // namespace

label_colour classify_label_pixel(uint32_t pixel)
{
    const uint32_t r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
    if (r > 160 && g <= 79 && b <= 79)
        return label_colour::red;
    if (r <= 79 && g >= 101 && g <= 229 && b >= 161)
        return label_colour::cyan;
    if (r > 160 && g >= 161 && b <= 79)
        return label_colour::yellow;
    return label_colour::none;
}

label_counts course_label_counts(const corvin& board)
{
    label_counts n;
    const bitmap_rgb32& p = board.screen;
    const int scale = board.scale > 0 ? board.scale : 1;
    for (int y = label_top; y <= label_bottom; ++y)
        for (int x = label_left; x <= label_right; ++x) {
            // At scale 2 without side columns, game pixel (400, 350) is read at (800, 700). One
            // sample per game pixel keeps the counts comparable between scales.
            const int px = (x + board.side_columns) * scale, py = y * scale;
            // A picture too small for the box lowers the counts instead of being read past its
            // edge.
            if (px >= p.width || py >= p.height)
                continue;
            switch (classify_label_pixel(p.pixels[std::size_t(py) * std::size_t(p.width) + std::size_t(px)])) {
            case label_colour::red: ++n.red; break;
            case label_colour::cyan: ++n.cyan; break;
            case label_colour::yellow: ++n.yellow; break;
            case label_colour::none: break;
            }
        }
    return n;
}

}  // namespace game::kv
