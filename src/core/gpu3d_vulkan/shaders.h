#pragma once

// The kernels' SPIR-V, compiled from shaders/*.comp at build time.

#include <cstdint>

namespace gpu3d_vulkan::shaders {
#include "clear.spv.h"
#include "pixels.spv.h"
#include "rows.spv.h"
#include "rt_half.spv.h"
#include "rt_pixels.spv.h"
#include "shadow.spv.h"
#include "solid.spv.h"
}  // namespace gpu3d_vulkan::shaders
