#pragma once

// A GPU 3D for tests and benchmarks: it takes the place of the host's
// renderer on a board (the board's `gpu_renderer`, switched on), receives
// each frame's gathered records as a GPU would, and paints the picture in
// memory with whatever the test asks. The composition around the 3D (layer
// order, translucency, sides, parts, pending jobs) is so checked on the
// board's own GPU path without a GPU. The board hands a frame to its
// renderer only when the walk gathered something: `write_one_quad_list`
// gives a frame one quad.

#include "core/render3d/gpu3d.h"

#include <cstddef>
#include <cstdint>
#include <functional>

class corvin;

namespace board_test {

// The picture in memory the renderer is handed.
struct painted_picture {
    uint32_t* pixels = nullptr;
    int width = 0, height = 0;

    uint32_t* row(int y) const { return pixels + std::size_t(y) * std::size_t(width); }
    uint32_t& pix(int y, int x) const { return row(y)[x]; }
    uint32_t* begin() const { return pixels; }
    uint32_t* end() const { return pixels + std::size_t(width) * std::size_t(height); }
};

class test_gpu3d final : public gpu3d {
public:
    std::function<void(const painted_picture&)> paint;
    int draws = 0;
    uint64_t polygons = 0;  // in the last frame drawn

    // Lends itself to the board as its renderer and switches the GPU 3D on.
    void attach(corvin& board);

    const char* name() const override { return "test GPU 3D"; }
    bool draw(const polygon* polygons, uint64_t polygon_count, const span* spans, uint64_t span_count,
              uint64_t gpu_span_slots, uint32_t* pixels, std::size_t pixel_bytes, int width, int height,
              int first_row, int last_row, double* time_ms) override;
};

// Writes into list bank 0 a full-screen viewport and one of the list's own
// quads, and turns list processing on.
void write_one_quad_list(corvin& board);

}  // namespace board_test
