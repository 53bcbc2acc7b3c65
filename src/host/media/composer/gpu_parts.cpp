/*
 * Maps a destination pixel's centre back to its source pixel.
 */
#include "host/media/composer/gpu_parts.h"

#include <cmath>

namespace composer {

int nearest_source(float source_start, float source_size, float destination_start, float destination_size, int pixel)
{
    if (destination_size <= 0)
        return -1;
    // Scaling 4 pixels to 8, pixel 3 gives 3.5 / 8 x 4 = 1.75: source 1.
    const float t = (float(pixel) + 0.5f - destination_start) / destination_size;
    return int(std::floor(source_start + t * source_size));
}

}  // namespace composer
