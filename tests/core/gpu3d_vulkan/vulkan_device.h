// The Vulkan device the GPU 3D tests draw on: made once per test program
// (lavapipe in CI), or null when the machine has none.
#pragma once

#include "core/gpu3d_vulkan/gpu3d_vulkan.h"

#include <cstdint>
#include <memory>

namespace gpu3d_vulkan_test {

inline gpu3d* device()
{
    static std::unique_ptr<gpu3d> made = gpu3d_vulkan::make();
    return made.get();
}

// An opaque black pixel.
inline constexpr uint32_t E = 0xFF000000;

}  // namespace gpu3d_vulkan_test
