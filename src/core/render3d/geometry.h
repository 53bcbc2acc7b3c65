#pragma once

// The records every 3D step shares: one decoded point, one decoded polygon
// (always four corners; a triangle repeats one), the radix sort's work entry,
// and the zero-filled fixed buffers that hold a frame's geometry. Kept free of
// the board so that the board's header stays light.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

namespace render3d {

// One decoded point. List polygons keep board x and y in `x`, `y` and the
// raw 32-bit z word (bit for bit) in `z`.
struct point_t {
    float x = 0.0f, y = 0.0f, z = 0.0f;  // view space
    float rx = 0.0f, ry = 0.0f;          // x / z and y / z once projected
    int32_t screen_x = 0, screen_y = 0;  // picture pixels, truncated
    float screen_xf = 0.0f, screen_yf = 0.0f;
    uint8_t moved_far = 0;  // set while a blend is drawn
    float moved = 0.0f;     // how far the vertex moved between the two logic frames
};

// One decoded polygon. The fields from `depth` to `mirror` are the quad's
// data block: a clipped quad hands it unchanged to every piece.
struct quad_t {
    std::array<point_t*, 4> corners{};  // in drawing order
    float depth = 0.0f;                 // sort key: greater is farther
    uint32_t colour = 0;                // 0x00RRGGBB; bit 24 a shadow polygon
    uint32_t object = 0;                // polygon word of the object; 0 for list polygons
    uint8_t late = 0;                   // 1: drawn after every other quad
    uint16_t group = 0;                 // quad group (a car); 0 = none
    int32_t receiver = -1;              // ray-tracing triangle pair; -1 = none
    uint32_t reflect = 0;               // 0, 2 (strong) or 4 (weak)
    std::array<float, 3> mirror{};      // reflection normal; zero = the surface's

    // Takes `from`'s data block and keeps this quad's corners.
    void take_data(const quad_t& from)
    {
        const std::array<point_t*, 4> keep = corners;
        *this = from;
        corners = keep;
    }
};
static_assert(sizeof(quad_t) == 72, "the sort and the GPU records index quads 72 bytes apart");

inline constexpr uint32_t shadow_polygon_bit = 0x1000000;

// One entry of the radix sort: the depth key and, in `word`, the late flag in
// bit 31 above the quad's index in its batch.
struct radix_entry {
    uint32_t key;
    uint32_t word;
};

// A fixed, zero-filled buffer from calloc: pages nobody writes are never
// touched, so a board's two million points cost memory only as they fill.
struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using zeroed_buffer = std::unique_ptr<T[], free_deleter>;

template <typename T>
zeroed_buffer<T> make_zeroed_buffer(std::size_t count)
{
    void* p = std::calloc(count, sizeof(T));
    if (!p)
        throw std::bad_alloc();
    return zeroed_buffer<T>(static_cast<T*>(p));
}

// The frame's quad buffer: a fixed run of unused quads (every field zero but
// `receiver`, -1), which likewise costs memory only where it is written.
// buffers.cpp.
struct quad_buffer_release {
    std::size_t mapped_bytes = 0;  // 0: the memory came from calloc
    void operator()(quad_t* p) const;
};
using quad_buffer = std::unique_ptr<quad_t[], quad_buffer_release>;
quad_buffer make_unused_quads(std::size_t count);

// Zero-filled memory straight from the system: its pages are mapped on first
// touch, so a board's 16 MiB polygon RAM costs nothing until the game writes
// it. (A large calloc would do the same only while the allocator hands it
// fresh pages: once a big block has been freed, glibc serves the next one from
// its heap and clears it whole.) Null for zero bytes; throws std::bad_alloc
// when the system has no memory to give. buffers.cpp.
void* allocate_zeroed(std::size_t bytes);
void release_zeroed(void* p, std::size_t bytes);

// A fixed-size array of zeros on that memory, for the board's large RAMs:
// size, data, indexing and iteration like the vector it stands for, without
// its growing and without its fill at construction. Not copyable (a copy would
// touch every page); moves hand the memory over.
template <typename T>
class zeroed_array {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>,
                  "all-zero bytes must be a valid T");

public:
    zeroed_array() = default;
    explicit zeroed_array(std::size_t count)
        : m_data(static_cast<T*>(allocate_zeroed(count * sizeof(T)))), m_size(count)
    {
    }
    zeroed_array(const zeroed_array&) = delete;
    zeroed_array& operator=(const zeroed_array&) = delete;
    zeroed_array(zeroed_array&& other) noexcept : m_data(other.m_data), m_size(other.m_size)
    {
        other.m_data = nullptr;
        other.m_size = 0;
    }
    zeroed_array& operator=(zeroed_array&& other) noexcept
    {
        if (this != &other) {
            release_zeroed(m_data, m_size * sizeof(T));
            m_data = other.m_data;
            m_size = other.m_size;
            other.m_data = nullptr;
            other.m_size = 0;
        }
        return *this;
    }
    ~zeroed_array() { release_zeroed(m_data, m_size * sizeof(T)); }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    T* data() { return m_data; }
    const T* data() const { return m_data; }
    T& operator[](std::size_t i) { return m_data[i]; }
    const T& operator[](std::size_t i) const { return m_data[i]; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_size; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_size; }
    T& front() { return m_data[0]; }
    T& back() { return m_data[m_size - 1]; }
    const T& front() const { return m_data[0]; }
    const T& back() const { return m_data[m_size - 1]; }

private:
    T* m_data = nullptr;
    std::size_t m_size = 0;
};

// The colour cache's key: texture, polygon index, size and the nine
// rotation floats of the view's matrix (their bits).
using colour_key = std::array<uint32_t, 12>;
struct colour_key_hash {
    std::size_t operator()(const colour_key& k) const
    {
        uint64_t h = 0x14650FB0739D0383ull;
        for (uint32_t w : k)
            h = (h ^ w) * 0x100000001B3ull;
        return std::size_t(h);
    }
};

// Float to int as the x86 conversion gives it: truncation toward zero, and
// 0x80000000 for NaN and for values outside the int range (where a plain C++
// conversion would be undefined).
inline int32_t truncate_to_int(float v)
{
    if (v >= -2147483648.0f && v < 2147483648.0f)
        return int32_t(v);
    return INT32_MIN;
}
inline int32_t truncate_to_int(double v)
{
    if (v > -2147483649.0 && v < 2147483648.0)
        return int32_t(v);
    return INT32_MIN;
}

}  // namespace render3d

namespace corvin_raytrace {

// One triangle of a batch's ray-traced scene, in view space. The decoder
// emits two per traced polygon, (0, 1, 2) and (0, 2, 3) of its quad, both
// with the quad's `receiver` index as id.
struct triangle {
    std::array<float, 3> p0{}, p1{}, p2{};
    int32_t id = 0;
    uint32_t colour = 0;    // seen in a reflection (0x00RRGGBB)
    uint8_t one_sided = 0;  // its back reflects dark grey
    uint8_t no_shadow = 0;  // blocks no shadow or glow ray
    float lamp = 0.0f;      // lamp intensity; 0 = no lamp
    int32_t lamp_group = -1;  // -1: a lamp of its own

    // Finite corners, an area that is not vanishing, a finite centroid: only
    // such triangles enter the hierarchy.
    bool usable() const;
};

class bvh;  // raytrace.h


}  // namespace corvin_raytrace
