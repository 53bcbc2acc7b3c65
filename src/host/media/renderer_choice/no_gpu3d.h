#pragma once

// The GPU 3D factory of a build without a GPU 3D linked in: no hardware GPU
// is reported and none can be made, so the renderer choice keeps the 3D on
// the CPU and tells the player once.

#include "host/media/renderer_choice/gpu3d_choice.h"

namespace renderer_choice {

class no_gpu3d_factory final : public gpu3d_factory {
public:
    bool has_hardware_gpu() override { return false; }
    std::unique_ptr<gpu3d> make(const char*) override { return nullptr; }
};

}  // namespace renderer_choice
