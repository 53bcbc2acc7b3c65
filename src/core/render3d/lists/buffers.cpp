#include "core/board/corvin.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <numeric>

// Under a sanitizer the memory comes from calloc, whose blocks the sanitizer
// bounds and tracks; its allocator maps large blocks lazily all the same.
#if (defined(__unix__) || defined(__APPLE__)) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#include <sys/mman.h>
#define CV_ZEROED_BY_MMAP 1
#endif
#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#define CV_UNUSED_QUADS_BY_MAP 1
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

namespace {

#ifdef CV_UNUSED_QUADS_BY_MAP
// An unused quad is not all zero bytes (its receiver is -1), so a zeroed
// mapping will not do, and writing a million of them would make the whole
// 72 MB resident at every board's construction. Instead the buffer maps one
// small file of unused quads over and over, privately: a page shows the
// file's page until the board first writes it, then becomes its own copy.
// The file is a whole number of pages and of quads, so every copy of it
// starts on a quad; it is made once and shared, read-only, by every board.
// Sanitizer builds map it too: the page kept out of reach after the buffer
// stands in for the allocator's bounds.
struct unused_quads_file {
    int fd = -1;
    std::size_t bytes = 0;
    std::size_t page = 0;

    unused_quads_file()
    {
        const long system_page = sysconf(_SC_PAGESIZE);
        if (system_page <= 0)
            return;
        page = std::size_t(system_page);
        // Thirty-two of the shortest runs that end on both a page and a quad
        // (1.1 MB with 4 KiB pages): some sixty mappings for a buffer.
        bytes = std::lcm(page, sizeof(render3d::quad_t)) * 32;
        const int f = memfd_create("corvin unused quads", MFD_CLOEXEC);
        if (f < 0)
            return;
        void* p = ftruncate(f, off_t(bytes)) == 0 ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, f, 0)
                                                  : MAP_FAILED;
        if (p == MAP_FAILED) {
            close(f);
            return;
        }
        render3d::quad_t* q = static_cast<render3d::quad_t*>(p);
        for (std::size_t k = 0; k < bytes / sizeof(render3d::quad_t); ++k)
            new (q + k) render3d::quad_t{};
        munmap(p, bytes);
        fd = f;
    }
};

// The buffer laid over copies of the file, with a page that no one may
// touch after its end; null when the system refuses.
render3d::quad_t* map_unused_quads(std::size_t count, std::size_t& mapped_bytes)
{
    static const unused_quads_file file;
    if (file.fd < 0)
        return nullptr;
    const std::size_t used = (count * sizeof(render3d::quad_t) + file.page - 1) / file.page * file.page;
    const std::size_t total = used + file.page;
    void* base = mmap(nullptr, total, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED)
        return nullptr;
    char* const at = static_cast<char*>(base);
    for (std::size_t offset = 0; offset < used; offset += file.bytes) {
        const std::size_t length = std::min(file.bytes, used - offset);
        if (mmap(at + offset, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, file.fd, 0) == MAP_FAILED) {
            munmap(base, total);
            return nullptr;
        }
    }
    mapped_bytes = total;
    return static_cast<render3d::quad_t*>(base);
}
#endif

}  // namespace

void render3d::quad_buffer_release::operator()(render3d::quad_t* p) const
{
#ifdef CV_UNUSED_QUADS_BY_MAP
    if (mapped_bytes) {
        munmap(p, mapped_bytes);
        return;
    }
#endif
    std::free(p);
}

render3d::quad_buffer render3d::make_unused_quads(std::size_t count)
{
#ifdef CV_UNUSED_QUADS_BY_MAP
    std::size_t mapped = 0;
    if (render3d::quad_t* p = map_unused_quads(count, mapped))
        return quad_buffer(p, quad_buffer_release{mapped});
#endif
    quad_buffer quads(make_zeroed_buffer<render3d::quad_t>(count).release());
    for (std::size_t k = 0; k < count; ++k)
        quads[k].receiver = -1;
    return quads;
}

void corvin::make_3d_buffers()
{
    view = view_t{};
    polygon_ram = zeroed_array<uint32_t>(polygon_ram_words);
    texture_ram = zeroed_array<uint16_t>(texture_ram_words);
    points = make_zeroed_buffer<point_t>(point_capacity);
    quads = make_unused_quads(quad_capacity);
    quad_list = make_zeroed_buffer<quad_t*>(quad_capacity);
    quad_list_size = 0;
    point_cursor = point_batch_start = points.get();
    quad_cursor = quad_batch_start = quads.get();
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
