#pragma once

// The GPU 3D as the board sees it: a renderer that draws a frame's gathered
// polygon and span records into a picture in memory (or into a render
// target of its own), and the records that cross from the CPU to the GPU.
// The records are storage-buffer formats: their sizes and field offsets are
// what the kernels read. Kept free of any GPU library so that the board's
// header can include it.

#include <cstddef>
#include <cstdint>

namespace corvin_raytrace {
struct gpu_receiver;
struct gpu_batch_rt;
struct node;
struct gpu_triangle;
}  // namespace corvin_raytrace

class gpu3d {
public:
    // One quad (or line) in drawing order.
    struct polygon {
        float x[4];  // screen x of the corners (pixel centres at +0.5)
        float y[4];
        int32_t clip_x0, clip_x1, clip_y0, clip_y1;
        // gpu_rows polygons; in a traced frame the CPU's spans of other
        // polygons are spans span_base .. span_base + rows - 1.
        int32_t first_row, rows, span_base;
        uint32_t colour;                     // 0x00RRGGBB; the top byte goes into the picture
        uint32_t flags;
        int32_t group;  // the batch that produced it
    };

    // A row's run of pixels of one polygon (first > last: empty).
    struct span {
        int32_t polygon;
        int32_t row;
        int32_t first;
        int32_t last;
    };

    // Polygon flags.
    static constexpr uint32_t shadow = 1;        // darkens what lies under it instead of drawing
    static constexpr uint32_t alternate = 2;     // only pixels whose column + row is even; owner but no depth
    static constexpr uint32_t shadow_depth = 4;  // skips pixels a polygon of its group without own_group fronts
    static constexpr uint32_t own_group = 8;     // accepts shadows of its own group
    static constexpr uint32_t gpu_rows = 16;     // spans come from the corners, computed on the GPU
    static constexpr uint32_t no_depth = 32;     // owner but no depth

    // The ray-traced part of a frame.
    struct rt_scene {
        const int32_t* receiver_index = nullptr;  // per polygon, -1: none
        const corvin_raytrace::gpu_receiver* receivers = nullptr;
        uint64_t receiver_count = 0;
        const corvin_raytrace::gpu_batch_rt* batches = nullptr;
        uint64_t batch_count = 0;
        const corvin_raytrace::node* nodes = nullptr;
        uint64_t node_count = 0;
        const corvin_raytrace::gpu_triangle* triangles = nullptr;
        uint64_t triangle_count = 0;
        bool half_reflections = false;
        bool half_shadows = false;
    };

    gpu3d() = default;
    gpu3d(const gpu3d&) = delete;
    gpu3d& operator=(const gpu3d&) = delete;
    virtual ~gpu3d() = default;

    virtual const char* name() const = 0;
    virtual bool is_software() const { return false; }
    // `gpu_span_slots`: the span slots the GPU fills itself (twice the rows
    // of all gpu_rows polygons). `time_ms` (may be null) gets the GPU time.
    virtual bool draw(const polygon* polygons, uint64_t polygon_count, const span* spans, uint64_t span_count,
                      uint64_t gpu_span_slots, uint32_t* pixels, std::size_t pixel_bytes, int width, int height,
                      int first_row, int last_row, double* time_ms) = 0;
    virtual bool rt_ready() const { return false; }
    // Makes the ray-tracing pipelines once.
    virtual bool prepare_rt() { return rt_ready(); }
    virtual bool draw_rt(const polygon*, uint64_t, const span*, uint64_t, uint64_t, uint32_t*, std::size_t, int, int,
                         int, int, const rt_scene*, double*)
    {
        return false;
    }
    virtual bool make_targets(int, int, int) { return false; }
    virtual const void* target(int) const { return nullptr; }
    virtual uint64_t targets_generation() const { return 0; }
    virtual bool draw_to_target(const polygon*, uint64_t, const span*, uint64_t, uint64_t, int, int, int, int, int)
    {
        return false;
    }
    virtual bool has_rt_target() const { return false; }
    virtual bool draw_rt_to_target(const polygon*, uint64_t, const span*, uint64_t, uint64_t, int, int, int, int,
                                   int, const rt_scene*)
    {
        return false;
    }
};

static_assert(sizeof(gpu3d::polygon) == 72);
static_assert(offsetof(gpu3d::polygon, clip_x0) == 32);
static_assert(offsetof(gpu3d::polygon, first_row) == 48);
static_assert(offsetof(gpu3d::polygon, colour) == 60);
static_assert(offsetof(gpu3d::polygon, group) == 68);
static_assert(sizeof(gpu3d::span) == 16);
