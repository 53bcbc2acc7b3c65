#pragma once

// The parts put together on the CPU: the reference the composer's pictures
// are compared with. Commands run in order; fills replace, layer pixels
// blend by their transparency (colour = source x (1 - a) + destination x a,
// a = top byte / 255, rounded), sampled nearest at each destination pixel's
// centre, inside the command's column clip.

#include "host/media/composer/gpu_parts.h"

#include <vector>

namespace composer {

// A width x height picture of 0x00RRGGBB words, black before the first
// command.
std::vector<uint32_t> compose_cpu(const gpu_parts& parts, int width, int height);

}  // namespace composer
