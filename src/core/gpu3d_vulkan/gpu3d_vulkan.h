#pragma once

// The GPU 3D on Vulkan compute. Only this folder includes Vulkan's headers;
// the rest of the program sees the abstract `gpu3d`.

#include "core/render3d/gpu3d.h"

#include <cstdint>
#include <memory>

namespace gpu3d_vulkan {

// Makes the GPU 3D on the first device that is not a CPU, else on a CPU
// device (lavapipe); null, with a message, when none can start.
std::unique_ptr<gpu3d> make();
// Lowers (or restores) the limit of a traced picture's upload and of its
// tracing words, 0xAAAAAAAA bytes by default; for reaching the failure in
// tests. Other renderers are left alone.
void set_upload_limit(gpu3d& renderer, uint64_t bytes);
// A Vulkan physical device whose type is not CPU exists.
bool has_hardware_gpu();

// Groups of a 64 x 1 kernel over `items` work items: at most 65,535 in x,
// the rest in further rows of groups (item = global x + 4,194,240 x global y).
struct groups {
    uint32_t x, y;
};
groups dispatch_groups(uint64_t items);

// Merges read-back rows into the picture: `res` holds one colour per pixel
// of rows y0 .. y0 + rows - 1, `kind` four one-byte codes a word per row
// ((width + 3) / 4 words): 1 copies the colour, 2 lays the halved shadow
// over what is there, 0 leaves the pixel.
void merge_rows(uint32_t* pixels, int width, int y0, int first, int end, const uint32_t* res, const uint32_t* kind);

}  // namespace gpu3d_vulkan
