#include "core/board/corvin.h"

#include <cstdio>
#include <cstdlib>
#include <new>

// Under a sanitizer the memory comes from calloc, whose blocks the sanitizer
// bounds and tracks; its allocator maps large blocks lazily all the same.
#if (defined(__unix__) || defined(__APPLE__)) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#include <sys/mman.h>
#define CV_ZEROED_BY_MMAP 1
#endif

// The frame's geometry: fixed point and quad buffers allocated once, the
// batch cursors that the decoders write at, and the fatal capacity check.
// A batch is the quads of one viewport; starting the next one either keeps
// the batch in the buffers (its quads are gathered for a later draw) or
// reuses its slots.

using namespace render3d;

void* render3d::allocate_zeroed(std::size_t bytes)
{
    if (bytes == 0)
        return nullptr;
#ifdef CV_ZEROED_BY_MMAP
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
#else
    void* p = std::calloc(bytes, 1);
    if (!p)
        throw std::bad_alloc();
#endif
    return p;
}

void render3d::release_zeroed(void* p, std::size_t bytes)
{
    if (!p)
        return;
#ifdef CV_ZEROED_BY_MMAP
    munmap(p, bytes);
#else
    (void)bytes;
    std::free(p);
#endif
}

void corvin::make_3d_buffers()
{
    view = view_t{};
    polygon_ram = zeroed_array<uint32_t>(polygon_ram_words);
    texture_ram = zeroed_array<uint16_t>(texture_ram_words);
    points = make_zeroed_buffer<point_t>(point_capacity);
    quads = make_zeroed_buffer<quad_t>(quad_capacity);
    quad_list = make_zeroed_buffer<quad_t*>(quad_capacity);
    quad_list_size = 0;
    point_cursor = point_batch_start = points.get();
    quad_cursor = quad_batch_start = quads_readied = quads.get();
    list_control = {};
    current_list = list_banks[0].data();
    frame_width = screen.width;
    frame_height = screen.height;
}

void corvin::begin_3d_frame(bitmap_rgb32& target)
{
    frame_width = target.width;
    frame_height = target.height;
    rt_frame_start();
    // Batches drawn on the GPU stay in the buffers until the frame is drawn.
    keep_batches = gpu3d_usable();
    gpu_frame_start();
    quad_list_size = 0;
    frame_quads = 0;
    drawn_row_min = 0x40000000;
    drawn_row_max = -1;
    quad_cursor = quad_batch_start = quads.get();
    point_cursor = point_batch_start = points.get();
}

void corvin::check_capacity(std::ptrdiff_t points_needed, std::ptrdiff_t quads_needed)
{
    const std::ptrdiff_t points_used = point_cursor - points.get();
    const std::ptrdiff_t quads_used = quad_cursor - quads.get();
    if (points_used + points_needed > std::ptrdiff_t(point_capacity) ||
        quads_used + quads_needed > std::ptrdiff_t(quad_capacity)) {
        std::fprintf(stderr, "Corvin renderer: geometry capacity exceeded (%td points, %td quads)\n", points_used,
                     quads_used);
        std::abort();
    }
    // An unused quad is zero but for its receiver (-1: none). Writing that
    // over the whole buffer at construction would touch all of its 72 MB, so
    // each slot gets it when a decoder first asks for it.
    for (quad_t* const end = quad_cursor + quads_needed; quads_readied < end; ++quads_readied)
        quads_readied->receiver = -1;
}

void corvin::begin_batch()
{
    if (keep_batches) {
        point_batch_start = point_cursor;
        quad_batch_start = quad_cursor;
    } else {
        point_cursor = point_batch_start;
        quad_cursor = quad_batch_start;
    }
}

void corvin::store_quad(const quad_t& quad)
{
    check_capacity(0, 1);
    *quad_cursor++ = quad;
}
