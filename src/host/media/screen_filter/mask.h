#pragma once

// The screen filter's mask in window pixels: dark lines between the arcade
// rows (Scanlines, CRT) and, in the CRT mode, the phosphor stripes and the
// slightly darker corners. Drawn with a doubling blend (2 x mask x picture)
// the mask is scaled so the picture keeps its mean brightness.

#include <cstdint>
#include <vector>

class row_pool;

namespace screen_filter {

enum mode : int { filter_off = 0, filter_scanlines = 1, filter_crt = 2 };

// The brightness of each window row, 1 on an arcade line's centre.
std::vector<float> row_profile(int height, int mode);

// The three channels of pixel (x, y) before scaling.
struct rgb_f {
    float r, g, b;
};
rgb_f mask_value(const std::vector<float>& rows, int mode, int x, int y, int width, int height);

// The byte scale: the doubling blend keeps the mean brightness (at most
// 1.4 times brighter where the mask darkens); the multiply blend uses 255.
float mask_scale(const std::vector<float>& rows, int mode, int width, int height, bool doubling_blend);

// Rows [first, last) of a width-wide mask into `out` (0xFFRRGGBB words).
void screen_filter_rows(const std::vector<float>& rows, int mode, int width, int height, float scale, int first,
                        int last, uint32_t* out);

// The whole mask on the pool (four bands per thread).
std::vector<uint32_t> build_mask(row_pool& pool, int width, int height, int mode, bool doubling_blend);

}  // namespace screen_filter
