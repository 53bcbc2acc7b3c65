#pragma once

// Mixing of layer pixels by their transparency byte.

#include <cstdint>

// The top byte of a layer pixel is a transparency: 0 opaque, 255 fully
// transparent. 0xFF000000 marks a pixel that nothing drew.
inline constexpr uint32_t layer_nothing_drawn = 0xFF000000u;

// Source pixel `s` over target pixel `d`. An opaque source replaces the
// target, a fully transparent one leaves it, and a partly transparent one
// over an undrawn target is kept as it is (something may still be drawn
// beneath it). Otherwise the two combine as the "over" operator on 8-bit
// coverages: the result's coverage is 1 - (d / 255)(s / 255), and each
// channel is the coverage-weighted sum, rounded to nearest.
inline uint32_t mix_layer_pixel(uint32_t s, uint32_t d)
{
    const uint32_t st = s >> 24;
    if (st == 0)
        return s;
    if (st == 255)
        return d;
    if (d == layer_nothing_drawn)
        return s;
    const uint32_t dt = d >> 24;
    const uint32_t f = 65025 - dt * st;
    const uint32_t a = (255 - dt) * st;
    const uint32_t b = 255 * (255 - st);
    uint32_t out = (255 - (f + 127) / 255) << 24;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t dc = (d >> shift) & 0xFF;
        const uint32_t sc = (s >> shift) & 0xFF;
        out |= ((a * dc + b * sc + f / 2) / f) << shift;
    }
    return out;
}
