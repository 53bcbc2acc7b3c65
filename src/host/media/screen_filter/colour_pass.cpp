/*
 * Recolours a picture in place, pixel by pixel: decode to linear light, multiply by a 3x3 matrix,
 * clamp, encode as sRGB. The settings are first folded into a small uniform block, so the pixel
 * loop needs just a scaled matrix and one exponent. colour_pass keeps that block between calls,
 * with the settings it was made from, and leaves the picture alone when they would change nothing.
 */
#include "host/media/screen_filter/colour_pass.h"

#include "core/workers/row_pool.h"

#include <algorithm>
#include <cmath>

namespace screen_filter {

namespace {

// Entry 0 has to stay the identity: crt_colours falls back to it, and colour_pass_needed takes
// preset 0 as no change.
constexpr crt_preset presets[crt_preset_count] = {
    {"Off", 0.0f, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}},
    {"Dravik arcade (ARI, 9300 K)",
     2.5f,
     {{{1.327213f, -0.3802109f, -0.1003608f},
       {-0.0241849f, 0.9544506f, 0.0807359f},
       {-0.0239586f, -0.0409736f, 1.407656f}}}},
    {"Sony PVM-20M2U (9300 K)",
     2.25f,
     {{{0.9241392f, -0.0690701f, -0.0084279f},
       {0.0231962f, 0.9729222f, 0.0148832f},
       {-0.0054876f, 0.0098221f, 1.33839f}}}},
    {"BT.601 NTSC (9300 K, Japan)",
     0.0f,
     {{{0.7822491f, 0.0506169f, 0.0137752f},
       {0.0147969f, 0.9741745f, 0.0220302f},
       {-0.0013501f, -0.0044077f, 1.348482f}}}},
    {"BT.601 NTSC (6500 K, US)",
     0.0f,
     {{{0.9395421f, 0.0501814f, 0.0102766f},
       {0.0177722f, 0.9657929f, 0.0164349f},
       {-0.0016216f, -0.0043697f, 1.005991f}}}},
    {"BT.601 PAL (6500 K, Europe, Australia)",
     0.0f,
     {{{1.044043f, -0.0440432f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0117934f, 0.9882066f}}}},
};

// The display's usual gamma when a gamma setting replaces the sRGB curve.
constexpr float plain_gamma = 2.2f;

float srgb_decode(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

float srgb_encode(float o) { return o <= 0.0031308f ? 12.92f * o : 1.055f * std::pow(o, 1.0f / 2.4f) - 0.055f; }

}  // namespace

const crt_preset& crt_colours(int index)
{
    return presets[index >= 0 && index < crt_preset_count ? index : 0];
}

bool colour_pass_needed(int preset, int brightness, int gamma)
{
    return !(brightness == 100 && gamma == 100 && preset <= 0);
}

colour_uniforms make_colour_uniforms(int preset, int brightness, int gamma)
{
    const crt_preset& p = crt_colours(preset);
    // The gain acts in linear light, hence the power: brightness 50 gives about 0.218, which
    // encodes back to roughly half of white.
    const float g = std::pow(float(brightness) / 100.0f, 2.2f);
    float e = p.exponent;
    // A gamma above 100 lowers the exponent and lifts the midtones: 2.25 at 110 becomes about
    // 2.05. A preset on the sRGB curve has no exponent to divide, so it starts from 2.2 and gets
    // 2.0.
    if (gamma != 100)
        e = (e > 0.0f ? e : plain_gamma) / (float(gamma) / 100.0f);
    colour_uniforms u;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            u.u[std::size_t(r)][std::size_t(c)] = p.matrix[std::size_t(r)][std::size_t(c)] * g;
        // The exponent travels in the first row's spare fourth slot, where colour_pixel reads it;
        // 0 still selects the sRGB curve.
        u.u[std::size_t(r)][3] = r == 0 ? e : 0.0f;
    }
    return u;
}

uint32_t colour_pixel(const colour_uniforms& u, uint32_t pixel)
{
    const float e = u.u[0][3];
    float lin[3];
    for (int c = 0; c < 3; ++c) {
        const float v = float((pixel >> (16 - 8 * c)) & 0xFF) / 255.0f;
        lin[c] = e > 0.0f ? std::pow(v, e) : srgb_decode(v);
    }
    uint32_t out = pixel & 0xFF000000u;
    for (int r = 0; r < 3; ++r) {
        const auto& row = u.u[std::size_t(r)];
        // Negative coefficients and the gain can take a channel outside 0..1. Unclamped, it would
        // not fit its byte and would disturb the neighbouring channels.
        const float o = std::clamp(row[0] * lin[0] + row[1] * lin[1] + row[2] * lin[2], 0.0f, 1.0f);
        const float encoded = std::clamp(srgb_encode(o), 0.0f, 1.0f);
        out |= uint32_t(std::lround(encoded * 255.0f)) << (16 - 8 * r);
    }
    return out;
}

void apply_colour_pass(row_pool& pool, const colour_uniforms& u, uint32_t* pixels, int width, int height, int stride)
{
    // Each pixel depends on its own old value alone, so bands of rows can be rewritten in place in
    // any order.
    pool.run(height, [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            uint32_t* row = pixels + std::size_t(y) * std::size_t(stride);
            for (int x = 0; x < width; ++x)
                row[x] = colour_pixel(u, row[x]);
        }
    });
}

bool colour_pass::apply(row_pool& pool, uint32_t* pixels, int width, int height, int stride, int preset,
                        int brightness, int gamma)
{
    if (!colour_pass_needed(preset, brightness, gamma))
        return false;
    if (preset != m_preset || brightness != m_brightness || gamma != m_gamma) {
        m_uniforms = make_colour_uniforms(preset, brightness, gamma);
        m_preset = preset;
        m_brightness = brightness;
        m_gamma = gamma;
    }
    apply_colour_pass(pool, m_uniforms, pixels, width, height, stride);
    return true;
}

}  // namespace screen_filter
