#include "test_gpu3d.h"

#include "core/board/corvin.h"

#include <bit>

namespace board_test {

void test_gpu3d::attach(corvin& board)
{
    board.gpu_renderer = this;
    board.gpu_on = true;
}

bool test_gpu3d::draw(const polygon*, uint64_t polygon_count, const span*, uint64_t, uint64_t, uint32_t* pixels,
                      std::size_t pixel_bytes, int width, int height, int, int, double* time_ms)
{
    ++draws;
    polygons = polygon_count;
    if (pixel_bytes < std::size_t(width) * std::size_t(height) * sizeof(uint32_t))
        return false;
    if (paint)
        paint(painted_picture{pixels, width, height});
    if (time_ms)
        *time_ms = 0.0;
    return true;
}

void write_one_quad_list(corvin& board)
{
    uint32_t at = 0;
    auto word = [&](uint16_t w) { board.list_banks[0][at++ & 0x7FFF] = w; };
    auto u32 = [&](uint32_t v) {
        word(uint16_t(v));
        word(uint16_t(v >> 16));
    };
    auto f32 = [&](float v) { u32(std::bit_cast<uint32_t>(v)); };
    const uint32_t z = std::bit_cast<uint32_t>(1.0f);

    // Viewport (record 3): centre (248, 192), columns 0-495, rows 0-383,
    // rows counted up from the bottom as the list gives them.
    u32(3);
    u32(0);
    for (int v : {248, 422 - 192, 0, 422 - 383, 495, 422 - 0}) {
        word(uint16_t(v));
        word(0);
    }
    // The list's own polygons (record 2): two start points, one quad entry
    // linked to both, the end entry.
    u32(2);
    u32(0x40000);
    u32(0);
    f32(20);
    f32(10);
    u32(z);
    u32(0);
    f32(10);
    f32(10);
    u32(z);
    const uint32_t quad_linked_to_both = 1 | 2u << 8;
    u32(quad_linked_to_both);
    u32(0xFFu << 24);  // full brightness
    u32(0);
    f32(20);
    f32(20);
    u32(z);
    f32(1.0f);  // depth
    f32(10);
    f32(20);
    u32(z);
    u32(0);
    u32(0xFF);  // end of list

    board.list_control[1] = 0x1F;  // processing on
}

}  // namespace board_test
