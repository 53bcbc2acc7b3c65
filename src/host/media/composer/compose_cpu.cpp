/*
 * Computes in plain loops the picture that a list of draw commands describes. Each command's
 * destination becomes whole pixel bounds, cut to the picture and the column clip, and is then
 * filled or blended over what earlier commands left there.
 */
#include "host/media/composer/compose_cpu.h"

#include <algorithm>
#include <cmath>

namespace composer {

namespace {

// The destination pixels whose centres fall inside [start, start + size).
void covered(float start, float size, int limit, int& first, int& end)
{
    // A start of 1.5 and size of 2 cover pixels 1 and 2; centre 3.5 is the open end, so touching
    // rectangles don't share a pixel.
    first = std::max(0, int(std::ceil(start - 0.5f)));
    end = std::min(limit, int(std::ceil(start + size - 0.5f)));
}

uint32_t blend(uint32_t source, uint32_t destination)
{
    const uint32_t a = source >> 24;
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t s = (source >> shift) & 0xFF, d = (destination >> shift) & 0xFF;
        // Adding 127 rounds to nearest: s 100, d 0 and a 128 give 12700 / 255 = 49.8, stored as
        // 50.
        out |= ((s * (255 - a) + d * a + 127) / 255) << shift;
    }
    return out;
}

}  // namespace

std::vector<uint32_t> compose_cpu(const gpu_parts& parts, int width, int height)
{
    std::vector<uint32_t> out(std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0)), 0);
    for (const draw_command& c : parts.commands) {
        const int clip0 = std::max(0, c.clip_x0), clip1 = std::min(width, c.clip_x1 > 0 ? c.clip_x1 : width);
        int x0, x1, y0, y1;
        covered(c.destination.x, c.destination.w, width, x0, x1);
        covered(c.destination.y, c.destination.h, height, y0, y1);
        x0 = std::max(x0, clip0);
        x1 = std::min(x1, clip1);
        const layer_picture* layer =
            c.layer >= 0 && c.layer < part_layers && parts.layers[std::size_t(c.layer)].pixels
                ? &parts.layers[std::size_t(c.layer)]
                : nullptr;
        // Below, a null layer means a colour fill, so a picture command without pixels has to
        // leave here.
        if (c.layer >= 0 && !layer)
            continue;
        for (int y = y0; y < y1; ++y) {
            uint32_t* row = out.data() + std::size_t(y) * std::size_t(width);
            if (!layer) {
                // The max keeps the range from running backwards when the clip leaves no columns.
                std::fill(row + x0, row + std::max(x0, x1), c.colour & 0xFFFFFFu);
                continue;
            }
            const int sy = nearest_source(c.source.y, c.source.h, c.destination.y, c.destination.h, y);
            if (sy < 0 || sy >= layer->height)
                continue;
            const uint32_t* src = layer->pixels + std::size_t(sy) * std::size_t(layer->stride);
            for (int x = x0; x < x1; ++x) {
                const int sx = nearest_source(c.source.x, c.source.w, c.destination.x, c.destination.w, x);
                if (sx >= 0 && sx < layer->width)
                    row[x] = blend(src[sx], row[x]);
            }
        }
    }
    return out;
}

}  // namespace composer
