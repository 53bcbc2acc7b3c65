#pragma once

// The board's picture as parts: ten layer pictures and the commands that
// draw them (or fill colours) in order. A layer pixel's top byte is its
// transparency: 0x00 covers, 0xFF leaves the picture below untouched.

#include <array>
#include <cstdint>
#include <vector>

namespace composer {

constexpr int part_layers = 10;
// The layer that holds the 3D: uploaded only in its changed rectangles.
constexpr int layer_3d = 7;

struct layer_picture {
    const uint32_t* pixels = nullptr;  // null: no picture in this layer
    int width = 0, height = 0, stride = 0;
    int64_t identity = -1;  // changes whenever the picture does
};

struct frect {
    float x = 0, y = 0, w = 0, h = 0;
};

struct draw_command {
    int layer = -1;  // below 0: a colour fill
    frect source, destination;
    int clip_x0 = 0, clip_x1 = 0;  // columns clip_x0 .. clip_x1 - 1
    uint32_t colour = 0;           // 0xRRGGBB for fills
};

struct change_rect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct gpu_parts {
    std::array<layer_picture, part_layers> layers;
    std::vector<draw_command> commands;
    std::vector<change_rect> changed_3d;
    bool whole_3d_changed = true;
    int gpu3d_texture = -1;  // -1: the 3D comes as pixels
    bool edge = false;       // smooth the 3D's edges
};

// The source pixel a destination pixel centre samples with nearest
// scaling; -1 outside the source.
int nearest_source(float source_start, float source_size, float destination_start, float destination_size,
                   int pixel);

}  // namespace composer
