#pragma once

// The colour pass: a CRT's colours reproduced as a 3x3 matrix applied in
// linear light, with the brightness (a gain in linear light) and gamma
// (dividing the decode exponent) settings. The math is a fragment
// shader's, run per pixel on the CPU through the row pool.

#include <array>
#include <cstdint>

class row_pool;

namespace screen_filter {

struct crt_preset {
    const char* label;
    float exponent;  // 0: the sRGB curve
    std::array<std::array<float, 3>, 3> matrix;
};
constexpr int crt_preset_count = 6;
const crt_preset& crt_colours(int index);  // above 5 (or below 0): preset 0

// The shader's three uniform rows: (row1 x g, e'), (row2 x g, 0),
// (row3 x g, 0).
struct colour_uniforms {
    std::array<std::array<float, 4>, 3> u{};
};
colour_uniforms make_colour_uniforms(int preset, int brightness, int gamma);

// crt_colours 0 with brightness and gamma at 100 is the picture unchanged.
bool colour_pass_needed(int preset, int brightness, int gamma);

// One 0x..RRGGBB pixel through the pass; the top byte is kept.
uint32_t colour_pixel(const colour_uniforms& u, uint32_t pixel);

// The pass over a width x height picture with `stride` pixels a row, in
// place, on the pool.
void apply_colour_pass(row_pool& pool, const colour_uniforms& u, uint32_t* pixels, int width, int height, int stride);

// The record a renderer keeps: the uniforms are remade only when a setting
// changes.
class colour_pass {
public:
    // False (nothing done) when the settings leave the picture unchanged.
    bool apply(row_pool& pool, uint32_t* pixels, int width, int height, int stride, int preset, int brightness,
               int gamma);
    void release() { m_preset = m_brightness = m_gamma = -1; }

private:
    colour_uniforms m_uniforms;
    int m_preset = -1, m_brightness = -1, m_gamma = -1;
};

}  // namespace screen_filter
