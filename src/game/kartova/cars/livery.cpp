/*
 * Turns a livery choice into a table of palette index to palette index. Each palette entry is
 * sorted by saturation and brightness into strong red, near-white or neither. The first two get
 * the livery's colour dimmed to the entry's own brightness, and the closest colour already in the
 * same palette stands in for it, so the palette itself stays unchanged.
 */
#include "game/kartova/cars/livery.h"

#include <algorithm>
#include <array>

namespace game::kv {

namespace {

struct rgb {
    float r, g, b;
};

struct livery_colour {
    rgb primary;
    rgb secondary;  // (0, 0, 0): none
};

constexpr rgb none{0, 0, 0};

// Indexed by livery colour. Black serves as the "none" mark, so a livery without a secondary
// leaves the near-whites alone.
constexpr std::array<livery_colour, livery_colours> liveries{{
    {none, none},
    {{0, 0, 255}, none},
    {{255, 255, 0}, none},
    {{0, 255, 0}, none},
    {{255, 255, 255}, {255, 0, 0}},
    {{255, 115, 0}, none},
    {{100, 165, 255}, none},
    {{255, 90, 165}, none},
    {{70, 70, 70}, {255, 255, 0}},
    {{0, 0, 255}, {255, 255, 0}},
    {{170, 0, 255}, none},
    {{255, 255, 255}, {0, 0, 255}},
    {{0, 255, 0}, {255, 255, 0}},
    {{0, 255, 255}, none},
    {{255, 255, 255}, {0, 200, 0}},
    {{0, 0, 110}, none},
}};

// Each 5-bit channel as 0-248.
struct channels {
    int r, g, b;
};

channels channels_of(uint16_t colour)
{
    return {(colour & 31) * 8, (colour >> 5 & 31) * 8, (colour >> 10 & 31) * 8};
}

bool is_none(const rgb& c) { return c.r == 0 && c.g == 0 && c.b == 0; }

// Squared distance over the whole palette. The strict comparison gives a tie to the lowest index.
uint16_t nearest_entry(const livery_table& palette, rgb target)
{
    float best = 1e30f;
    uint16_t best_index = 0;
    for (int j = 0; j < palette_entries; ++j) {
        const channels c = channels_of(palette[j]);
        const float dr = float(c.r) - target.r, dg = float(c.g) - target.g, db = float(c.b) - target.b;
        const float d = dr * dr + dg * dg + db * db;
        if (d < best) {
            best = d;
            best_index = uint16_t(j);
        }
    }
    return best_index;
}

}  // namespace

void livery_remap_table(livery_table& out, const livery_table& palette, int colour)
{
    for (int i = 0; i < palette_entries; ++i)
        out[i] = uint16_t(i);
    if (colour < 1 || colour >= livery_colours)
        return;
    const livery_colour& livery = liveries[colour];
    for (int i = 0; i < palette_entries; ++i) {
        const channels c = channels_of(palette[i]);
        const int hi = std::max({c.r, c.g, c.b});
        const int lo = std::min({c.r, c.g, c.b});
        // Black has no saturation, and skipping it avoids dividing by zero below.
        if (hi == 0)
            continue;
        const float sat = float(hi - lo) / float(hi);
        const float lum = float(hi) / 248.0f;
        const rgb* target = nullptr;
        // For example (240, 40, 24) passes, as 216 * 0.45 = 97.2 is at least 40 - 24 = 16. Orange
        // (248, 128, 0) fails, as 111.6 is less than 128.
        if (sat >= 0.5f) {
            // A red: red is the strongest channel and the other two stay
            // close together well below it.
            if (lum >= 0.1f && c.r == hi && float(hi - lo) * 0.45f >= float(std::max(c.g, c.b) - lo))
                target = &livery.primary;
        } else if (sat < 0.12f && lum >= 0.8f) {
            target = &livery.secondary;
        }
        if (!target || is_none(*target))
            continue;
        out[i] = nearest_entry(palette, {target->r * lum, target->g * lum, target->b * lum});
    }
}

int merge_livery_colour(int current, int chosen)
{
    if (current == chosen)
        return 0;
    if (chosen >= 1 && chosen <= 15 && current == 0)
        return chosen;
    return current & 15;
}

}  // namespace game::kv
