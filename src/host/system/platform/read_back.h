#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SDL_Renderer;

namespace platform {

// A picture read back from the renderer: 0xAARRGGBB words, rows top to
// bottom, stride = width.
struct pixel_buffer {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

// Reads the renderer's whole output, bars included, whatever logical size
// is set (the logical size is put back afterwards). Call it after drawing
// and before presenting. False with the reason in `error`.
bool read_pixels(SDL_Renderer* renderer, pixel_buffer& out, std::string& error);

}  // namespace platform
