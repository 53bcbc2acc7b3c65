#pragma once

// A naive tile-layer renderer for the tests: one pixel at a time, straight
// from tile RAM, character RAM and the converted palette, with no pages, no
// spans and no shortcuts, so that the board's renderer can be compared with
// a plain reading of the hardware.

#include "core/common/bitmap.h"

#include <cstdint>
#include <random>
#include <vector>

class tile_renderer;

namespace tile_ref {

struct video {
    const std::vector<uint16_t>& tile_ram;
    const std::vector<uint16_t>& char_ram;
    const uint32_t* palette;
};

// Palette index and priority code (0, 0x10, 0x11) of one pixel of map m's
// 512 x 512 plane.
struct pixel {
    uint16_t index;
    uint8_t code;
};
pixel map_pixel(const video& v, int map, int row, int column);

// The converted colour of a palette word, channel by channel.
uint32_t palette_colour(uint16_t word);

// Screen layer drawing: every written pixel of layer `layer` lands at column
// x_offset + x of the target; source ids (when `ids` is not null) as the
// board records them.
void draw_layer(const video& v, bitmap_rgb32& target, const rectangle& clip, int layer, uint32_t flags,
                int x_offset, uint32_t* ids = nullptr);
void draw_layer_wide(const video& v, bitmap_rgb32& target, int layer, uint32_t flags, int side, int divisor,
                     const float* zoom, int x_offset, uint32_t* ids = nullptr);

// Which modes a random tile state uses.
struct modes {
    uint16_t pair01 = 0;  // pair-mode bits of maps 0/1 (0, 0x2000, 0x4000, 0x6000)
    uint16_t pair23 = 0;
    uint8_t line_scroll = 0;  // bit m: map m takes its scroll from the line table
    uint8_t off = 0;          // bit m: map m's layers are off
};

// The modes of random state number `seed`: every pair mode on both pairs,
// line scroll on and off, and now and then a map switched off.
modes modes_for(int seed);

// A character RAM word with plenty of transparent pixels.
uint16_t random_nibbles(std::mt19937& rng);

// Fills character and tile RAM through the renderer's write path (so marks
// and versions follow): random tiles and characters, window masks with open,
// closed and random rows, random scroll registers in the given modes.
void randomise(tile_renderer& tiles, std::mt19937& rng, const modes& m);

}  // namespace tile_ref
