#include "core/board/corvin.h"

#include <algorithm>
#include <cmath>

// The light model of a polygon (ambient, diffuse and a specular highlight
// from the light table) and the colour ramps in colour RAM that turn a
// palette colour and a light level into the drawn colour. Single precision,
// in this order of operations.

using namespace render3d;

namespace {

constexpr int light_index_mask = view_t::light_count - 1;

// Colour RAM holds three ramp tables of 8,192 entries: red, green, blue.
constexpr uint32_t green_ramps = 0x2000;
constexpr uint32_t blue_ramps = 0x4000;
constexpr int ramp_length = 256;

// A ramp entry's 5-bit channel widened to 8 bits.
uint32_t ramp_channel(uint16_t entry)
{
    const uint32_t c5 = (entry >> 3) & 0x1F;
    return (c5 << 3) | (c5 >> 2);
}

}  // namespace

float corvin::specular_term(float nl, const float n[3], const float l[3], int index) const
{
    const light_entry& e = view.lights[index & light_index_mask];
    if (!view.specular_on || nl <= 0.0f || e.exponent_code == 0 || e.specular <= 0.0f)
        return 0.0f;
    // The z part of the light mirrored about the normal.
    float r = 2.0f * nl * n[2] - l[2];
    if (r <= 0.0f)
        return 0.0f;
    // Powers 1, 2, 4 and 8 by repeated squaring.
    if (e.exponent_code >= 2)
        r = r * r;
    if (e.exponent_code >= 4)
        r = r * r;
    if (e.exponent_code >= 7)
        r = r * r;
    return std::min(1.0f, e.specular * r);
}

int corvin::light_level(const float normal[3], int index) const
{
    float n[3] = {normal[0], normal[1], normal[2]};
    view.rotate_vector(n);
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    n[0] /= length;
    n[1] /= length;
    n[2] /= length;
    const float* l = view.light_vector.data();
    const float d = n[0] * l[0] + n[1] * l[1] + n[2] * l[2];
    const light_entry& e = view.lights[index & light_index_mask];
    const float level = specular_term(d, n, l, index) + e.ambient + e.diffuse * std::max(d, 0.0f);
    if (level >= 1.0f)
        return 255;
    return truncate_to_int(level * 255.0f);
}

uint32_t corvin::ramp_colour(uint32_t r, uint32_t g, uint32_t b, int intensity) const
{
    const uint32_t i = uint32_t(std::clamp(intensity, 0, 63));
    const uint32_t red = ramp_channel(colour_ram[(r & 0x1F) * ramp_length + i]);
    const uint32_t green = ramp_channel(colour_ram[green_ramps + (g & 0x1F) * ramp_length + i]);
    const uint32_t blue = ramp_channel(colour_ram[blue_ramps + (b & 0x1F) * ramp_length + i]);
    return red << 16 | green << 8 | blue;
}
