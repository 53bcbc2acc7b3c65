#pragma once

// The renderer choice's factory of the GPU 3D on Vulkan compute. The
// choice sees the small renderer_choice::gpu3d; the board gets the core
// renderer behind it through `core_gpu3d`.

#include "host/media/renderer_choice/gpu3d_choice.h"

class gpu3d;

namespace renderer_choice {

// The board's renderer behind one this factory made; null for any other.
::gpu3d* core_gpu3d(gpu3d* renderer);

class vulkan_factory final : public gpu3d_factory {
public:
    // A Vulkan device that is not a CPU (lavapipe is one) exists.
    bool has_hardware_gpu() override;
    // "vulkan" or null: the GPU 3D on Vulkan; any other driver: null.
    std::unique_ptr<gpu3d> make(const char* driver) override;
    ::gpu3d* board_renderer(gpu3d* renderer) override { return core_gpu3d(renderer); }
};

}  // namespace renderer_choice
