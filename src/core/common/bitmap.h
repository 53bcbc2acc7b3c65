#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A 32-bit picture, row-major, pixels 0x00RRGGBB (red in bits 16-23). In the
// board's layer pictures the top byte carries transparency (see the tile code).
struct bitmap_rgb32 {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;

    bitmap_rgb32() = default;
    bitmap_rgb32(int32_t w, int32_t h, uint32_t fill = 0)
        : width(w), height(h), pixels(std::size_t(w) * std::size_t(h), fill) {}

    void resize(int32_t w, int32_t h, uint32_t fill = 0)
    {
        width = w;
        height = h;
        pixels.assign(std::size_t(w) * std::size_t(h), fill);
    }
    uint32_t* row(int32_t y) { return pixels.data() + std::size_t(y) * std::size_t(width); }
    const uint32_t* row(int32_t y) const { return pixels.data() + std::size_t(y) * std::size_t(width); }
    uint32_t& pix(int32_t y, int32_t x) { return row(y)[x]; }
    uint32_t pix(int32_t y, int32_t x) const { return row(y)[x]; }
};

// A clip rectangle; all four bounds are inclusive.
struct rectangle {
    int32_t min_x = 0;
    int32_t max_x = -1;
    int32_t min_y = 0;
    int32_t max_y = -1;

    int32_t width() const { return max_x - min_x + 1; }
    int32_t height() const { return max_y - min_y + 1; }
    bool contains(int32_t x, int32_t y) const
    {
        return x >= min_x && x <= max_x && y >= min_y && y <= max_y;
    }
};
